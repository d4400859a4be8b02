// The guide page in the real program: an M3U playlist and an XMLTV guide on a local host; the
// programme on air is drawn under the now line, and a click plays its channel muted in the
// preview, on a native player under the page at the preview's picture.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "e2e/hls_media.h"
#include "e2e/native_picture.h"
#include "e2e/session.h"
#include "e2e/x_input.h"
#include "e2e/x_tooltip.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace fs = std::filesystem;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// An XMLTV time `minutes` from now, in UTC.
std::string xmltv_time(int minutes) {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::minutes(minutes));
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S +0000", &tm);
  return buf;
}

std::string programme(int from, int to, const std::string& title, const std::string& channel = "e2e.news") {
  return "<programme start=\"" + xmltv_time(from) + "\" stop=\"" + xmltv_time(to) + "\" channel=\"" + channel + "\"><title>" + title +
         "</title><desc>Checked end to end.</desc><category>News</category></programme>";
}

// The guide page of a fresh page, on a playlist of a channel and a radio station (Ogg) and their
// guide from a local host, with "E2E Headlines" and "E2E Night Radio" on air.
class Guide : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path media = e2e::Session::output_dir() / "epg-media";
    ASSERT_TRUE(e2e::make_hls_stream(media)) << "ffmpeg could not make the stream";

    // The program plays addresses on 127.0.0.1 directly, so the channel names the host "localhost".
    const std::string stream = "http://localhost:" + std::to_string(host.port()) + "/live/index.m3u8";
    ASSERT_TRUE(e2e::serve_station(host, "/radio", media / "radio", e2e::Station::Ogg)) << "ffmpeg could not make the station";
    const std::string radio = "http://localhost:" + std::to_string(host.port()) + "/radio";
    host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 tvg-id=\"e2e.news\" group-title=\"News\",E2E News\n" + stream +
                                                                 "\n#EXTINF:-1 tvg-id=\"e2e.radio\" group-title=\"News\",E2E Radio\n" + radio + "\n",
                                                             "audio/x-mpegurl"));
    host.route("/guide.xml", testsupport::HttpResponse::text("<?xml version=\"1.0\"?><tv><channel id=\"e2e.news\"><display-name>E2E News</display-name></channel>"
                                                                 "<channel id=\"e2e.radio\"><display-name>E2E Radio</display-name></channel>" +
                                                                 programme(-80, -20, "E2E Earlier") + programme(-20, 40, "E2E Headlines") +
                                                                 programme(40, 100, "E2E Weather") + programme(-30, 30, "E2E Night Radio", "e2e.radio") + "</tv>",
                                                             "application/xml"));
    e2e::serve_stream_files(host, "/live/*", media);

    auto& s = e2e::session();
    for (const char* kind : {"playlist", "epg_source"}) {
      const std::string list = std::string(kind) == "playlist" ? "list_playlists" : "list_epg_sources";
      auto held = s.invoke(list);
      ASSERT_TRUE(held.ok && held.value.is_array()) << text(held.value);
      for (const auto& p : held.value.as_array())
        ASSERT_TRUE(s.invoke("remove_" + std::string(kind), R"({"id":)" + json::to_string(*p.find("id")) + "}").ok);
    }
    auto added = s.invoke("add_m3u_playlist", R"({"name":"E2E Guide","url":)" + json::to_string(json::Value(host.url("/list.m3u"))) + "}");
    ASSERT_TRUE(added.ok) << text(added.value);
    auto source = s.invoke("add_epg_source", R"({"name":"E2E Guide","url":)" + json::to_string(json::Value(host.url("/guide.xml"))) + "}");
    ASSERT_TRUE(source.ok) << text(source.value);

    // A fresh page, so the layout loads the new playlist and source.
    s.execute("window.__oldGuidePage = true; setTimeout(() => location.assign('/'), 0); return true;");
    ASSERT_TRUE(s.wait_for("return !window.__oldGuidePage && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 30000))
        << "no layout: " << text(s.execute("return location.href;"));
    ASSERT_EQ(text(s.execute("const n = document.querySelector('.nav-item[data-label=\"EPG Guide\"]'); n?.click(); return !!n;")), "true");
    ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.epg-program.now .epg-program-title')].some((e) => e.textContent === 'E2E Headlines');", 30000))
        << text(s.execute("return document.querySelector('.epg-main')?.textContent ?? location.href;"));
  }

  testsupport::HttpServer host;
};

