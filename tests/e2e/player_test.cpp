// A native player in the real window: created over the whole page through the page's bridge, it
// shows its picture where the page is transparent, while the page's opaque controls stay on top.
// Judged from the X server's own pixels (the web view's snapshot does not contain the player).
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/session.h"
#include "e2e/x_screen.h"
#include "json/writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

using e2e::grab_until;
using e2e::program_display;
using e2e::Screen;

bool is_red(Screen::Px p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool is_blue(Screen::Px p) { return p.b > 200 && p.r < 60 && p.g < 60; }

// Page script: everything of the interface hidden and the page transparent, but for one opaque
// blue control at (40, 40), 200 x 120 CSS pixels.
constexpr const char* kStage = R"JS(
  for (const el of [document.documentElement, document.body]) {
    el.style.setProperty('background', 'transparent', 'important');
  }
  for (const c of Array.from(document.body.children)) c.style.setProperty('display', 'none', 'important');
  const control = document.createElement('div');
  control.id = 'e2e-control';
  control.style.cssText = 'position:fixed;left:40px;top:40px;width:200px;height:120px;' +
                          'background:rgb(0,0,255);z-index:2147483647;display:block';
  document.body.appendChild(control);
  return { w: innerWidth, h: innerHeight, x: screenX, y: screenY };
)JS";

// The page's inner size and its place on the screen once staged.
struct Stage {
  int w, h, ox, oy;
};

// A still red picture for five minutes at "WxH", served as a provider serves a film; "" when
// ffmpeg could not make it.
std::string red_clip(const std::string& size) {
  const fs::path media = e2e::Session::output_dir() / "player-media";
  const std::string name = "red-" + size + ".ts";
  if (!fs::exists(media / name) && !e2e::make_still_clip(media, name, "red", size, 300)) return "";
  return e2e::served_file(media / name);
}

std::optional<Stage> set_stage(e2e::Session& s) {
  json::Value page = s.execute(kStage);
  if (!page.is_object()) {
    ADD_FAILURE() << text(page);
    return std::nullopt;
  }
  const auto n = [&](const char* k) { return static_cast<int>(page.find(k)->as_number()); };
  return Stage{n("w"), n("h"), n("x"), n("y")};
}

TEST(Player, ShowsUnderTheTransparentPageWithControlsOnTop) {
  auto& s = e2e::session();
  const std::string display = program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";

  const std::optional<Stage> stage = set_stage(s);
  ASSERT_TRUE(stage.has_value());
  const auto [w, h, ox, oy] = *stage;
  ASSERT_GT(w, 400);
  ASSERT_GT(h, 300);

  auto created = s.invoke("mpv_create", R"({"playerId":"player-e2e","x":0,"y":0,"width":)" + std::to_string(w) +
                                            R"(,"height":)" + std::to_string(h) + R"(,"live":false})");
  ASSERT_TRUE(created.ok) << text(created.value);
  const std::string clip = red_clip("320x200");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  auto loaded = s.invoke("mpv_load_url", R"({"playerId":"player-e2e","url":")" + clip + "\"}");
  ASSERT_TRUE(loaded.ok) << text(loaded.value);

  // Video where the page is transparent, the control above it.
  const int cx = ox + 140, cy = oy + 100;           // inside the control
  const int vx = ox + w * 3 / 4, vy = oy + h * 3 / 4;  // bare page
  std::optional<Screen> shot;
  bool shown = grab_until(display, "player-full", [&](const Screen& sc) {
    return is_red(sc.at(vx, vy)) && is_blue(sc.at(cx, cy));
  }, shot);
  ASSERT_TRUE(shot.has_value()) << "ffmpeg could not grab " << display;
  EXPECT_TRUE(shown) << "video pixel " << shot->at(vx, vy).r << "," << shot->at(vx, vy).g << "," << shot->at(vx, vy).b
                     << " control pixel " << shot->at(cx, cy).r << "," << shot->at(cx, cy).g << "," << shot->at(cx, cy).b;

  auto props = s.invoke("player_get_properties", R"({"playerId":"player-e2e"})");
  ASSERT_TRUE(props.ok) << text(props.value);
  EXPECT_FALSE(props.value.find("idle")->as_bool()) << text(props.value);

  // A frame number outside the page's mark is refused.
  auto refused = s.invoke("mpv_resize", R"({"playerId":"player-e2e","x":0,"y":0,"width":8,"height":8,"frame":64})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(text(refused.value).find("not a frame mark (0-63)"), std::string::npos) << text(refused.value);

  // Moved to the top-left quarter: the bare page further out no longer shows video.
  auto resized = s.invoke("mpv_resize", R"({"playerId":"player-e2e","x":0,"y":0,"width":)" + std::to_string(w / 2) +
                                            R"(,"height":)" + std::to_string(h / 2) + "}");
  ASSERT_TRUE(resized.ok) << text(resized.value);
  const int qx = ox + w / 4, qy = oy + h / 3;
  bool moved = grab_until(display, "player-quarter", [&](const Screen& sc) {
    return !is_red(sc.at(vx, vy)) && is_red(sc.at(qx, qy)) && is_blue(sc.at(cx, cy));
  }, shot);
  EXPECT_TRUE(moved);

  // Destroyed: no video anywhere, the control stays.
  auto destroyed = s.invoke("mpv_destroy", R"({"playerId":"player-e2e"})");
  ASSERT_TRUE(destroyed.ok) << text(destroyed.value);
  bool gone = grab_until(display, "player-destroyed", [&](const Screen& sc) {
    return !is_red(sc.at(qx, qy)) && is_blue(sc.at(cx, cy));
  }, shot);
  EXPECT_TRUE(gone);
  auto after = s.invoke("player_get_properties", R"({"playerId":"player-e2e"})");
  ASSERT_TRUE(after.ok && after.value.is_object()) << text(after.value);
  EXPECT_TRUE(after.value.find("paused")->as_bool());
  EXPECT_EQ(after.value.find("volume")->as_number(), 100.0);

  s.reload();
}

}  // namespace

