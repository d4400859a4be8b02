// The Live TV page in the real program: an M3U playlist on a local host lists a channel whose HLS
// stream (made by ffmpeg, served without CORS headers) plays in the page's video element through
// the program's own proxy.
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

constexpr const char* kClickCard = R"JS(
  const [name] = arguments;
  const card = [...document.querySelectorAll('.livetv-ch-card')].find((c) => c.querySelector('.livetv-ch-name')?.textContent === name);
  if (!card) return false;
  card.click();
  return true;
)JS";

// What the host was asked for, in order (a failed start shows how far the page got).
std::string requested(const testsupport::HttpServer& host) {
  std::string out;
  for (const auto& r : host.requests()) out += r.target + " ";
  return out;
}

}  // namespace

TEST(LiveTv, AChannelPlaysInThePageThroughTheProgramProxy) {
  const fs::path media = e2e::Session::output_dir() / "livetv-media";
  ASSERT_TRUE(e2e::make_hls_stream(media)) << "ffmpeg could not make the stream";

  testsupport::HttpServer host;
  // The program takes addresses on 127.0.0.1 for its own and plays them directly, so the channel
  // names the same loopback host as "localhost".
  const std::string stream = "http://localhost:" + std::to_string(host.port()) + "/live/index.m3u8";
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 tvg-id=\"e2e.news\" group-title=\"|US| News\",E2E News\n" +
                                                               stream + "\n#EXTINF:-1 group-title=\"Sports\",E2E Sports\nhttp://127.0.0.1:9/sports.ts\n",
                                                           "audio/x-mpegurl"));
  e2e::serve_stream_files(host, "/live/*", media);

  auto& s = e2e::session();
  ASSERT_EQ(e2e::use_only_m3u_playlist(s, "E2E Live", host.url("/list.m3u")), "");

  // A fresh page at the root (a start without playlists may have left it on the sign-in page).
  s.execute("window.__oldLivePage = true; setTimeout(() => location.assign('/'), 0); return true;");
  ASSERT_TRUE(s.wait_for("return !window.__oldLivePage && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 60000))
      << "no layout: " << text(s.execute("return location.href;"));
  ASSERT_EQ(text(s.execute("const n = document.querySelector('.nav-item[data-label=\"Live TV\"]'); n?.click(); return !!n;")), "true");
  ASSERT_TRUE(s.wait_for("return document.querySelectorAll('.livetv-ch-card').length === 2;", 60000))
      << text(s.execute("return document.querySelector('.livetv-grid-panel')?.textContent ?? location.href;"));
  EXPECT_EQ(text(s.execute("return [...document.querySelectorAll('.livetv-cat-item .truncate')].map((e) => e.textContent).join('|');")),
            "Favorites|All Channels||US| News|Sports");

  const std::size_t fresh_before = e2e::Session::console_count("fresh element");
  ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value("E2E News")})), "true");
  EXPECT_TRUE(s.wait_for("return document.querySelector('.livetv-root')?.className === 'livetv-root panels-collapsed';"));
  // The picture arrives through the proxy.
  constexpr const char* kPicture =
      "const v = document.querySelector('video.livetv-video');"
      "return !!v && v.videoWidth === 640 && v.readyState >= 2;";
  constexpr const char* kPictureOrFailure =
      "const v = document.querySelector('video.livetv-video');"
      "return (!!v && v.videoWidth === 640 && v.readyState >= 2) || !!document.querySelector('.livetv-stream-error');";
  constexpr const char* kState =
      "const v = document.querySelector('video.livetv-video');"
      "const b = v ? [...Array(v.buffered.length).keys()].map((i) => [v.buffered.start(i), v.buffered.end(i)]) : [];"
      "return v ? JSON.stringify({ t: v.currentTime, w: v.videoWidth, rs: v.readyState, ns: v.networkState,"
      " paused: v.paused, seeking: v.seeking, src: v.currentSrc, buffered: b, e: v.error && v.error.code,"
      " shown: document.querySelector('.livetv-player-panel, .livetv-root')?.innerText?.slice(0, 200) }) : 'no video';";
  // What a failed start leaves to read: the element, what the host was asked for, the console.
  const auto why = [&] {
    return text(s.execute(kState)) + "\nthe stream's host was asked for: " + requested(host) + "\npage console:\n" +
           e2e::Session::console_lines();
  };
  if (!s.wait_for(kPictureOrFailure, 45000)) {
    // The web engine now and then never ends the seek hls.js makes over the small gap before the
    // first buffered frame; the page then starts the stream again on a fresh element (see the
    // guide's test). Should the picture still stay on its first frame, a user changes the channel
    // and comes back; so does the test, once, and says so.
    std::cout << "the first picture stalled (" << text(s.execute(kState)) << "); the channel is chosen again\n";
    ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value("E2E Sports")})), "true");
    ASSERT_TRUE(s.wait_for("return document.querySelector('.livetv-topbar-name')?.textContent === 'E2E Sports';"));
    ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value("E2E News")})), "true");
  }
  ASSERT_TRUE(s.wait_for(kPictureOrFailure, 90000)) << why();
  if (text(s.execute("return !!document.querySelector('.livetv-stream-error');")) == "true") {
    // On a very busy machine the web engine now and then refuses a piece of the stream's media
    // (hls.js gives up with bufferAppendError) and the page shows "Channel unavailable" with
    // Retry, as it should. A user presses Retry; so does the test, once, and says so.
    std::cout << "the channel failed to start; Retry is pressed. page console:\n" << e2e::Session::console_lines();
    ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-stream-error .player-stream-error-retry'); b?.click(); return !!b;")),
              "true");
  }
  ASSERT_TRUE(s.wait_for(kPicture, 90000)) << why();
  if (e2e::Session::console_count("fresh element") > fresh_before) {
    std::cout << "the page started the channel again on a fresh element after a stuck seek\n";
  }
  // The stream starts muted and is made audible once it plays; a web view that allows only silent
  // autoplay pauses it there, because that moment follows no click.
  const bool playing = s.wait_for("const v = document.querySelector('video.livetv-video');"
                                  "return v.currentTime > 1.5 && !v.paused;",
                                  20000);
  const std::string refused =
      playing ? "" : text(s.execute_async("const done = arguments[arguments.length - 1];"
                                          "document.querySelector('video.livetv-video').play().then(() => done(''), (e) => done(e.name));"));

  // Every request reached the host through the proxy: none came from the page, which would carry
  // its origin.
  bool segment = false;
  for (const auto& r : host.requests()) {
    if (r.path.rfind("/live/seg", 0) == 0) segment = true;
    EXPECT_EQ(r.header("origin"), "") << r.target;
  }
  EXPECT_TRUE(segment);

  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-stats-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(s.wait_for("return document.querySelector('.ts-val[data-stat=\"resolution\"]')?.textContent === '640×360';"));
  EXPECT_TRUE(s.wait_until_settled());
  const fs::path shot = e2e::Session::output_dir() / "livetv-playing.png";
  ASSERT_TRUE(s.screenshot(shot));
  std::cout << "screenshot: " << shot.string() << "\n";

  // The shell allows autoplay with sound; a refusal here ("NotAllowedError") means it no longer does.
  EXPECT_TRUE(playing) << refused;
}
