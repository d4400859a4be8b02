// Keeping the proxy from fetching from itself. An upstream that redirects to
// "http://127.0.0.1:{port}/proxy?url=<itself>" (or a page asking for such an address) would
// otherwise make every hop open one more connection to the proxy, until all its slots are taken
// and the loop feeds itself. Two independent guards:
//   - the upstream client refuses to connect to the proxy's own address and port, at the first
//     hop and after every redirect (loopback or unspecified addresses, IPv4 or IPv4-mapped);
//   - every upstream request carries the proxy's Via mark, and a request arriving with it is
//     refused (a loop through some other local relay still ends at the first turn).
#pragma once

#include <cstdint>
#include <string_view>

#include "net/http.h"

struct sockaddr;

namespace proxy {

// The Via header the proxy adds to its own upstream requests.
inline constexpr std::string_view kViaName = "via";
inline constexpr std::string_view kViaMark = "1.1 morvellance-hls-proxy";

// True when connecting to address would reach a listener on 127.0.0.1:{port}.
bool reaches_proxy(const sockaddr& address, std::uint16_t port);

// The upstream options with the connection check for a proxy listening on port.
net::Options guarded_upstream(net::Options options, std::uint16_t port);

// True when one of the Via values carries the proxy's own mark.
bool carries_own_mark(std::string_view via_value);

}  // namespace proxy
