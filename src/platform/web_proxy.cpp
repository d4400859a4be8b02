#include "platform/web_proxy.h"

#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <string_view>

namespace platform {
namespace {

// The first of the names that is set and not empty; empty when none is.
std::string first_set(const std::function<const char*(const char*)>& get, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (const char* v = get(name); v && *v) return v;
  return {};
}

std::string_view trimmed(std::string_view s) {
  const auto begin = s.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Loopback as the web view's proxy resolver writes exemptions; a name covers its subdomains, and
// the fully qualified form is a name of its own to it.
constexpr std::string_view kLoopback[] = {"127.0.0.0/8", "::1", "localhost", "localhost."};

}  // namespace

WebProxy web_proxy_from(const std::function<const char*(const char*)>& get) {
  WebProxy p;
  p.http = first_set(get, {"http_proxy", "HTTP_PROXY"});
  p.https = first_set(get, {"https_proxy", "HTTPS_PROXY"});
  if (p.https.empty()) p.https = p.http;
  if (p.http.empty() && p.https.empty()) return p;
  p.mode = WebProxy::Mode::Custom;
  const std::string list = first_set(get, {"no_proxy", "NO_PROXY"});
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view entry = trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry == "*") {
      p = WebProxy{WebProxy::Mode::Direct, {}, {}, {}};
      return p;
    }
    if (!entry.empty()) p.exempt.emplace_back(entry);
  }
  p.exempt.insert(p.exempt.end(), std::begin(kLoopback), std::end(kLoopback));
  return p;
}

WebProxy web_proxy_from_environment() {
  return web_proxy_from([](const char* name) { return static_cast<const char*>(std::getenv(name)); });
}

}  // namespace platform
