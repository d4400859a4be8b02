// The Live TV page in the real program: an M3U playlist on a local host lists a channel whose HLS
// stream (made by ffmpeg) plays on a native player under the page, at the picture's place, with
// the page's bars and controls drawn above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/m3u_playlist.h"
#include "e2e/native_picture.h"
#include "e2e/session.h"
#include "e2e/x_input.h"
#include "e2e/x_window.h"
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

// Makes the playlist the only one and opens Live TV on a fresh page, with its channel cards shown.
void open_live_tv(e2e::Session& s, const std::string& playlist_url, int cards) {
  ASSERT_EQ(e2e::use_only_m3u_playlist(s, "E2E Live", playlist_url), "");
  // A fresh page at the root (a start without playlists may have left it on the sign-in page).
  s.execute("window.__oldLivePage = true; setTimeout(() => location.assign('/'), 0); return true;");
  ASSERT_TRUE(s.wait_for("return !window.__oldLivePage && !!document.querySelector('.sidebar') && !document.querySelector('.splash-overlay');", 60000))
      << "no layout: " << text(s.execute("return location.href;"));
  ASSERT_EQ(text(s.execute("const n = document.querySelector('.nav-item[data-label=\"Live TV\"]'); n?.click(); return !!n;")), "true");
  ASSERT_TRUE(s.wait_for("return document.querySelectorAll('.livetv-ch-card').length === " + std::to_string(cards) + ";", 60000))
      << text(s.execute("return document.querySelector('.livetv-grid-panel')?.textContent ?? location.href;"));
}

// Lists one channel, the host's stream at path, opens Live TV and starts it: box is its picture's.
void start_only_channel(e2e::Session& s, testsupport::HttpServer& host, const std::string& name, const std::string& path,
                        std::optional<e2e::PictureBox>& box) {
  const std::string stream = "http://localhost:" + std::to_string(host.port()) + path;
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"News\"," + name + "\n" + stream + "\n",
                                                           "audio/x-mpegurl"));
  ASSERT_NO_FATAL_FAILURE(open_live_tv(s, host.url("/list.m3u"), 1));
  ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value(name)})), "true");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.livetv-video')?.getAttribute('data-player-id');"));
  box = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(box.has_value());
}

// Makes a 640x360 stream of the given length, serves it as the only channel's and waits until it
// plays in Live TV: box is its picture's.
void play_only_channel(e2e::Session& s, testsupport::HttpServer& host, const std::string& name, const std::string& folder,
                       int seconds, std::optional<e2e::PictureBox>& box) {
  const fs::path media = e2e::Session::output_dir() / (folder + "-media");
  ASSERT_TRUE(e2e::make_hls_stream(media, "640x360", seconds)) << "ffmpeg could not make the stream";
  e2e::serve_stream_files(host, "/" + folder + "/*", media);
  ASSERT_NO_FATAL_FAILURE(start_only_channel(s, host, name, "/" + folder + "/index.m3u8", box));
  const std::string stuck = e2e::await_progress(s, box->player_id);
  ASSERT_EQ(stuck, "") << "the channel did not play: " << stuck;
}

// Whether the program answers the player's length as not finite (null), as it does for a live stream.
bool has_no_length(e2e::Session& s, const std::string& player_id) {
  const auto p = s.invoke("player_get_properties", R"({"playerId":)" + json::to_string(json::Value(player_id)) + "}");
  const json::Value* d = p.ok && p.value.is_object() ? p.value.find("duration") : nullptr;
  return d && d->is_null();
}

}  // namespace