namespace {

// A picture placed partly outside the window (an element sliding in, or scrolled half out of
// view) is cut at the window's edge: the window keeps its size, and the part inside shows.
TEST(Player, APicturePartlyOutsideTheWindowIsCutAtItsEdge) {
  auto& s = e2e::session();
  const std::string display = program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";

  const std::optional<Stage> stage = set_stage(s);
  ASSERT_TRUE(stage.has_value());
  const auto [w, h, ox, oy] = *stage;

  // 400 x 300, its right part and its lower part beyond the window; then its upper left part
  // before it.
  const auto place = [&](const char* cmd, int x, int y) {
    return s.invoke(cmd, R"({"playerId":"player-edge","x":)" + std::to_string(x) + R"(,"y":)" + std::to_string(y) +
                             R"(,"width":400,"height":300)" + (std::string(cmd) == "mpv_create" ? R"(,"live":false})" : "}"));
  };
  auto created = place("mpv_create", w - 150, h - 100);
  ASSERT_TRUE(created.ok) << text(created.value);
  const std::string clip = red_clip("160x120");
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  auto loaded = s.invoke("mpv_load_url", R"({"playerId":"player-edge","url":")" + clip + "\"}");
  ASSERT_TRUE(loaded.ok) << text(loaded.value);

  std::optional<Screen> shot;
  bool shown = grab_until(display, "player-edge-out", [&](const Screen& sc) {
    return is_red(sc.at(ox + w - 50, oy + h - 30)) && !is_red(sc.at(ox + w - 200, oy + h - 30));
  }, shot);
  ASSERT_TRUE(shot.has_value()) << "ffmpeg could not grab " << display;
  EXPECT_TRUE(shown) << "the part inside the window does not show";
  json::Value size = s.execute("return { w: innerWidth, h: innerHeight };");
  EXPECT_EQ(static_cast<int>(size.find("w")->as_number()), w) << "the window grew to hold the picture";
  EXPECT_EQ(static_cast<int>(size.find("h")->as_number()), h) << "the window grew to hold the picture";

  auto moved = place("mpv_resize", -250, -200);
  ASSERT_TRUE(moved.ok) << text(moved.value);
  shown = grab_until(display, "player-edge-before", [&](const Screen& sc) {
    return is_red(sc.at(ox + 20, oy + 20)) && !is_red(sc.at(ox + 170, oy + 20)) && !is_red(sc.at(ox + w - 50, oy + h - 30));
  }, shot);
  EXPECT_TRUE(shown) << "the part inside the window does not show";
  size = s.execute("return { w: innerWidth, h: innerHeight };");
  EXPECT_EQ(static_cast<int>(size.find("w")->as_number()), w);

  ASSERT_TRUE(s.invoke("mpv_destroy", R"({"playerId":"player-edge"})").ok);
  s.reload();
}

}  // namespace
