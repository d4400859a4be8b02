// The Multiview page in the real program: four channels of an M3U playlist on a local host, each
// an HLS stream, play at once in the "2 × 2 Grid" layout, each on its own native player under its
// cell, only the focus cell heard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>
#include <string>

#include "e2e/hls_media.h"
#include "e2e/m3u_playlist.h"
#include "e2e/native_picture.h"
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

// The boxes of the four cells' pictures, in cell order; fewer while a cell has no player yet.
std::vector<e2e::PictureBox> cell_boxes(e2e::Session& s) {
  std::vector<e2e::PictureBox> out;
  for (int id = 0; id < 4; id++) {
    auto box = e2e::picture_box(s, ".mv-grid > .mv-cell[data-panel=\"" + std::to_string(id) + "\"] .mv-video");
    if (box) out.push_back(*box);
  }
  return out;
}

double volume_of(e2e::Session& s, const std::string& id) {
  auto p = s.invoke("player_get_properties", R"({"playerId":)" + json::to_string(json::Value(id)) + "}");
  return p.ok && p.value.is_object() ? p.value.find("volume")->as_number() : -1;
}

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
    ASSERT_TRUE(s.wait_for("return !!document.querySelector(`.mv-grid > .mv-cell[data-panel=\"" + std::to_string(id) + "\"] .mv-video[data-player-id]`);"));
  }
  // Close the list; the sidebar folds on its own 5 s later and the grid takes the window.
  s.execute("document.querySelector('.mv-channel-close')?.click(); return true;");
  auto boxes = cell_boxes(s);
  ASSERT_EQ(boxes.size(), 4u);
  // Every cell plays on for seconds past its first picture, not just a frame or two: a cell that
  // opens paused (its stream reloaded after an end) stands at a fraction of a second.
  for (int id = 0; id < 4; id++) {
    const std::string stuck = e2e::await_progress(s, boxes[id].player_id, 30000, 3);
    EXPECT_EQ(stuck, "") << names[id] << " did not play: " << stuck;
  }
  // Only the focus cell (the first) is heard.
  std::vector<double> volumes;
  for (const auto& b : boxes) volumes.push_back(volume_of(s, b.player_id));
  EXPECT_EQ(volumes, (std::vector<double>{100, 0, 0, 0}));
  EXPECT_TRUE(s.wait_for("return document.querySelector('.mv-screen')?.className === 'mv-screen mv-sidebar-collapsed';"));
  EXPECT_TRUE(s.wait_for("return document.querySelector('.mv-left-panels').getBoundingClientRect().width === 0;"))
      << text(s.execute("return JSON.stringify(document.querySelector('.mv-left-panels').getBoundingClientRect());"));
  ASSERT_TRUE(s.wait_until_settled());

  // The folded sidebar gave the grid the window: the pictures follow their cells on the screen.
  boxes = cell_boxes(s);
  ASSERT_EQ(boxes.size(), 4u);
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  std::optional<e2e::Screen> screen;
  const bool all = e2e::grab_until(display, "multiview-four-screen", [&](const e2e::Screen& sc) {
    for (const auto& b : boxes)
      if (!e2e::shows_picture(sc, b)) return false;
    return true;
  }, screen);
  EXPECT_TRUE(all) << "not every cell shows its picture";

  // The third cell takes the focus: the sound moves with it.
  ASSERT_EQ(text(s.execute("document.querySelector('.mv-grid > .mv-cell[data-panel=\"2\"]')?.click(); return true;")), "true");
  bool moved = false;
  for (int i = 0; i < 100 && !moved; ++i) {
    moved = volume_of(s, boxes[2].player_id) == 100 && volume_of(s, boxes[0].player_id) == 0;
    if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(moved) << "the sound did not follow the focus";

  int playlists = 0;
  for (const auto& r : host.requests()) {
    if (r.path.size() > 11 && r.path.compare(r.path.size() - 11, 11, "/index.m3u8") == 0) playlists++;
  }
  EXPECT_GE(playlists, 4);

  // Four players end with the page.
  s.execute("document.querySelector('.nav-item[data-label=\"Home\"]')?.click(); return true;");
  EXPECT_TRUE(s.wait_for("return document.querySelectorAll('.mv-video').length === 0;"));
  for (const auto& b : boxes) EXPECT_TRUE(e2e::player_gone(s, b.player_id)) << "a cell's player outlived the page";
}