TEST(LiveTv, AChannelPlaysInThePageThroughTheProgramProxy) {
  const fs::path media = e2e::Session::output_dir() / "livetv-media";
  ASSERT_TRUE(e2e::make_hls_stream(media)) << "ffmpeg could not make the stream";

  testsupport::HttpServer host;
  // The program takes addresses on 127.0.0.1 for its own and plays them directly, so the channel
  // names the same loopback host as "localhost".
  const std::string stream = "http://localhost:" + std::to_string(host.port()) + "/live/index.m3u8";
  // A hostile provider's channel: libmpv's generated source would write this file.
  const fs::path written = e2e::Session::output_dir() / "livetv-hostile-written";
  fs::remove(written);
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 tvg-id=\"e2e.news\" group-title=\"|US| News\",E2E News\n" +
                                                               stream + "\n#EXTINF:-1 group-title=\"Sports\",E2E Sports\nhttp://127.0.0.1:9/sports.ts\n"
                                                               "#EXTINF:-1 group-title=\"Sports\",E2E Hostile\n"
                                                               "av://lavfi:testsrc=d=0.2,metadata=mode=print:file=" + written.string() + "\n",
                                                           "audio/x-mpegurl"));
  e2e::serve_stream_files(host, "/live/*", media);

  auto& s = e2e::session();
  ASSERT_NO_FATAL_FAILURE(open_live_tv(s, host.url("/list.m3u"), 3));
  EXPECT_EQ(text(s.execute("return [...document.querySelectorAll('.livetv-cat-item .truncate')].map((e) => e.textContent).join('|');")),
            "Favorites|All Channels||US| News|Sports");

  ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value("E2E News")})), "true");
  EXPECT_TRUE(s.wait_for("return document.querySelector('.livetv-root')?.className === 'livetv-root panels-collapsed';"));
  // What a failed start leaves to read: the page, what the host was asked for, the console.
  const auto why = [&] {
    return text(s.execute("return document.querySelector('.livetv-player-panel')?.innerText?.slice(0, 200) ?? location.href;")) +
           "\nthe stream's host was asked for: " + requested(host) + "\npage console:\n" + e2e::Session::console_lines();
  };
  std::optional<e2e::PictureBox> box;
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.livetv-video')?.getAttribute('data-player-id');")) << why();
  // The first picture comes, or the check fails: no second try hides a start that never plays.
  box = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(box.has_value()) << why();
  const std::string stuck = e2e::await_progress(s, box->player_id);
  ASSERT_EQ(stuck, "") << "the channel did not play: " << stuck << "\n" << why();
  EXPECT_EQ(text(s.execute("return !!document.querySelector('.livetv-stream-error');")), "false");
  EXPECT_EQ(text(s.execute("return document.querySelector('.livetv-live-badge, .livetv-time')?.textContent ?? '';")).empty(), false);

  // The stream came from the host itself (the player asks for it; no page origin goes along).
  bool segment = false;
  for (const auto& r : host.requests()) {
    if (r.path.rfind("/live/seg", 0) == 0) segment = true;
    EXPECT_EQ(r.header("origin"), "") << r.target;
  }
  EXPECT_TRUE(segment);

  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-stats-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(s.wait_for("return document.querySelector('.ts-val[data-stat=\"resolution\"]')?.textContent === '640×360';"))
      << text(s.execute("return document.querySelector('.livetv-tech-stats-panel')?.innerText ?? 'no panel';"));

  // The picture on the screen, inside the element's box, under the page's bars. The layout has
  // settled by now (the columns folded): the box is read again.
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  box = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(box.has_value());
  std::optional<e2e::Screen> screen;
  EXPECT_TRUE(e2e::picture_on_screen(display, "livetv-playing-screen", *box, screen))
      << "no picture at " << box->x << "," << box->y << " " << box->width << "x" << box->height;

  // Closing the player ends it: the program has no player under that id any more.
  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(s.wait_for("return !document.querySelector('.livetv-video');"));
  EXPECT_TRUE(e2e::player_gone(s, box->player_id)) << "the player outlived its page";

  // The hostile channel is a channel that cannot be played, and writes nothing.
  ASSERT_TRUE(s.wait_for("return [...document.querySelectorAll('.livetv-ch-name')].some((n) => n.textContent === 'E2E Hostile');"));
  ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value("E2E Hostile")})), "true");
  EXPECT_TRUE(s.wait_for("return document.querySelector('.livetv-stream-error')?.innerText?.includes('Channel unavailable') ?? false;"))
      << why();
  EXPECT_FALSE(fs::exists(written)) << "the provider's address wrote a file";
}

// Starts the host's stream at path as the only channel and waits for it to play for two seconds:
// libmpv has read more than a segment's worth, and the page has asked since. Then the channel is
// LIVE: no length, no times, however long the span libmpv has read so far.
void expect_live(e2e::Session& s, testsupport::HttpServer& host, const std::string& name, const std::string& path) {
  std::optional<e2e::PictureBox> box;
  ASSERT_NO_FATAL_FAILURE(start_only_channel(s, host, name, path, box));
  const std::string stuck = e2e::await_progress(s, box->player_id, 30000, 2.0);
  ASSERT_EQ(stuck, "") << "the channel did not play: " << stuck << "\nthe host was asked for: " << requested(host);

  EXPECT_TRUE(has_no_length(s, box->player_id));
  EXPECT_TRUE(s.wait_for("return document.querySelector('.livetv-live-badge')?.textContent === 'LIVE' && !document.querySelector('.livetv-time');", 5000))
      << text(s.execute("return document.querySelector('.livetv-player-panel')?.innerText?.slice(0, 200);"));

  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}

