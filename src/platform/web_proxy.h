// The proxy the web view's own requests (posters, pictures, the page's fetches) go through, as the
// user's environment names it.
//
// Left alone, the web view asks the system's resolver (libproxy here), which reads http_proxy and
// https_proxy but does not take a no_proxy of "*" for every host; and the environment the program
// runs in is not the user's as it was (player/proxy_exemptions.h moves no_proxy to NO_PROXY for
// the players' sake). So the shell gives the web view its proxies explicitly, read as the system's
// resolver reads them: http_proxy (HTTP_PROXY) for http, https_proxy (HTTPS_PROXY, else the http
// proxy) for https, and the hosts of no_proxy (NO_PROXY) as exemptions, "*" for every host
// (as libcurl and libavformat take it). The system's resolver never read all_proxy, and the web
// view still does not. Without any proxy variable the web view keeps the system's settings.
//
// Loopback (127.0.0.0/8, ::1, localhost and its subdomains) is always reached directly, whatever
// no_proxy says, as browsers have it: the page's own requests go to the local proxy on 127.0.0.1
// with a provider's address in their query, and a forward proxy would be handed that address and
// could not reach the user's loopback anyway. Exemptions match the host as the address writes it
// (a name is never resolved to see where it leads), so neither a name that resolves to loopback nor
// an IPv4 address written as IPv6 ([::ffff:127.0.0.1]) counts as loopback here.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

struct WebProxy {
  enum class Mode {
    System,  // no proxy variable set: the system's settings, whatever they are
    Direct,  // exempted for every host: no proxy at all
    Custom,  // the proxies and exemptions below
  };
  Mode mode = Mode::System;
  std::string http;  // the proxy for http addresses; empty: none
  std::string https;  // the proxy for https addresses; empty: none
  // Hosts, domains ("*.lan", ".lan" or "lan": the domain and its subdomains), addresses and ranges
  // ("10.0.0.0/8"), each optionally with ":port", reached directly: the user's, then loopback's.
  std::vector<std::string> exempt;
};

// Reads the variables through get (getenv's contract: null when unset). Call it after
// player::withdraw_proxy_exemptions: NO_PROXY then holds what no_proxy held.
WebProxy web_proxy_from(const std::function<const char*(const char*)>& get);
WebProxy web_proxy_from_environment();

}  // namespace platform
