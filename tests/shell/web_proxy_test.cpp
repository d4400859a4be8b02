#include "platform/web_proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using platform::WebProxy;
using Mode = WebProxy::Mode;

// The proxy variables as the system's resolver reads them, exemptions split at commas.
TEST(WebProxy, ReadsTheEnvironmentAsTheSystemsResolverDoes) {
  struct Case {
    std::map<std::string, std::string> env;
    Mode mode;
    std::string http, https;
    std::vector<std::string> exempt;
  };
  const std::string p = "http://proxy.lan:3128", q = "http://other.lan:8080";
  const Case cases[] = {
      {{}, Mode::System, "", "", {}},
      {{{"no_proxy", "localhost"}}, Mode::System, "", "", {}},
      {{{"all_proxy", p}}, Mode::System, "", "", {}},
      {{{"http_proxy", ""}}, Mode::System, "", "", {}},
      {{{"http_proxy", p}}, Mode::Custom, p, p, {}},
      {{{"HTTP_PROXY", p}}, Mode::Custom, p, p, {}},
      {{{"http_proxy", p}, {"HTTP_PROXY", q}}, Mode::Custom, p, p, {}},
      {{{"http_proxy", p}, {"https_proxy", q}}, Mode::Custom, p, q, {}},
      {{{"HTTPS_PROXY", q}}, Mode::Custom, "", q, {}},
      {{{"http_proxy", p}, {"no_proxy", "localhost, 127.0.0.1,,.lan ,10.0.0.0/8:80"}}, Mode::Custom, p, p,
       {"localhost", "127.0.0.1", ".lan", "10.0.0.0/8:80"}},
      {{{"http_proxy", p}, {"no_proxy", "a.lan"}, {"NO_PROXY", "b.lan"}}, Mode::Custom, p, p, {"a.lan"}},
      {{{"http_proxy", p}, {"NO_PROXY", "b.lan"}}, Mode::Custom, p, p, {"b.lan"}},
      {{{"http_proxy", p}, {"no_proxy", "*"}}, Mode::Direct, "", "", {}},
      {{{"http_proxy", p}, {"no_proxy", "a.lan, *"}}, Mode::Direct, "", "", {}},
      {{{"http_proxy", p}, {"no_proxy", "*.lan"}}, Mode::Custom, p, p, {"*.lan"}},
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