// A live playlist: a window without an end.
TEST(LiveTv, AChannelWithoutAnEndShowsLive) {
  const fs::path media = e2e::Session::output_dir() / "livetv-endless-media";
  ASSERT_TRUE(e2e::make_hls_stream(media, "320x180", 40)) << "ffmpeg could not make the stream";
  testsupport::HttpServer host;
  e2e::serve_live_stream(host, "/onair/*", media);
  expect_live(e2e::session(), host, "E2E On Air", "/onair/index.m3u8");
}

// A transport stream as a channel sends it: no length, at its own pace, no end in sight.
TEST(LiveTv, AnEndlessTransportStreamShowsLive) {
  const fs::path media = e2e::Session::output_dir() / "livetv-endless-ts-media";
  ASSERT_TRUE(e2e::make_hls_stream(media, "320x180", 40)) << "ffmpeg could not make the stream";
  // The made segments joined: one transport stream of forty seconds.
  auto bytes = std::make_shared<std::string>();
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "seg%03d.ts", i);
    std::ifstream in(media / name, std::ios::binary);
    if (!in) break;
    bytes->append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  ASSERT_GT(bytes->size(), 100000u);
  testsupport::HttpServer host;
  host.route("/channel.ts", [bytes](const testsupport::HttpRequest&) {
    testsupport::HttpResponse r;
    r.headers = {{"Content-Type", "video/mp2t"}};
    // Three seconds' worth at once, then a tenth of a second's every tenth of a second.
    const std::size_t tenth = bytes->size() / 400;
    r.stream = [bytes, tenth, sent = std::size_t(0)](std::string& next) mutable {
      if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const std::size_t n = std::min(sent == 0 ? 30 * tenth : tenth, bytes->size() - sent);
      next.assign(*bytes, sent, n);
      sent += n;
      return sent < bytes->size();
    };
    return r;
  });
  expect_live(e2e::session(), host, "E2E Endless", "/channel.ts");
}

// Channel changes made faster than the program answers them: every load of a burst is sent at once,
// and the player ends on the last one, whatever order the program's workers happen to pick them in.
TEST(LiveTv, QuickChannelChangesEndOnTheLastChoice) {
  testsupport::HttpServer host;
  // Each channel has its own picture size, so the picture played tells the channel.
  const std::pair<const char*, const char*> channels[] = {{"wide", "320x180"}, {"middle", "256x144"}, {"small", "192x108"}};
  std::vector<std::string> urls;
  for (auto [name, size] : channels) {
    const fs::path media = e2e::Session::output_dir() / (std::string("burst-") + name);
    ASSERT_TRUE(e2e::make_hls_stream(media, size, 10)) << "ffmpeg could not make " << name;
    e2e::serve_stream_files(host, std::string("/") + name + "/*", media);
    urls.push_back("http://localhost:" + std::to_string(host.port()) + "/" + name + "/index.m3u8");
  }

  auto& s = e2e::session();
  const std::string id = "e2e-burst";
  const std::string id_json = json::to_string(json::Value(id));
  ASSERT_TRUE(s.invoke("mpv_create", R"({"playerId":)" + id_json + R"(,"x":0,"y":0,"width":160,"height":90,"live":true})").ok);
  constexpr const char* kBurst = R"JS(
    const [playerId, urls, done] = arguments;
    const inv = (cmd, args) => window.__MORV__.invoke(cmd, args);
    Promise.all(urls.map((url) => inv('mpv_load_url', { playerId, url }).then(() => 'ok', (e) => String(e))))
      .then((answers) => done(answers.filter((a) => a !== 'ok').join(' ')));
  )JS";
  for (std::size_t last = 0; last < urls.size(); ++last) {
    SCOPED_TRACE("the burst ends on " + std::string(channels[last].first));
    // Twenty changes among the other two channels, then the chosen one.
    json::Array burst;
    for (int i = 0; i < 20; ++i) burst.push_back(json::Value(urls[(last + 1 + i % 2) % urls.size()]));
    burst.push_back(json::Value(urls[last]));
    ASSERT_EQ(text(s.execute_async(kBurst, json::Array{json::Value(id), json::Value(std::move(burst))})), "");
    const std::string stuck = e2e::await_progress(s, id, 30000, 2.0);
    ASSERT_EQ(stuck, "") << "nothing played after the burst: " << stuck;
    const auto stats = s.invoke("player_get_tech_stats", R"({"playerId":)" + id_json + "}");
    ASSERT_TRUE(stats.ok && stats.value.is_object() && stats.value.find("width"));
    const std::string size = std::string(channels[last].second);
    EXPECT_EQ(std::to_string(static_cast<int>(stats.value.find("width")->as_number())), size.substr(0, size.find('x')))
        << "another channel plays; the host was asked for: " << requested(host);
  }
  EXPECT_TRUE(s.invoke("mpv_destroy", R"({"playerId":)" + id_json + "}").ok);
}

