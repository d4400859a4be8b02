// The guide page in the real program: an M3U playlist and an XMLTV guide on a local host; the
// programme on air is drawn under the now line, and a click plays its channel muted in the
// preview through the program's own proxy.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <string>

#include "e2e/hls_media.h"
#include "e2e/session.h"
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

std::string programme(int from, int to, const std::string& title) {
  return "<programme start=\"" + xmltv_time(from) + "\" stop=\"" + xmltv_time(to) + "\" channel=\"e2e.news\"><title>" + title +
         "</title><desc>Checked end to end.</desc><category>News</category></programme>";
}

}  // namespace

TEST(Guide, TheProgrammeOnAirPlaysInThePreview) {
  const fs::path media = e2e::Session::output_dir() / "epg-media";
  ASSERT_TRUE(e2e::make_hls_stream(media)) << "ffmpeg could not make the stream";

  testsupport::HttpServer host;
  // The program plays addresses on 127.0.0.1 directly, so the channel names the host "localhost".
  const std::string stream = "http://localhost:" + std::to_string(host.port()) + "/live/index.m3u8";
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 tvg-id=\"e2e.news\" group-title=\"News\",E2E News\n" + stream + "\n",
                                                           "audio/x-mpegurl"));
  host.route("/guide.xml", testsupport::HttpResponse::text("<?xml version=\"1.0\"?><tv><channel id=\"e2e.news\"><display-name>E2E News</display-name></channel>" +
                                                               programme(-80, -20, "E2E Earlier") + programme(-20, 40, "E2E Headlines") +
                                                               programme(40, 100, "E2E Weather") + "</tv>",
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
  EXPECT_EQ(text(s.execute("return document.querySelectorAll('.epg-now-line').length;")), "1");

  constexpr const char* kChoose =
      "const b = [...document.querySelectorAll('.epg-program')].find((e) => e.textContent.includes('E2E Headlines'));"
      "b?.click(); return !!b;";
  constexpr const char* kPlaying =
      "const v = document.querySelector('.epg-preview-panel video');"
      "return !!v && v.videoWidth === 640 && v.readyState >= 2 && v.currentTime > 1;";
  constexpr const char* kState =
      "const v = document.querySelector('.epg-preview-panel video');"
      "return v ? JSON.stringify({ t: v.currentTime, w: v.videoWidth, rs: v.readyState, paused: v.paused, seeking: v.seeking,"
      " buffered: [...Array(v.buffered.length).keys()].map((i) => [v.buffered.start(i), v.buffered.end(i)]),"
      " e: v.error && v.error.code }) : 'no video';";
  const std::size_t fresh_before = e2e::Session::console_count("fresh element");
  ASSERT_EQ(text(s.execute(kChoose)), "true");
  bool playing = s.wait_for(kPlaying, 45000);
  if (!playing) {
    // On a very busy machine the web engine now and then never ends the seek hls.js makes over
    // the small gap before the first buffered frame (seeking, readyState 1, the position
    // buffered); the page then starts the stream again on a fresh element, twice at most. Should
    // the picture still stay on its first frame, a user closes the preview and chooses the
    // programme again; so does the test, and says so.
    std::cout << "the first picture stalled (" << text(s.execute(kState)) << "); the programme is chosen again\n";
    (void)s.execute("document.querySelector('.epg-preview-close')?.click(); return true;");
    ASSERT_TRUE(s.wait_for("return !document.querySelector('.epg-preview-panel');"));
    ASSERT_EQ(text(s.execute(kChoose)), "true");
    playing = s.wait_for(kPlaying, 45000);
  }
  ASSERT_TRUE(playing) << text(s.execute(kState)) << "\npage console:\n" << e2e::Session::console_lines();
  if (e2e::Session::console_count("fresh element") > fresh_before) {
    std::cout << "the page started the preview again on a fresh element after a stuck seek\n";
  }
  EXPECT_EQ(text(s.execute("return document.querySelector('.epg-preview-panel video').muted;")), "true");
  EXPECT_EQ(text(s.execute("return document.querySelector('.epg-preview-live')?.textContent ?? '';")), "LIVE");
  // The stream reached the page through the proxy, which sends no page origin along.
  for (const auto& r : host.requests()) {
    if (r.path.rfind("/live/", 0) == 0) {
      EXPECT_EQ(r.header("origin"), "") << r.target;
    }
  }

  const fs::path shot = e2e::Session::output_dir() / "epg-preview.png";
  ASSERT_TRUE(s.screenshot(shot));
  std::cout << "screenshot: " << shot.string() << "\n";
}