// A cell changed from a channel with a picture to a radio station leaves nothing of that picture
// once the station plays.
TEST(Multiview, ARadioStationInACellLeavesNoPictureBefore) {
  const fs::path media = e2e::Session::output_dir() / "multiview-before-radio";
  ASSERT_TRUE(e2e::make_hls_stream(media, "640x360", 60)) << "ffmpeg could not make the stream";
  testsupport::HttpServer host;
  e2e::serve_stream_files(host, "/video/*", media);
  ASSERT_TRUE(e2e::serve_station(host, "/radio", media / "radio", e2e::Station::Shoutcast)) << "ffmpeg could not make the station";
  const std::string base = "http://localhost:" + std::to_string(host.port());
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"Views\",Pictures\n" + base +
                                                               "/video/index.m3u8\n#EXTINF:-1 group-title=\"Views\",Radio\n" + base + "/radio\n",
                                                           "audio/x-mpegurl"));
  auto& s = e2e::session();
  ASSERT_EQ(e2e::use_only_m3u_playlist(s, "E2E Multiview Radio", host.url("/list.m3u")), "");
  // A fresh page at the root (the page before may stand there already).
  s.execute("window.__oldMultiviewPage = true; setTimeout(() => location.assign('/'), 0); return true;");
  ASSERT_TRUE(s.wait_for("return !window.__oldMultiviewPage && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 30000));
  ASSERT_EQ(text(s.execute("const n = document.querySelector('.nav-item[data-label=\"Multiview\"]'); n?.click(); return !!n;")), "true");
  ASSERT_TRUE(s.wait_for("return document.querySelector('.mv-sidebar-header .count-chip')?.textContent === '2';", 30000));
  // The sidebar pinned open (folded, then opened by its button) and the channel list kept open:
  // the cell keeps its size throughout, as a new size would have libmpv draw the cell afresh
  // whatever it holds.
  constexpr const char* kToggle = "document.querySelector('.mv-collapse-btn')?.click(); return true;";
  s.execute(kToggle);
  ASSERT_TRUE(s.wait_for("return document.querySelector('.mv-screen')?.className === 'mv-screen mv-sidebar-collapsed';"));
  s.execute(kToggle);
  ASSERT_TRUE(s.wait_for("return document.querySelector('.mv-screen')?.className === 'mv-screen';"));
  const std::string cell = ".mv-grid > .mv-cell[data-panel=\"0\"]";

  ASSERT_EQ(text(s.execute(kOpenList, json::Array{json::Value(0)})), "true");
  ASSERT_TRUE(s.wait_for("return document.querySelector('.mv-channel-title')?.textContent === 'Assign to Panel 1';"));
  ASSERT_EQ(text(s.execute(kChoose, json::Array{json::Value("Pictures")})), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('" + cell + " .mv-video[data-player-id]');"));
  auto box = e2e::picture_box(s, cell + " .mv-video");
  ASSERT_TRUE(box.has_value());
  ASSERT_EQ(e2e::await_progress(s, box->player_id), "") << "the channel did not play";
  ASSERT_TRUE(s.wait_until_settled());
  box = e2e::picture_box(s, cell + " .mv-video");
  ASSERT_TRUE(box.has_value());
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  std::optional<e2e::Screen> screen;
  ASSERT_TRUE(e2e::picture_on_screen(display, "multiview-before-radio", *box, screen));

  ASSERT_TRUE(e2e::watch_size(s, cell + " .mv-video"));
  ASSERT_EQ(text(s.execute(kChoose, json::Array{json::Value("Radio")})), "true");
  ASSERT_EQ(e2e::await_progress(s, box->player_id, 30000, 1.0), "") << "the station did not play";
  ASSERT_TRUE(s.wait_for("return !document.querySelector('" + cell + " .native-picture-cover');"));
  ASSERT_TRUE(s.wait_until_settled());
  ASSERT_EQ(e2e::size_changes(s), 0) << "the cell changed its size";
  EXPECT_TRUE(e2e::no_picture_left(s, display, "multiview-radio", *box, screen))
      << "the channel's picture stayed at " << box->x << "," << box->y << " " << box->width << "x" << box->height;

  s.execute("document.querySelector('.nav-item[data-label=\"Home\"]')?.click(); return true;");
  EXPECT_TRUE(s.wait_for("return document.querySelectorAll('.mv-video').length === 0;"));
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}
