// The compiled-in configuration and the policy header built from it.
#include <gtest/gtest.h>

#include <array>

#include "config/app_config.h"
#include "config/asset_table.h"

namespace {

constexpr std::string_view kPolicy =
    "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' http: https: blob: ws: wss:; "
    "img-src 'self' https: data: blob: http:; media-src 'self' blob: http: https:; script-src 'self'; "
    "style-src 'self' 'unsafe-inline'";

// A table with two global hashes and one inline-script hash of its own for the page.
constexpr std::string_view kGlobal[] = {"'sha256-AAA='", "'sha256-BBB='"};
constexpr std::string_view kOwn[] = {"'sha256-CCC='"};
constexpr config::PageScriptHashes kPages[] = {{"/index.html", std::span<const std::string_view>(kOwn)},
                                               {"/other.html", {}}};
constexpr unsigned char kIcon[] = {0x89, 'P', 'N', 'G'};
const config::AssetTable kTable{{}, kGlobal, kPages, kIcon};

}  // namespace

TEST(AppConfig, IdentityAndMainWindow) {
  auto c = config::make_app_config();
  EXPECT_EQ(c.product_name, "Morvellance Yuxe");
  EXPECT_EQ(c.version.text(), "0.6.0");
  EXPECT_EQ(c.version.major, 0u);
  EXPECT_EQ(c.version.minor, 6u);
  EXPECT_EQ(c.identifier, "com.morvellance.app");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.main_window();
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Morvellance Yuxe");
  EXPECT_EQ((std::array<int, 4>{w.width, w.height, w.min_width, w.min_height}), (std::array<int, 4>{1280, 800, 900, 600}));
  EXPECT_TRUE(w.transparent);
  EXPECT_FALSE(w.decorations);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.center);
  EXPECT_FALSE(w.incognito);
  EXPECT_EQ(w.additional_browser_args, "--disable-features=msTrackingPrevention");
  EXPECT_EQ(c.dev_url, "http://localhost:5173/");
  EXPECT_EQ(c.frontend_dist, "../dist");
}

TEST(AppConfig, PolicyIsTheFixedText) {
  auto c = config::make_app_config();
  EXPECT_EQ(c.csp, kPolicy);
  EXPECT_EQ(c.csp.size(), 223u);
}

TEST(AppConfig, ContextCarriesTheTableAndThePackage) {
  auto cx = config::build_app_context(kTable);
  EXPECT_EQ(cx.assets, &kTable);
  EXPECT_EQ(cx.package.product_name, "Morvellance Yuxe");
  EXPECT_EQ(cx.package.crate_name, "morvellance");
  EXPECT_TRUE(cx.package.authors.empty());
  EXPECT_TRUE(cx.package.description.empty());
  EXPECT_EQ(cx.window_icon_png.data(), kIcon);
  EXPECT_EQ(cx.window_icon_png.size(), sizeof kIcon);
}

TEST(CspHeader, HashesGoAtTheEndOfScriptSrcOnly) {
  auto c = config::make_app_config();
  EXPECT_EQ(config::csp_header(c, kTable, "/index.html"),
            "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' http: https: blob: ws: wss:; "
            "img-src 'self' https: data: blob: http:; media-src 'self' blob: http: https:; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-CCC='; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(config::csp_header(c, kTable, "/other.html"),
            "default-src 'self' ipc: http://ipc.localhost; connect-src 'self' http: https: blob: ws: wss:; "
            "img-src 'self' https: data: blob: http:; media-src 'self' blob: http: https:; "
            "script-src 'self' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'");
}

TEST(CspHeader, EmbeddedPageGetsTheScriptHash) {
  auto c = config::make_app_config();
  const auto& t = config::embedded_assets();
  ASSERT_EQ(t.global_script_hashes().size(), 1u);
  std::string header = config::csp_header(c, t, "/index.html");
  std::string expected(kPolicy);
  expected.replace(expected.find("script-src 'self'"), 17,
                   "script-src 'self' " + std::string(t.global_script_hashes()[0]));
  EXPECT_EQ(header, expected);
  EXPECT_EQ(header.size(), 223u + 54u);
}

TEST(CspHeader, ADirectiveMerelyStartingWithScriptSrcIsNotTouched) {
  auto c = config::make_app_config();
  c.csp = "script-src-elem 'self'; script-src 'none'";
  EXPECT_EQ(config::csp_header(c, kTable, "/other.html"),
            "script-src-elem 'self'; script-src 'none' 'sha256-AAA=' 'sha256-BBB='");
}
