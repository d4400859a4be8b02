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

#include "e2e/session.h"
#include "json/writer.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// The X display the program runs on: WebKitWebDriver, a child of this test, was started with it.
std::string program_display() {
  const std::string me = std::to_string(getpid());
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid != me) continue;
    std::ifstream env(entry.path() / "environ", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(env)), std::istreambuf_iterator<char>());
    std::size_t at = 0;
    while (at < all.size()) {
      std::size_t end = all.find('\0', at);
      if (end == std::string::npos) end = all.size();
      std::string_view kv(all.data() + at, end - at);
      if (kv.rfind("DISPLAY=", 0) == 0) return std::string(kv.substr(8));
      at = end + 1;
    }
  }
  return {};
}

bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  struct Px {
    int r, g, b;
  };
  Px at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

constexpr int kScreenW = 1280, kScreenH = 800;

// The whole X screen, grabbed by ffmpeg; a PNG copy is left in the output folder for people.
std::optional<Screen> grab(const std::string& display, const std::string& name) {
  const fs::path raw = e2e::Session::output_dir() / (name + ".rgb");
  const std::string size = std::to_string(kScreenW) + "x" + std::to_string(kScreenH);
  if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i", display,
            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}))
    return std::nullopt;
  (void)run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
             size, "-i", raw.string(), (e2e::Session::output_dir() / (name + ".png")).string()});
  std::ifstream in(raw, std::ios::binary);
  Screen s{kScreenW, kScreenH, std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {})};
  in.close();
  std::error_code ec;
  fs::remove(raw, ec);
  if (s.rgb.size() != static_cast<std::size_t>(kScreenW) * kScreenH * 3) return std::nullopt;
  return s;
}

bool is_red(Screen::Px p) { return p.r > 200 && p.g < 60 && p.b < 60; }
bool is_blue(Screen::Px p) { return p.b > 200 && p.r < 60 && p.g < 60; }

// Grabs until check holds (bounded); the last grab is kept either way.
bool grab_until(const std::string& display, const std::string& name, const std::function<bool(const Screen&)>& check,
                std::optional<Screen>& last) {
  for (int i = 0; i < 40; ++i) {
    last = grab(display, name);
    if (last && check(*last)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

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

TEST(Player, ShowsUnderTheTransparentPageWithControlsOnTop) {
  auto& s = e2e::session();
  const std::string display = program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";

  json::Value page = s.execute(kStage);
  ASSERT_TRUE(page.is_object()) << text(page);
  const int w = static_cast<int>(page.find("w")->as_number());
  const int h = static_cast<int>(page.find("h")->as_number());
  const int ox = static_cast<int>(page.find("x")->as_number());
  const int oy = static_cast<int>(page.find("y")->as_number());
  ASSERT_GT(w, 400);
  ASSERT_GT(h, 300);

  auto created = s.invoke("mpv_create", R"({"playerId":"player-e2e","x":0,"y":0,"width":)" + std::to_string(w) +
                                            R"(,"height":)" + std::to_string(h) + R"(,"live":false})");
  ASSERT_TRUE(created.ok) << text(created.value);
  auto loaded = s.invoke("mpv_load_url",
                         R"({"playerId":"player-e2e","url":"av://lavfi:color=c=red:size=1280x800:rate=25:duration=300"})");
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