namespace {

// The screen at the navigation rail's place (left of the picture's box), frame by frame, from the
// click on the full-screen button until it has shown the picture there for 10 frames or 10 s went
// by. The grab takes in a strip of the moving picture beside the rail, so a grab that differs from
// the one before is the next frame. Each frame is '.' the page as it was (the rail over the page's
// dark background), 'A' the picture there with nothing over it, 'r' the full-screen picture under
// the rail (or another part of the page) still drawn, or 'p' neither rail nor picture there.
std::string full_screen_frames(e2e::XWindow& window) {
  // Inside the rail's pill on either side of its icons, and at the window's left edge beside it;
  // rows below the glow of the rail's chosen item, clear of the picture's black bars at full screen.
  const int xs[] = {3, 13, 18, 56}, ys[] = {320, 380, 440, 500, 560};
  std::string frames;
  std::size_t last = 0;
  int same = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (int grabs = 0; !(same >= 10 && frames.back() == 'A') && grabs < 20000 && std::chrono::steady_clock::now() < deadline; ++grabs) {
    const auto part = window.grab(0, ys[0], 400, ys[4] - ys[0] + 1);
    if (!part) return frames + "?";
    const auto& rgb = part->pixels.rgb;
    const std::size_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size()));
    if (!frames.empty() && hash == last) continue;
    last = hash;
    int bright = 0, tinted = 0, dark = 0;
    for (int x : xs) {
      for (int y : ys) {
        const e2e::Screen::Px p = part->at(x, y);
        const int top = std::max({p.r, p.g, p.b});
        if (top > 100) ++bright;        // the test picture's bars are far brighter
        else if (top > 25) ++tinted;    // the rail's dark glass over the picture
        else if (top < 8) ++dark;       // nothing drawn there at all
      }
    }
    const int points = 4 * 5;
    const char c = bright == points ? 'A' : bright > 0 || tinted > 0 ? 'r' : dark == points ? 'p' : '.';
    same = !frames.empty() && frames.back() == c ? same + 1 : 1;
    frames += c;
  }
  return frames;
}

}  // namespace

namespace {

// Where a click lands on Live TV's full-screen button: only once the page has settled (the columns
// folded away) and the button itself is what lies at its middle. False when it stays covered.
bool full_screen_button(e2e::Session& s, e2e::Point& at) {
  s.wait_until_settled();
  return s.wait_for("const b = document.querySelector('.livetv-ctrl-btn[title=\"Fullscreen\"]');"
                    "const r = b?.getBoundingClientRect();"
                    "return !!r && b.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));",
                    10000) &&
         e2e::centre_of(s, ".livetv-ctrl-btn[title=\"Fullscreen\"]", at);
}

}  // namespace

