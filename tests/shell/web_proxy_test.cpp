#include "platform/web_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::WebProxy;
using Mode = WebProxy::Mode;

// The proxy variables as the system's resolver reads them, exemptions split at commas; loopback is
// exempted whenever a proxy is named, whatever no_proxy holds.
TEST(WebProxy, ReadsTheEnvironmentAsTheSystemsResolverDoes) {
  struct Case {
    std::map<std::string, std::string> env;
    Mode mode;
    std::string http, https;
    std::vector<std::string> exempt;
  };
  const std::string p = "http://proxy.lan:3128", q = "http://other.lan:8080";
  // The user's exemptions followed by loopback's, as the web view's resolver writes them.
  const auto and_loopback = [](std::vector<std::string> users) {
    users.insert(users.end(), {"127.0.0.0/8", "::1", "localhost", "localhost."});
    return users;
  };
  const Case cases[] = {
      {{}, Mode::System, "", "", {}},
      {{{"no_proxy", "localhost"}}, Mode::System, "", "", {}},
      {{{"all_proxy", p}}, Mode::System, "", "", {}},
      {{{"http_proxy", ""}}, Mode::System, "", "", {}},
      {{{"http_proxy", p}}, Mode::Custom, p, p, and_loopback({})},
      {{{"HTTP_PROXY", p}}, Mode::Custom, p, p, and_loopback({})},
      {{{"http_proxy", p}, {"HTTP_PROXY", q}}, Mode::Custom, p, p, and_loopback({})},
      {{{"http_proxy", p}, {"https_proxy", q}}, Mode::Custom, p, q, and_loopback({})},
      {{{"HTTPS_PROXY", q}}, Mode::Custom, "", q, and_loopback({})},
      {{{"http_proxy", p}, {"no_proxy", "localhost, 127.0.0.1,,.lan ,10.0.0.0/8:80"}}, Mode::Custom, p, p,
       and_loopback({"localhost", "127.0.0.1", ".lan", "10.0.0.0/8:80"})},
      {{{"http_proxy", p}, {"no_proxy", "a.lan"}, {"NO_PROXY", "b.lan"}}, Mode::Custom, p, p, and_loopback({"a.lan"})},
      {{{"http_proxy", p}, {"NO_PROXY", "b.lan"}}, Mode::Custom, p, p, and_loopback({"b.lan"})},
      {{{"http_proxy", p}, {"no_proxy", "*"}}, Mode::Direct, "", "", {}},
      {{{"http_proxy", p}, {"no_proxy", "a.lan, *"}}, Mode::Direct, "", "", {}},
      {{{"http_proxy", p}, {"no_proxy", "*.lan"}}, Mode::Custom, p, p, and_loopback({"*.lan"})},
      // A list that names no loopback host, or only some of it, or only other ports of it.
      {{{"http_proxy", p}, {"no_proxy", "10.0.0.0/8"}}, Mode::Custom, p, p, and_loopback({"10.0.0.0/8"})},
      {{{"https_proxy", q}, {"NO_PROXY", "127.0.0.1:8080,[::1]:443"}}, Mode::Custom, "", q,
       and_loopback({"127.0.0.1:8080", "[::1]:443"})},
      {{{"http_proxy", p}, {"no_proxy", ","}}, Mode::Custom, p, p, and_loopback({})},
  };
  for (const auto& c : cases) {
    std::string trace;
    for (const auto& [k, v] : c.env) trace += k + "=" + v + " ";
    SCOPED_TRACE(trace);
    const WebProxy w = platform::web_proxy_from([&](const char* name) -> const char* {
      const auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    });
    EXPECT_EQ(w.mode, c.mode);
    EXPECT_EQ(w.http, c.http);
    EXPECT_EQ(w.https, c.https);
    EXPECT_EQ(w.exempt, c.exempt);
  }
}

}  // namespace
