// The Player page in the real program: a clip made by ffmpeg plays in the native player under the
// page, the page's controls stay visible over the picture, and leaving the page takes the player
// away. Judged from the X server's own pixels.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/native_picture.h"
#include "e2e/session.h"
#include "e2e/x_screen.h"
#include "json/writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// A 10 min clip, solid red, 1280 x 800, H.264 in MP4.
fs::path make_clip() {
  fs::path dir = e2e::Session::output_dir() / "player-page-media";
  fs::create_directories(dir);
  fs::path clip = dir / "red.mp4";
  std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "color=c=red:size=1280x800:rate=25:duration=600", "-c:v", "libx264", "-preset",
                                   "ultrafast", "-pix_fmt", "yuv420p", clip.string()};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0 || waitpid(pid, &status, 0) != pid ||
      !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return {};
  return clip;
}

// Opens "/player" as another page does: a navigation (named key) whose state names the stream.
constexpr const char* kOpenPlayer = R"JS(
  const [url, key = 'e2e-player'] = arguments;
  const idx = (history.state && typeof history.state.idx === 'number' ? history.state.idx : 0) + 1;
  history.pushState({ usr: { url, title: 'E2E Clip', live: false }, key, idx }, '', '/player');
  dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  return location.pathname;
)JS";

// The controls hide 3 s after the last pointer move, and a grab of the screen alone can take
// longer on a busy machine. So the page itself moves the pointer while the screen is judged: the
// bar then stays up from before a grab until after it, and the icon's place read after a grab is
// the place it had in the grab.
constexpr const char* kKeepControls = R"JS(
  const el = document.querySelector('.player-screen');
  if (!el) return false;
  const move = () => el.dispatchEvent(new MouseEvent('mousemove', { bubbles: true, clientX: 300, clientY: 300 }));
  move();
  window.__e2eKeepControls = setInterval(move, 500);
  return true;
)JS";

constexpr const char* kReleaseControls = R"JS(
  clearInterval(window.__e2eKeepControls);
  return true;
)JS";

// Where the play/pause icon (an SVG path, so no font decides its shape) is, in page pixels, once
// the bar has slid fully in; null before.
constexpr const char* kIcon = R"JS(
  const bar = document.querySelector('.player-screen.show-controls .player-controls');
  const icon = document.querySelector('.play-pause-btn .play-icon');
  if (!bar || !icon) return null;
  const style = getComputedStyle(bar);
  if (style.opacity !== '1' || (style.transform !== 'none' && style.transform !== 'matrix(1, 0, 0, 1, 0, 0)')) return null;
  const r = icon.getBoundingClientRect();
  return { x: r.x, y: r.y, w: r.width, h: r.height };
)JS";