// Full screen keeps the picture: the page's see-through elements show it, with no backdrop of the
// web engine's painted over it, and none of the rest of the page drawn over it either.
TEST(LiveTv, FullScreenShowsThePicture) {
  testsupport::HttpServer host;
  auto& s = e2e::session();
  std::optional<e2e::PictureBox> box;
  ASSERT_NO_FATAL_FAILURE(play_only_channel(s, host, "E2E Full", "livetv-full", 30, box));

  // The engine grants full screen to a user's click only.
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  e2e::XInput input(display);
  ASSERT_TRUE(input.ok());
  e2e::Point button;
  ASSERT_TRUE(full_screen_button(s, button)) << "the full-screen button is covered";
  // What became of the click, told if full screen does not come.
  s.execute("window.__fullScreenClicks = 0; window.__fullScreenError = ''; window.__fullScreenSeen = [];"
            "const seen = (what) => window.__fullScreenSeen.push(`${what} at ${Math.round(performance.now())}`);"
            "document.querySelector('.livetv-ctrl-btn[title=\"Fullscreen\"]')"
            "  .addEventListener('click', () => { window.__fullScreenClicks += 1;"
            "    seen(`click (${document.visibilityState}, active ${navigator.userActivation?.isActive}, focus ${document.hasFocus()})`); });"
            "document.addEventListener('visibilitychange', () => seen(document.visibilityState));"
            "document.addEventListener('fullscreenchange', () => seen('fullscreenchange'));"
            "document.addEventListener('fullscreenerror', (e) => { window.__fullScreenError = String(e.target?.className); seen('fullscreenerror'); });"
            "return true;");
  input.move(button.x, button.y);
  e2e::XWindow window(display);
  ASSERT_TRUE(window.ok());
  input.click(1);
  // The rail's place, followed frame by frame as the element goes full screen (see
  // full_screen_frames): the rail must go and leave the picture there.
  const std::string frames = full_screen_frames(window);
  ASSERT_TRUE(s.wait_for("return !!document.fullscreenElement;", 10000))
      << "full screen was not entered: " << text(s.execute("return `clicks ${window.__fullScreenClicks}, error on "
                                                           "'${window.__fullScreenError}', seen: ${window.__fullScreenSeen.join('; ')}, "
                                                           "now ${Math.round(performance.now())} ${document.visibilityState}`;"))
      << ", button at " << button.x << "," << button.y << ", frames " << frames;
  s.wait_until_settled();
  EXPECT_TRUE(frames.size() >= 10 && frames.substr(frames.size() - 10) == std::string(10, 'A'))
      << "the rail stayed over the full-screen picture: " << frames;
  // The picture reaches its full-screen box in the frame of the page that hides the rail, with at
  // most one frame between the two changes.
  const auto apart = std::count_if(frames.begin(), frames.end(), [](char c) { return c == 'r' || c == 'p'; });
  EXPECT_LE(apart, 1) << "page and picture went full screen apart in " << apart << " frames: " << frames;
  box = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(box.has_value());
  std::optional<e2e::Screen> screen;
  EXPECT_TRUE(e2e::picture_on_screen(display, "livetv-fullscreen-screen", *box, screen))
      << "no picture in full screen at " << box->x << "," << box->y << " " << box->width << "x" << box->height;

  s.execute("document.exitFullscreen().catch(() => {}); return true;");
  EXPECT_TRUE(s.wait_for("return !document.fullscreenElement;", 10000));
  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}

// A person holds the button down for a moment, and whatever the program tells the page meanwhile
// must not cost the click its right to go full screen: every such click enters it.
TEST(LiveTv, FullScreenComesOnEveryClickHeldAsAPersonHoldsIt) {
  testsupport::HttpServer host;
  auto& s = e2e::session();
  std::optional<e2e::PictureBox> box;
  ASSERT_NO_FATAL_FAILURE(play_only_channel(s, host, "E2E Held", "livetv-held", 60, box));
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  e2e::XInput input(display);
  ASSERT_TRUE(input.ok());
  s.execute("window.__fullScreenRefused = [];"
            "document.addEventListener('fullscreenerror', () => window.__fullScreenRefused.push(performance.now()));"
            "return true;");
  for (int round = 1; round <= 6; ++round) {
    e2e::Point button;
    ASSERT_TRUE(full_screen_button(s, button)) << "the full-screen button is covered in round " << round;
    input.move(button.x, button.y);
    input.click(1, 400);
    ASSERT_TRUE(s.wait_for("return !!document.fullscreenElement || window.__fullScreenRefused.length > 0;", 10000))
        << "round " << round << ": neither full screen nor a refusal";
    ASSERT_EQ(text(s.execute("return window.__fullScreenRefused.length;")), "0")
        << "round " << round << ": the engine refused full screen to a held click";
    s.execute("document.exitFullscreen().catch(() => {}); return true;");
    ASSERT_TRUE(s.wait_for("return !document.fullscreenElement;", 10000)) << "round " << round;
  }
  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}

