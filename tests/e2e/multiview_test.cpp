// The Multiview page in the real program: four channels of an M3U playlist on a local host, each
// an HLS stream served without CORS headers, play at once in the "2 × 2 Grid" layout through the
// program's own proxy, only the first cell heard.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "e2e/hls_media.h"
#include "e2e/m3u_playlist.h"
#include "e2e/session.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace fs = std::filesystem;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// Opens the channel list of a cell by its "+".
constexpr const char* kOpenList = R"JS(
  const [id] = arguments;
  const empty = document.querySelector(`.mv-grid > .mv-cell[data-panel="${id}"] .mv-empty`);
  empty?.click();
  return !!empty;
)JS";

constexpr const char* kChoose = R"JS(
  const [name] = arguments;
  const item = [...document.querySelectorAll('.mv-ch-item')].find((e) => e.querySelector('.mv-ch-name')?.textContent === name);
  item?.click();
  return !!item;
)JS";

constexpr const char* kCellsPlaying = R"JS(
  const vs = [...document.querySelectorAll('.mv-grid video')];
  return vs.length === 4 && vs.every((v) => v.videoWidth === 640 && v.currentTime > 1.5 && !v.paused);
)JS";

}  // namespace

TEST(Multiview, FourChannelsPlayAtOnceThroughTheProgramProxy) {
  const fs::path media = e2e::Session::output_dir() / "multiview-media";
  ASSERT_TRUE(e2e::make_hls_stream(media)) << "ffmpeg could not make the stream";

  testsupport::HttpServer host;
  // "localhost": addresses on 127.0.0.1 are taken for the program's own and not proxied.
  const std::string base = "http://localhost:" + std::to_string(host.port()) + "/live/";
  std::string m3u = "#EXTM3U\n";
  for (const char* name : {"North", "East", "South", "West"})
    m3u += std::string("#EXTINF:-1 group-title=\"Views\",") + name + "\n" + base + name + "/index.m3u8\n";
  host.route("/list.m3u", testsupport::HttpResponse::text(m3u, "audio/x-mpegurl"));
  e2e::serve_stream_files(host, "/live/*", media);

  auto& s = e2e::session();
  ASSERT_EQ(e2e::use_only_m3u_playlist(s, "E2E Multiview", host.url("/list.m3u")), "");

  // A fresh page at the root, so the new playlist is the active one.
  s.execute("setTimeout(() => location.assign('/'), 0); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname === '/' && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 30000))
      << "no layout: " << text(s.execute("return location.href;"));
  ASSERT_EQ(text(s.execute("const n = document.querySelector('.nav-item[data-label=\"Multiview\"]'); n?.click(); return !!n;")), "true");
  ASSERT_TRUE(s.wait_for("return document.querySelector('.mv-sidebar-header .count-chip')?.textContent === '4';", 30000))
      << text(s.execute("return document.querySelector('.mv-screen')?.textContent ?? location.href;"));
  ASSERT_EQ(text(s.execute("const b = document.querySelector('.mv-cat-layout-btn[data-layout=\"4\"]'); b?.click(); return !!b;")), "true");
  ASSERT_TRUE(s.wait_for("return document.querySelectorAll('.mv-grid > .mv-cell').length === 4;"));

  const char* names[] = {"North", "East", "South", "West"};
  for (int id = 0; id < 4; id++) {
    ASSERT_EQ(text(s.execute(kOpenList, json::Array{json::Value(id)})), "true") << names[id];
    ASSERT_TRUE(s.wait_for("return document.querySelector('.mv-channel-title')?.textContent === 'Assign to Panel " + std::to_string(id + 1) + "';"));
    ASSERT_EQ(text(s.execute(kChoose, json::Array{json::Value(names[id])})), "true") << names[id];
    ASSERT_TRUE(s.wait_for("return !!document.querySelector(`.mv-grid > .mv-cell[data-panel=\"" + std::to_string(id) + "\"] video`);"));
  }
  // Close the list; the sidebar folds on its own 5 s later and the grid takes the window.
  s.execute("document.querySelector('.mv-channel-close')?.click(); return true;");
  ASSERT_TRUE(s.wait_for(kCellsPlaying, 60000))
      << text(s.execute("return JSON.stringify([...document.querySelectorAll('.mv-grid video')].map((v) => "
                        "({ t: v.currentTime, w: v.videoWidth, rs: v.readyState, p: v.paused, e: v.error && v.error.code })));"));
  EXPECT_EQ(text(s.execute("return [...document.querySelectorAll('.mv-grid video')].map((v) => v.muted).join();")), "false,true,true,true");
  EXPECT_TRUE(s.wait_for("return document.querySelector('.mv-screen')?.className === 'mv-screen mv-sidebar-collapsed';"));
  EXPECT_TRUE(s.wait_for("return document.querySelector('.mv-left-panels').getBoundingClientRect().width === 0;"))
      << text(s.execute("return JSON.stringify(document.querySelector('.mv-left-panels').getBoundingClientRect());"));
  EXPECT_TRUE(s.wait_for(kCellsPlaying));

  // Every stream request came through the proxy, which sends no page origin along.
  int playlists = 0;
  for (const auto& r : host.requests()) {
    if (r.path.size() > 11 && r.path.compare(r.path.size() - 11, 11, "/index.m3u8") == 0) playlists++;
    EXPECT_EQ(r.header("origin"), "") << r.target;
  }
  EXPECT_GE(playlists, 4);

  const fs::path shot = e2e::Session::output_dir() / "multiview-four.png";
  ASSERT_TRUE(s.screenshot(shot));
  std::cout << "screenshot: " << shot.string() << "\n";

  // Four decoders stop before the next test.
  s.execute("document.querySelector('.nav-item[data-label=\"Home\"]')?.click(); return true;");
  EXPECT_TRUE(s.wait_for("return document.querySelectorAll('video').length === 0;"));
}