bool is_red(e2e::Screen::Px p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool is_light(e2e::Screen::Px p) { return p.r > 200 && p.g > 200 && p.b > 200; }

TEST(PlayerPage, PlaysANativeClipUnderThePageControls) {
  auto& s = e2e::session();
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  const fs::path clip = make_clip();
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";

  // The start-up of the page settles first (a start without playlists moves on to sign-in).
  ASSERT_TRUE(s.wait_for("return location.pathname === '/login' || (!!document.querySelector('.sidebar') && "
                         "!document.querySelector('.splash-overlay'));",
                         30000));
  json::Value at = s.execute(kOpenPlayer, json::Array{json::Value(e2e::served_file(clip))});
  ASSERT_EQ(text(at), "/player");
  // The page shows the picture once the native player reports progress.
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.player-screen.mpv-mode');", 60000))
      << text(s.execute("const e = document.querySelector('.player-screen'); return e ? e.className : 'no screen';"));
  json::Value size = s.execute("return { w: innerWidth, h: innerHeight, x: screenX, y: screenY };");
  const int w = static_cast<int>(size.find("w")->as_number());
  const int h = static_cast<int>(size.find("h")->as_number());
  const int ox = static_cast<int>(size.find("x")->as_number());
  const int oy = static_cast<int>(size.find("y")->as_number());

  const int cx = ox + w / 3, cy = oy + h / 2;  // clear of the pointer in the middle

  // The icon's path is filled white over the bar's dark gradient, so a good share of the icon's
  // pixels is light whichever of the two glyphs (play or pause) shows.
  int icon_x = 0, icon_y = 0, icon_w = 0, icon_h = 0, light = 0;
  std::optional<e2e::Screen> shot;
  ASSERT_EQ(text(s.execute(kKeepControls)), "true");
  ASSERT_TRUE(s.wait_for("return !!(() => {" + std::string(kIcon) + "})();")) << "the controls did not slide in";
  bool seen = e2e::grab_until(display, "player-page", [&](const e2e::Screen& sc) {
    json::Value icon = s.execute(kIcon);
    if (!icon.is_object()) return false;
    icon_x = ox + static_cast<int>(icon.find("x")->as_number());
    icon_y = oy + static_cast<int>(icon.find("y")->as_number());
    icon_w = static_cast<int>(icon.find("w")->as_number());
    icon_h = static_cast<int>(icon.find("h")->as_number());
    light = 0;
    for (int y = icon_y; y < icon_y + icon_h; ++y)
      for (int x = icon_x; x < icon_x + icon_w; ++x)
        if (x >= 0 && y >= 0 && x < sc.width && y < sc.height && is_light(sc.at(x, y))) ++light;
    // Red video in the middle, the white icon over it, the bar's dark gradient under it.
    return is_red(sc.at(cx, cy)) && icon_w > 0 && light * 20 >= icon_w * icon_h && sc.at(cx, oy + h - 4).r < 120;
  }, shot);
  s.execute(kReleaseControls);
  ASSERT_TRUE(shot.has_value()) << "ffmpeg could not grab " << display;
  std::cout << "screenshot: " << (e2e::Session::output_dir() / "player-page.png").string() << "\n";
  EXPECT_TRUE(seen) << "centre " << shot->at(cx, cy).r << "," << shot->at(cx, cy).g << "," << shot->at(cx, cy).b
                    << "; icon at " << icon_x << "," << icon_y << " " << icon_w << "x" << icon_h << " with " << light
                    << " light pixels; bottom " << shot->at(cx, oy + h - 4).r;

  // Back: the page fades out, the player goes, and the page is opaque again.
  (void)s.execute("document.querySelector('.player-back-btn').click(); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname !== '/player';", 60000));
  bool gone = e2e::grab_until(display, "player-page-left", [&](const e2e::Screen& sc) { return !is_red(sc.at(cx, cy)); },
                              shot);
  EXPECT_TRUE(gone);
  EXPECT_EQ(text(s.execute("return document.body.style.background;")), "");
  s.reload();
}

// The Player page opened on a radio station right after a stream with a picture: nothing of that
// picture is left once the station plays.
TEST(PlayerPage, ARadioStationLeavesNoPictureOfTheStreamBefore) {
  auto& s = e2e::session();
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty());
  const fs::path media = e2e::Session::output_dir() / "player-page-before-radio";
  ASSERT_TRUE(e2e::make_hls_stream(media, "640x360", 60)) << "ffmpeg could not make the stream";
  testsupport::HttpServer host;
  ASSERT_TRUE(e2e::serve_station(host, "/radio", media / "radio", e2e::Station::Ogg)) << "ffmpeg could not make the station";
  ASSERT_TRUE(s.wait_for("return location.pathname === '/login' || (!!document.querySelector('.sidebar') && "
                         "!document.querySelector('.splash-overlay'));",
                         30000));
  // The whole window is the picture's box.
  json::Value size = s.execute("return { w: innerWidth, h: innerHeight, x: screenX, y: screenY };");
  e2e::PictureBox box;
  box.x = static_cast<int>(size.find("x")->as_number());
  box.y = static_cast<int>(size.find("y")->as_number());
  box.width = static_cast<int>(size.find("w")->as_number());
  box.height = static_cast<int>(size.find("h")->as_number());

  ASSERT_EQ(text(s.execute(kOpenPlayer, json::Array{json::Value(e2e::served_file(media / "index.m3u8")), json::Value("e2e-pictures")})), "/player");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.player-screen.mpv-mode');", 60000));
  std::optional<e2e::Screen> screen;
  ASSERT_TRUE(e2e::picture_on_screen(display, "player-page-before-radio", box, screen));

  s.execute("document.querySelector('.player-screen')?.setAttribute('data-e2e-before', ''); return true;");
  ASSERT_EQ(text(s.execute(kOpenPlayer, json::Array{json::Value(host.url("/radio")), json::Value("e2e-radio")})), "/player");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.player-screen.mpv-mode:not([data-e2e-before])');", 60000));
  EXPECT_TRUE(e2e::no_picture_left(s, display, "player-page-radio", box, screen)) << "the stream's picture stayed";

  // Back past both players.
  (void)s.execute("history.go(-2); return true;");
  ASSERT_TRUE(s.wait_for("return location.pathname !== '/player';", 60000));
  s.reload();
}

}  // namespace