namespace {

// An opaque mark of the page at the picture box's lower right corner, above the picture: where
// a grab shows it tells which layout of the page the grab holds.
constexpr const char* kCornerMark = R"JS(
  const panel = document.querySelector('.livetv-player-panel');
  if (!panel) return false;
  const m = document.createElement('div');
  m.id = 'e2e-corner-mark';
  m.style.cssText = 'position:absolute;right:0;bottom:0;width:24px;height:24px;background:rgb(255,0,255);' +
                    'z-index:2147483647;pointer-events:none';
  panel.appendChild(m);
  return true;
)JS";

bool is_mark(e2e::Screen::Px p) { return p.r > 200 && p.g < 60 && p.b > 200; }

// The picture reaches into the part of the wide box beyond the narrow one: nearly all points
// across that band, at the middle third of the height (clear of the bars at the top and bottom),
// are lit. The test picture's bars, line and squares are all far brighter there than the page's
// dark background or the screen beyond a window not yet grown. (Its colours vary too little
// there to tell it by them: the two bars at its right edge alone show for many frames.)
bool picture_beyond(const e2e::ScreenPart& part, const e2e::PictureBox& narrow, const e2e::PictureBox& wide) {
  const int left = narrow.x + narrow.width + 4, right = wide.x + wide.width - 32;
  int lit = 0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 5; ++j) {
      const int x = left + (right - left) * i / 3, y = wide.y + wide.height / 3 + wide.height * j / 15;
      if (!part.contains(x, y)) return false;
      const e2e::Screen::Px p = part.at(x, y);
      if (p.r + p.g + p.b > 250) ++lit;
    }
  }
  return lit >= 16;
}

}  // namespace

// A window resize moves the picture together with the page: the frame on the screen that first
// shows the page laid out for the new size (its mark at the picture box's new corner) shows the
// picture in its new box too, with at most one frame between the two changes. A frame of the page
// laid out before the resize (its position text changes every second) may still be on its way as
// the new box comes: the picture must not move with that one.
TEST(LiveTv, APictureFollowsAWindowResizeWithThePage) {
  testsupport::HttpServer host;
  auto& s = e2e::session();
  std::optional<e2e::PictureBox> box;
  ASSERT_NO_FATAL_FAILURE(play_only_channel(s, host, "E2E Resize", "livetv-resize", 60, box));

  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  e2e::XWindow window(display);
  ASSERT_TRUE(window.ok()) << "no window of the program on " << display;
  int full_w = 0, full_h = 0;
  ASSERT_TRUE(window.size(full_w, full_h));
  ASSERT_EQ(text(s.execute(kCornerMark)), "true");
  s.wait_until_settled();
  const std::optional<e2e::PictureBox> wide = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(wide.has_value());

  // Narrower and lower first, until page and picture stand still there.
  const int narrow_w = full_w - 280, narrow_h = full_h - 160;
  window.resize(narrow_w, narrow_h);
  ASSERT_TRUE(s.wait_for("return innerWidth === " + std::to_string(narrow_w) + " && innerHeight === " + std::to_string(narrow_h) + ";", 20000));
  s.wait_until_settled();
  const std::optional<e2e::PictureBox> narrow = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(narrow.has_value());
  ASSERT_LT(narrow->x + narrow->width + 40, wide->x + wide->width) << "the picture's box did not narrow with the window";
  std::optional<e2e::Screen> shot;
  ASSERT_TRUE(e2e::picture_on_screen(display, "livetv-resize-narrow", *narrow, shot));

  // Back to the full size. The band beyond the narrow box, with the mark and a strip of the
  // narrow picture, is followed frame by frame: the window is painted whole at each frame, so a
  // grab that differs from the one before is the next frame on the screen, and one that does not
  // is the same frame again. Each frame is '.' old page and picture, 'A' both new, 'p' the new page
  // around the picture's old box, or 'v' the picture in its new box under the old page.
  window.resize(full_w, full_h);
  const int mark_x = wide->x + wide->width - 12, mark_y = wide->y + wide->height - 12;
  const int left = narrow->x + narrow->width - 48, top = wide->y + wide->height / 3;
  std::string frames;
  std::size_t last = 0;
  int agreed = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int grabs = 0; agreed < 10 && grabs < 20000 && std::chrono::steady_clock::now() < deadline; ++grabs) {
    const auto part = window.grab(left, top, wide->x + wide->width - left, wide->y + wide->height - top);
    ASSERT_TRUE(part.has_value());
    const auto& rgb = part->pixels.rgb;
    const std::size_t hash = std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size()));
    if (!frames.empty() && hash == last) continue;
    last = hash;
    const bool page = part->contains(mark_x, mark_y) && is_mark(part->at(mark_x, mark_y));
    const bool picture = picture_beyond(*part, *narrow, *wide);
    frames += page ? (picture ? 'A' : 'p') : (picture ? 'v' : '.');
    agreed = page && picture ? agreed + 1 : 0;
  }
  EXPECT_EQ(agreed, 10) << "page and picture never agreed at the new size: " << frames;
  const auto apart = std::count_if(frames.begin(), frames.end(), [](char c) { return c == 'p' || c == 'v'; });
  EXPECT_LE(apart, 1) << "page and picture showed apart in " << apart << " frames: " << frames;

  s.execute("document.getElementById('e2e-corner-mark')?.remove(); return true;");
  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}

