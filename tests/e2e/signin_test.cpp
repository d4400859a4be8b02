// The first playlist in the real program: a start without playlists opens the sign-in page, a panel
// refusing the account is named as such, an M3U playlist added there is stored by the backend, and
// the next start opens on the home route.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <sstream>

#include "e2e/page_actions.h"
#include "e2e/session.h"
#include "json/writer.h"
#include "support/http_server.h"

using e2e::kClickByText;
using e2e::kType;
using e2e::shot;
using e2e::text;

TEST(SignIn, FirstPlaylistIsAddedThereAndTheNextStartOpensOnHome) {
  testsupport::HttpServer host;
  host.route("/list.m3u", testsupport::HttpResponse::text(
                              "#EXTM3U\n#EXTINF:-1 tvg-id=\"one.news\" group-title=\"News\",One News\n"
                              "http://127.0.0.1:9/one.ts\n",
                              "audio/x-mpegurl"));
  const std::string list_url = host.url("/list.m3u");

  auto& s = e2e::session();
  // A start without playlists, whatever the tests before this one stored.
  auto before = s.invoke("list_playlists");
  ASSERT_TRUE(before.ok && before.value.is_array()) << text(before.value);
  for (const auto& p : before.value.as_array())
    ASSERT_TRUE(s.invoke("remove_playlist", R"({"id":)" + json::to_string(*p.find("id")) + "}").ok);
  s.restart();
  ASSERT_TRUE(s.wait_for("return location.pathname === '/login' && !!document.querySelector('.login-screen');", 60000))
      << "the first start did not land on the sign-in page: " << text(s.execute("return location.href;"));
  EXPECT_EQ(text(s.execute("return document.querySelector('.login-logo').textContent;")), "MORVELLANCE YUXE");
  EXPECT_EQ(text(s.execute("return !!document.querySelector('.titlebar, .sidebar, .splash-overlay');")), "false");
  // The card is 400 px wide at every window size from the smallest (900 x 600) up: the name stands
  // on one line inside it in this engine's fonts too.
  EXPECT_EQ(text(s.execute(R"JS(
    const el = document.querySelector('.login-logo');
    const range = document.createRange();
    range.selectNodeContents(el);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    const card = el.parentElement.getBoundingClientRect();
    const text = range.getBoundingClientRect();
    return lines + ' ' + (card.width === 400 && text.left >= card.left + 32 && text.right <= card.right - 32);)JS")),
            "1 true");
  shot(s, "signin.png");

  // A panel that refuses the user name and password: the page says so.
  testsupport::HttpServer refusing;
  refusing.route("/player_api.php", [](const testsupport::HttpRequest&) {
    testsupport::HttpResponse r = testsupport::HttpResponse::text("", "text/html");
    r.status = 401;
    r.reason = "Unauthorized";
    return r;
  });
  ASSERT_EQ(text(s.execute(kType, json::Array{json::Value("input[placeholder=\"Server URL\"]"), json::Value(refusing.url())})), "true");
  ASSERT_EQ(text(s.execute(kType, json::Array{json::Value("input[placeholder=\"Username\"]"), json::Value("someone")})), "true");
  ASSERT_EQ(text(s.execute(kType, json::Array{json::Value("input[placeholder=\"Password\"]"), json::Value("wrong")})), "true");
  ASSERT_EQ(text(s.execute(kClickByText, json::Array{json::Value(".login-connect-btn"), json::Value("Connect")})), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.login-error');", 60000));
  EXPECT_EQ(text(s.execute("return document.querySelector('.login-error').textContent;")),
            "Failed to connect: the server refused the username or password (HTTP 401)");
  EXPECT_TRUE(s.wait_until_settled());
  shot(s, "signin-refused.png");

  ASSERT_EQ(text(s.execute(kClickByText, json::Array{json::Value(".login-type-tab"), json::Value("M3U")})), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('input[placeholder=\"M3U URL\"]');"));
  ASSERT_EQ(text(s.execute(kType, json::Array{json::Value("input[placeholder=\"Playlist name (optional)\"]"),
                                              json::Value("  Home list ")})),
            "true");
  ASSERT_EQ(text(s.execute(kType, json::Array{json::Value("input[placeholder=\"M3U URL\"]"),
                                              json::Value(" " + list_url + " ")})),
            "true");
  ASSERT_EQ(text(s.execute(kClickByText, json::Array{json::Value(".login-connect-btn"), json::Value("Connect")})), "true");

  ASSERT_TRUE(s.wait_for("return location.pathname === '/' && !!document.querySelector('.sidebar');", 60000))
      << text(s.execute("return location.href + ' ' + (document.querySelector('.login-error')?.textContent ?? '');"));

  // The backend holds the record as the page sent it, and its address answers.
  auto listed = s.invoke("list_playlists");
  ASSERT_TRUE(listed.ok) << text(listed.value);
  ASSERT_TRUE(listed.value.is_array());
  ASSERT_EQ(listed.value.as_array().size(), 1u) << text(listed.value);
  const json::Value& record = listed.value.as_array()[0];
  EXPECT_EQ(text(*record.find("name")), "Home list");
  EXPECT_EQ(text(*record.find("type")), "m3u");
  EXPECT_EQ(text(*record.find("url")), list_url);
  auto channels = s.invoke("fetch_live_channels", R"({"playlistId":)" + json::to_string(*record.find("id")) + "}");
  ASSERT_TRUE(channels.ok) << text(channels.value);
  EXPECT_NE(text(channels.value).find("\"One News\""), std::string::npos) << text(channels.value);

  s.restart();
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.app-shell .splash-overlay');", 60000));
  shot(s, "splash.png");
  // The list loads within the splash; a start that still had no playlists would have left for
  // the sign-in page once it ended.
  ASSERT_TRUE(s.wait_for("return !document.querySelector('.splash-overlay');", 60000)) << "the splash stayed";
  EXPECT_EQ(text(s.execute("return location.pathname;")), "/");
  EXPECT_EQ(text(s.execute("return !!document.querySelector('.login-screen');")), "false");
  EXPECT_EQ(text(s.execute("return document.querySelector('.nav-item.active')?.dataset.label ?? null;")), "Home");
  EXPECT_EQ(text(s.execute("return document.querySelector('.titlebar-title')?.textContent ?? null;")), "Morvellance Yuxe");
  EXPECT_TRUE(s.wait_until_settled());
  shot(s, "home.png");
}