// Rests the pointer on the point until the toolkit shows a tooltip (at most 30 s), with a step of
// one pixel now and then, as a resting hand makes, in case the toolkit's wait began before WebKit
// named the tooltip.
bool hover_until_tooltip(e2e::XInput& input, const std::string& display, e2e::Point at) {
  const auto by = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int step = 0; std::chrono::steady_clock::now() < by; ++step) {
    if (step % 10 == 0) input.move(at.x + (step / 10) % 2, at.y);
    if (e2e::tooltip_shown(display)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

constexpr const char* kChoose =
    "const b = [...document.querySelectorAll('.epg-program')].find((e) => e.textContent.includes('E2E Headlines'));"
    "b?.click(); return !!b;";

}  // namespace

TEST_F(Guide, TheProgrammeOnAirPlaysInThePreview) {
  auto& s = e2e::session();
  EXPECT_EQ(text(s.execute("return document.querySelectorAll('.epg-now-line').length;")), "1");

  ASSERT_EQ(text(s.execute(kChoose)), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.epg-preview-video')?.getAttribute('data-player-id');"))
      << "page console:\n" << e2e::Session::console_lines();
  // The preview's slide-in has ended once its box stands still.
  ASSERT_TRUE(s.wait_until_settled());
  auto box = e2e::picture_box(s, ".epg-preview-video");
  ASSERT_TRUE(box.has_value());
  // The first picture comes, or the check fails: no second try hides a start that never plays.
  const std::string stuck = e2e::await_progress(s, box->player_id);
  ASSERT_EQ(stuck, "") << "the preview did not play: " << stuck << "\npage console:\n" << e2e::Session::console_lines();
  // Muted: the player's volume is 0 until the mute button is pressed.
  const std::string args = R"({"playerId":)" + json::to_string(json::Value(box->player_id)) + "}";
  auto props = s.invoke("player_get_properties", args);
  ASSERT_TRUE(props.ok && props.value.is_object()) << text(props.value);
  EXPECT_EQ(props.value.find("volume")->as_number(), 0.0) << text(props.value);
  EXPECT_EQ(text(s.execute("return document.querySelector('.epg-preview-mute')?.title ?? '';")), "Unmute");
  EXPECT_EQ(text(s.execute("return document.querySelector('.epg-preview-live')?.textContent ?? '';")), "LIVE");
  bool segment = false;
  for (const auto& r : host.requests()) segment = segment || r.path.rfind("/live/seg", 0) == 0;
  EXPECT_TRUE(segment);

  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  std::optional<e2e::Screen> screen;
  EXPECT_TRUE(e2e::picture_on_screen(display, "epg-preview-screen", *box, screen))
      << "no picture at " << box->x << "," << box->y << " " << box->width << "x" << box->height;

  // Closing the preview ends its player.
  ASSERT_EQ(text(s.execute("document.querySelector('.epg-preview-close')?.click(); return true;")), "true");
  ASSERT_TRUE(s.wait_for("return !document.querySelector('.epg-preview-panel');"));
  EXPECT_TRUE(e2e::player_gone(s, box->player_id)) << "the preview's player outlived it";
}

// The preview moved from a channel with a picture to a radio station leaves nothing of that
// picture once the station plays.
TEST_F(Guide, ARadioStationInThePreviewLeavesNoPictureBefore) {
  auto& s = e2e::session();
  ASSERT_EQ(text(s.execute(kChoose)), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.epg-preview-video')?.getAttribute('data-player-id');"));
  ASSERT_TRUE(s.wait_until_settled());
  auto box = e2e::picture_box(s, ".epg-preview-video");
  ASSERT_TRUE(box.has_value());
  ASSERT_EQ(e2e::await_progress(s, box->player_id), "") << "the preview did not play";
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  std::optional<e2e::Screen> screen;
  ASSERT_TRUE(e2e::picture_on_screen(display, "epg-before-radio", *box, screen));
  ASSERT_TRUE(e2e::watch_size(s, ".epg-preview-video"));

  ASSERT_EQ(text(s.execute("const b = [...document.querySelectorAll('.epg-program')].find((e) => e.textContent.includes('E2E Night Radio'));"
                           "b?.click(); return !!b;")),
            "true");
  ASSERT_TRUE(s.wait_for("return document.querySelector('.epg-preview-title')?.textContent === 'E2E Night Radio';"));
  ASSERT_EQ(e2e::await_progress(s, box->player_id, 30000, 1.0), "") << "the station did not play";
  ASSERT_TRUE(s.wait_for("return !document.querySelector('.epg-preview-video .native-picture-cover');"));
  ASSERT_TRUE(s.wait_until_settled());
  ASSERT_EQ(e2e::size_changes(s), 0) << "the preview's picture changed its size";
  EXPECT_TRUE(e2e::no_picture_left(s, display, "epg-radio", *box, screen))
      << "the channel's picture stayed at " << box->x << "," << box->y << " " << box->width << "x" << box->height;

  ASSERT_EQ(text(s.execute("document.querySelector('.epg-preview-close')?.click(); return true;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}

// The toolkit draws a block's tooltip and WebKit replaces it only when the pointer moves: a route
// left under a still pointer must take the tooltip with it.
TEST_F(Guide, ABlocksTooltipGoesWithItsPage) {
  auto& s = e2e::session();
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  e2e::XInput input(display);
  ASSERT_TRUE(input.ok());

  ASSERT_EQ(text(s.execute(kChoose)), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.epg-preview-watch');"));
  ASSERT_TRUE(s.wait_until_settled());
  e2e::Point block;
  ASSERT_TRUE(e2e::centre_of(s, ".epg-program.now", block));
  ASSERT_EQ(text(s.execute("return document.querySelector('.epg-program.now')?.title ?? '';")).find("E2E Headlines"), 0u);

  ASSERT_TRUE(hover_until_tooltip(input, display, block)) << "no tooltip over the block";

  // Pressed without moving the pointer, as a key or an assistive tool does.
  ASSERT_EQ(text(s.execute("const b = document.querySelector('.epg-preview-watch'); b?.click(); return !!b;")), "true");
  ASSERT_TRUE(s.wait_for("return location.pathname === '/player';", 30000)) << text(s.execute("return location.href;"));
  const auto gone_by = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (e2e::tooltip_shown(display) && std::chrono::steady_clock::now() < gone_by)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(e2e::tooltip_shown(display)) << "the block's tooltip stayed over the player";

  // Tooltips still come where the pointer goes next: back on the guide, another programme's.
  s.execute("history.back(); return true;");
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.epg-program')].some((e) => e.title.includes('E2E Weather'));", 30000))
      << text(s.execute("return location.href;"));
  ASSERT_TRUE(s.wait_until_settled());
  e2e::Point next;
  ASSERT_TRUE(e2e::centre_of(s, ".epg-program.now + .epg-program", next));
  ASSERT_EQ(text(s.execute("return document.querySelector('.epg-program.now + .epg-program')?.title ?? '';")).find("E2E Weather"), 0u);
  EXPECT_TRUE(hover_until_tooltip(input, display, next)) << "no tooltip over the next programme after the player";

  // The pointer out of the way of the checks that follow.
  input.move(0, 0);
}
