// The program never stays frozen: a page whose web process is stopped (SIGSTOP), whose script
// spins for ever, or whose process is killed (SIGKILL) comes back at the route it was on, says
// once that it was reloaded, and has none of the old page's players left. The Player page comes
// back as the page it was opened from.
//
// The driver drops its session as soon as the page's process hangs or dies, so what follows the
// fault is seen from outside: the program's processes and threads in /proc, its output (the
// page's console lines included) and the X server's pixels. The program runs with its own
// watchdog time here (the harness otherwise gives it a longer one, see session.h).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/m3u_playlist.h"
#include "e2e/session.h"
#include "e2e/x_screen.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace {

namespace fs = std::filesystem;
using testsupport::HttpResponse;
using testsupport::HttpServer;

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// Goes to path as the page's links do; with a stream, as another page opens the Player page.
constexpr const char* kGoTo = R"JS(
  const [path, url] = arguments;
  const idx = (history.state && typeof history.state.idx === 'number' ? history.state.idx : 0) + 1;
  const usr = url ? { url, title: 'E2E Clip', live: false } : null;
  history.pushState({ usr, key: 'e2e-watchdog-' + idx, idx }, '', path);
  dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  return location.pathname;
)JS";

constexpr const char* kReloaded = "[reload] The page stopped responding and was reloaded.";

// Where the toast's text lies on the 1280 x 800 screen (24 px from the bottom right corner).
constexpr int kToastLeft = 880, kToastRight = 1256, kToastTop = 730, kToastBottom = 776;

enum class Fault { Stop, Spin, Kill };

struct Case {
  const char* name;
  Fault fault;
  std::vector<std::string> path;  // visited in order; the last is where the fault meets the page
  std::string comes_back_at;
};

// Waits (bounded, 120 s: ten of silence, then a fresh process loading the page under load).
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

// libmpv names its threads "mpv/...": the program plays something while it has one.
std::size_t player_threads(int pid) {
  std::size_t n = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name.starts_with("mpv/") ? 1 : 0;
  }
  return n;
}

class Watchdog : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    host_ = new HttpServer();
    host_->route("/list.m3u", HttpResponse::text("#EXTM3U\n#EXTINF:-1,One\nhttp://127.0.0.1:9/one.ts\n", "audio/x-mpegurl"));
    const fs::path media = e2e::Session::output_dir() / "watchdog-media";
    ASSERT_TRUE(e2e::make_still_clip(media, "red.ts", "red", "320x180", 300)) << "ffmpeg could not make the clip";
    e2e::serve_stream_files(*host_, "/media/*", media);
    clip_ = host_->url("/media/red.ts");
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  // The driver dropped its session with the page: the next check gets the harness's program
  // again, whatever this one met.
  void TearDown() override { e2e::session().restart(); }
  static HttpServer* host_;
  static std::string clip_;  // a still red picture for five minutes, as a provider serves a film
};
HttpServer* Watchdog::host_ = nullptr;
std::string Watchdog::clip_;

TEST_P(Watchdog, PageComesBackAtItsRouteAndSaysSoOnce) {
  const Case& c = GetParam();
  auto& s = e2e::session();
  // Pages inside the layout need a playlist; the program's own watchdog time (10 s) applies.
  ASSERT_EQ(e2e::use_only_m3u_playlist(s, "E2E Watchdog", host_->url("/list.m3u")), "");
  s.restart({"--page-answer-limit=10"});
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.sidebar');", 60000)) << text(s.execute("return location.href;"));
  for (const auto& path : c.path) {
    json::Array args{json::Value(path)};
    if (path == "/player") args.push_back(json::Value(clip_));
    ASSERT_EQ(text(s.execute(kGoTo, std::move(args))), path);
  }
  // A player of the old page, playing: it must not outlive the page.
  auto created = s.invoke("mpv_create", R"({"playerId":"e2e-watchdog","x":0,"y":0,"width":320,"height":180,"live":false})");
  ASSERT_TRUE(created.ok) << text(created.value);
  auto loaded = s.invoke("mpv_load_url", R"({"playerId":"e2e-watchdog","url":")" + clip_ + "\"}");
  ASSERT_TRUE(loaded.ok) << text(loaded.value);
  const int program = s.program_pid();
  ASSERT_GT(program, 0) << "the program's process was not found";
  ASSERT_TRUE(eventually([&] { return player_threads(program) > 0; })) << "no player runs in the program";

  const std::string came_back = std::string(kReloaded) + " (" + c.comes_back_at + ")";
  const std::size_t said_before = e2e::Session::console_count(kReloaded);
  const std::vector<int> before = s.web_processes();
  ASSERT_FALSE(before.empty()) << "no web process of the program found";
  switch (c.fault) {
    case Fault::Stop:
      for (int pid : before) kill(pid, SIGSTOP);
      break;
    case Fault::Spin:
      // The answer leaves first; the loop starts a moment later and never ends.
      (void)s.execute("setTimeout(() => { for (;;) {} }, 1000); return true;");
      break;
    case Fault::Kill:
      for (int pid : before) kill(pid, SIGKILL);
      break;
  }
  // From here the driver has no page: no call goes to it until the program starts again below.
  const bool replaced = eventually([&] {
    const auto now = s.web_processes();
    const bool fresh = std::any_of(now.begin(), now.end(),
                                   [&](int p) { return std::find(before.begin(), before.end(), p) == before.end(); });
    const bool old_gone = std::none_of(before.begin(), before.end(),
                                       [&](int p) { return std::find(now.begin(), now.end(), p) != now.end(); });
    return fresh && old_gone;
  });
  if (!replaced)
    for (int pid : before) kill(pid, SIGKILL);  // nothing stopped is left behind
  ASSERT_TRUE(replaced) << "the frozen or dead web process was not replaced";

  // The toast is drawn: light text in its place at the bottom right, above the start-up splash
  // (which shows nothing there).
  std::optional<e2e::Screen> shot;
  EXPECT_TRUE(e2e::grab_until(e2e::program_display(), std::string("watchdog-") + c.name, [](const e2e::Screen& sc) {
    int light = 0;
    for (int y = kToastTop; y < kToastBottom; ++y)
      for (int x = kToastLeft; x < kToastRight; ++x) {
        const auto p = sc.at(x, y);
        light += p.r > 180 && p.g > 180 && p.b > 180 ? 1 : 0;
      }
    return light >= 20;
  }, shot)) << "no toast on the screen (see watchdog-" << c.name << ".png)";
  // The new page said it once, at the route it was on (the page logs what its toast shows).
  EXPECT_TRUE(eventually([&] { return e2e::Session::console_count(kReloaded) > said_before; }))
      << "the reloaded page said nothing:\n" << e2e::Session::console_lines();
  EXPECT_EQ(e2e::Session::console_count(came_back), 1u) << e2e::Session::console_lines();
  EXPECT_EQ(e2e::Session::console_count(kReloaded), said_before + 1) << e2e::Session::console_lines();
  EXPECT_TRUE(eventually([&] { return player_threads(program) == 0; })) << "the old page's player still runs";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Watchdog,
    ::testing::Values(Case{"Stopped", Fault::Stop, {"/settings"}, "/settings"},
                      Case{"Spinning", Fault::Spin, {"/search"}, "/search"},
                      Case{"KilledOnThePlayerPage", Fault::Kill, {"/mylist", "/player"}, "/mylist"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
