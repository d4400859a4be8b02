// What the page's origin answers, and the policy sent with the page.
#include <gtest/gtest.h>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "config/page_files.h"

namespace {

const config::AppContext& context() {
  static const config::AppContext cx = config::build_app_context(config::embedded_assets());
  return cx;
}

std::string script_key() {
  for (const auto& e : config::embedded_assets().entries())
    if (e.key.ends_with(".js")) return std::string(e.key);
  return {};
}

}  // namespace

TEST(PageFiles, RoutesWithoutExtensionAreThePage) {
  struct Case {
    const char* path;
    const char* key;
  } cases[] = {
      {"/", "/index.html"},       {"", "/index.html"},          {"/live", "/index.html"},
      {"/player", "/index.html"}, {"/vod/x/y", "/index.html"},  {"/index.html", "/index.html"},
      {"/logo.png", "/logo.png"}, {"/a.b/c", "/index.html"},    {"/missing.js", "/missing.js"},
      {"/assets/", "/index.html"},
  };
  for (const auto& c : cases) EXPECT_EQ(config::page_file_key(c.path), c.key) << c.path;
}

TEST(PageFiles, ServesThePageWithItsPolicyAndOtherFilesWithout) {
  auto page = config::serve_page_file(context(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html");
  EXPECT_NE(page.body.find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_EQ(page.csp, config::csp_header(context().config, config::embedded_assets(), "/index.html"));

  auto route = config::serve_page_file(context(), "/settings");
  EXPECT_EQ(route.body, page.body);
  EXPECT_EQ(route.csp, page.csp);

  auto script = config::serve_page_file(context(), script_key());
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_TRUE(script.csp.empty());

  auto logo = config::serve_page_file(context(), "/logo.png");
  EXPECT_EQ(logo.content_type, "image/png");
  EXPECT_EQ(logo.body.substr(1, 3), "PNG");
}

TEST(PageFiles, UnknownFilesAre404) {
  for (const char* path : {"/missing.js", "/assets/index-XXXXXXXX.js", "/LOGO.PNG", "/../etc/passwd.txt"}) {
    auto r = config::serve_page_file(context(), path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_TRUE(r.csp.empty());
  }
}