// Every time the reconnect badge comes or goes, as the page's own observer sees it (a WebDriver
// poll could miss a short gap): "+" shown, "-" gone.
constexpr const char* kWatchReconnectBadge = R"JS(
  const root = document.querySelector('.livetv-root');
  if (!root) return false;
  const w = { on: false, changes: '' };
  window.__badgeWatch = w;
  new MutationObserver(() => {
    const on = !!root.querySelector('.livetv-reconnect-badge');
    if (on !== w.on) w.changes += on ? '+' : '-';
    w.on = on;
  }).observe(root, { childList: true, subtree: true });
  return true;
)JS";

// A provider's outage while its channel plays: the page says "Reconnecting…" soon after the
// stop and until the picture moves again, with no gap through the waits between tries; and
// however long the provider was down, the channel plays again soon after it is back.
TEST(LiveTv, AChannelComesBackSoonAfterAProviderOutage) {
  using std::chrono::steady_clock;
  const auto seconds_since = [](steady_clock::time_point t) { return std::chrono::duration<double>(steady_clock::now() - t).count(); };
  const fs::path media = e2e::Session::output_dir() / "livetv-outage-media";
  ASSERT_TRUE(e2e::make_hls_stream(media, "320x180", 300)) << "ffmpeg could not make the stream";
  testsupport::HttpServer host;
  auto outage = std::make_shared<e2e::Outage>();
  e2e::serve_live_stream(host, "/outage/*", media, 3, outage);
  auto& s = e2e::session();
  std::optional<e2e::PictureBox> box;
  ASSERT_NO_FATAL_FAILURE(start_only_channel(s, host, "E2E Outage", "/outage/index.m3u8", box));
  ASSERT_EQ(e2e::await_progress(s, box->player_id, 30000, 2.0), "") << "the channel did not play\nthe host was asked for: " << requested(host);
  const auto panel = [&] { return text(s.execute("return document.querySelector('.livetv-player-panel')?.innerText?.slice(0, 200);")); };
  const auto badge_changes = [&] { return text(s.execute("return window.__badgeWatch.changes;")); };

  ASSERT_EQ(text(s.execute(kWatchReconnectBadge)), "true");
  outage->set_down(true);
  const auto stopped = steady_clock::now();
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.livetv-reconnect-badge');", 30000)) << panel();
  std::cout << "Reconnecting… shown " << seconds_since(stopped) << " s after the provider stopped\n";

  // Down through tries enough that waits without a cap would have grown to 48 s (3, 6, 12, 24, 48):
  // a try is one refused playlist request, and tries are seconds apart.
  constexpr auto kSameTry = std::chrono::milliseconds(2000);
  const int before = outage->refused_tries(kSameTry);
  const auto give_up = steady_clock::now() + std::chrono::minutes(3);
  while (outage->refused_tries(kSameTry) - before < 5 && steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_GE(outage->refused_tries(kSameTry) - before, 5) << "the page stopped trying: " << requested(host);
  // The last try has failed (libmpv gave the address up), so the page's next step is a wait.
  const std::string player = R"({"playerId":)" + json::to_string(json::Value(box->player_id)) + "}";
  bool gave_up = false;
  for (int i = 0; i < 300 && !gave_up; ++i) {
    const auto p = s.invoke("player_get_properties", player);
    const json::Value* idle = p.ok && p.value.is_object() ? p.value.find("idle") : nullptr;
    gave_up = idle && idle->is_bool() && idle->as_bool();
    if (!gave_up) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(gave_up) << "the last try never ended";
  EXPECT_EQ(badge_changes(), "+") << "the badge went away while the provider was down (" << seconds_since(stopped) << " s)";

  outage->set_down(false);
  const auto back = steady_clock::now();
  // At most the longest wait (15 s), a try and a second of play, with room for a busy machine.
  const std::string stuck = e2e::await_progress(s, box->player_id, 40000, 1.0);
  ASSERT_EQ(stuck, "") << "not playing " << seconds_since(back) << " s after the provider came back: " << stuck << "\n" << panel();
  std::cout << "playing again " << seconds_since(back) << " s after the provider came back\n";
  EXPECT_TRUE(s.wait_for("return !document.querySelector('.livetv-reconnect-badge');", 10000)) << panel();
  EXPECT_EQ(badge_changes(), "+-");
  EXPECT_EQ(text(s.execute("return !!document.querySelector('.livetv-stream-error');")), "false");

  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}

// A radio station chosen after a channel with a picture, with a dead channel between: once the
// station plays, nothing of that channel's picture is left on the screen.
TEST(LiveTv, ARadioStationLeavesNoPictureOfTheChannelBefore) {
  const fs::path media = e2e::Session::output_dir() / "livetv-before-radio";
  ASSERT_TRUE(e2e::make_hls_stream(media, "640x360", 60)) << "ffmpeg could not make the stream";
  testsupport::HttpServer host;
  e2e::serve_stream_files(host, "/video/*", media);
  ASSERT_TRUE(e2e::serve_station(host, "/radio", media / "radio", e2e::Station::Shoutcast)) << "ffmpeg could not make the station";
  const std::string base = "http://localhost:" + std::to_string(host.port());
  host.route("/list.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1 group-title=\"Mixed\",E2E Pictures\n" + base +
                                                               "/video/index.m3u8\n#EXTINF:-1 group-title=\"Mixed\",E2E Gone\n" + base +
                                                               "/gone.ts\n#EXTINF:-1 group-title=\"Mixed\",E2E Radio\n" + base + "/radio\n",
                                                           "audio/x-mpegurl"));
  auto& s = e2e::session();
  ASSERT_NO_FATAL_FAILURE(open_live_tv(s, host.url("/list.m3u"), 3));
  const auto choose = [&](const char* name) {
    ASSERT_TRUE(s.wait_for(std::string("return [...document.querySelectorAll('.livetv-ch-name')].some((n) => n.textContent === '") + name + "');"));
    ASSERT_EQ(text(s.execute(kClickCard, json::Array{json::Value(name)})), "true") << name;
  };
  ASSERT_NO_FATAL_FAILURE(choose("E2E Pictures"));
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.livetv-video')?.getAttribute('data-player-id');"));
  std::optional<e2e::PictureBox> box = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(box.has_value());
  ASSERT_EQ(e2e::await_progress(s, box->player_id), "") << "the channel did not play: " << requested(host);
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  s.wait_until_settled();
  box = e2e::picture_box(s, ".livetv-video");
  ASSERT_TRUE(box.has_value());
  std::optional<e2e::Screen> screen;
  ASSERT_TRUE(e2e::picture_on_screen(display, "livetv-before-radio", *box, screen));
  ASSERT_TRUE(e2e::watch_size(s, ".livetv-video"));

  ASSERT_NO_FATAL_FAILURE(choose("E2E Gone"));
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.livetv-stream-error');")) << requested(host);
  ASSERT_NO_FATAL_FAILURE(choose("E2E Radio"));
  ASSERT_EQ(e2e::await_progress(s, box->player_id, 30000, 1.0), "") << "the station did not play: " << requested(host);
  ASSERT_TRUE(s.wait_for("return !document.querySelector('.livetv-video .native-picture-cover, .livetv-stream-error');"));
  s.wait_until_settled();
  ASSERT_EQ(e2e::size_changes(s), 0) << "the picture's box changed its size";
  EXPECT_TRUE(e2e::no_picture_left(s, display, "livetv-radio", *box, screen))
      << "the channel's picture stayed at " << box->x << "," << box->y << " " << box->width << "x" << box->height;

  ASSERT_EQ(text(s.execute("const b = document.querySelector('.livetv-close-btn'); b?.click(); return !!b;")), "true");
  EXPECT_TRUE(e2e::player_gone(s, box->player_id));
}
