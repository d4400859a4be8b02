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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <set>
#include <thread>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/m3u_playlist.h"
#include "e2e/session.h"
#include "e2e/x_input.h"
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

// The program's own lines (not the page's) in the driver's log that hold text.
std::size_t program_lines(const std::string& text) {
  std::ifstream log(e2e::Session::output_dir() / "webdriver.log");
  std::size_t n = 0;
  for (std::string line; std::getline(log, line);)
    n += line.starts_with("morvellance: ") && line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

// The notice in the middle of the window: its box's own grey (not the page's background), with
// light text on it.
bool notice_shown(const e2e::Screen& sc) {
  int box = 0, light = 0;
  for (int y = 250; y < 550; ++y)
    for (int x = 300; x < 980; ++x) {
      const auto p = sc.at(x, y);
      box += std::abs(p.r - 0x26) <= 2 && std::abs(p.g - 0x26) <= 2 && std::abs(p.b - 0x2a) <= 2 ? 1 : 0;
      light += p.r > 200 && p.g > 200 && p.b > 200 ? 1 : 0;
    }
  return box > 5000 && light > 50;
}

constexpr const char* kAtItsRoute = "the page is reloaded at its route";
constexpr const char* kAtTheStart = "the page is reloaded at the start page";
constexpr const char* kGaveUp = "it is not loaded again until asked";
constexpr const char* kAsked = "the start page is loaded again, as asked";

// A page that freezes again on every load: the program loads it once more at its route, then at
// the start page, then stops and says so in its window, where "Try again" brings the start page.
// Every web process the program starts is stopped as soon as it is seen, as a page that freezes on
// load would stop answering.
TEST_F(Watchdog, APageThatFreezesOnEveryLoadIsNotReloadedForEver) {
  auto& s = e2e::session();
  ASSERT_EQ(e2e::use_only_m3u_playlist(s, "E2E Watchdog", host_->url("/list.m3u")), "");
  s.restart({"--page-answer-limit=10"});
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.sidebar');", 60000)) << text(s.execute("return location.href;"));
  ASSERT_EQ(text(s.execute(kGoTo, json::Array{json::Value("/settings")})), "/settings");
  const std::size_t at_route = program_lines(kAtItsRoute), at_start = program_lines(kAtTheStart),
                    gave_up = program_lines(kGaveUp), asked = program_lines(kAsked);

  std::set<int> stopped;
  // Nothing stopped is left behind, whatever the check meets (only processes still the program's own).
  struct KillStopped {
    e2e::Session& s;
    const std::set<int>& stopped;
    ~KillStopped() {
      for (int pid : s.web_processes())
        if (stopped.count(pid)) kill(pid, SIGKILL);
    }
  } kill_stopped{s, stopped};
  auto stop_new_processes = [&] {
    for (int pid : s.web_processes())
      if (stopped.insert(pid).second) kill(pid, SIGSTOP);
  };
  stop_new_processes();
  ASSERT_FALSE(stopped.empty()) << "no web process of the program found";
  // Three times ten seconds of silence, and the fresh processes' starts.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  while (program_lines(kGaveUp) == gave_up && std::chrono::steady_clock::now() < end) {
    stop_new_processes();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(program_lines(kGaveUp), gave_up + 1) << "the program never stopped reloading the page";
  EXPECT_EQ(program_lines(kAtItsRoute), at_route + 1) << "the first recovery is not at the page's route";
  EXPECT_EQ(program_lines(kAtTheStart), at_start + 1) << "the second recovery is not at the start page";

  std::optional<e2e::Screen> shot;
  EXPECT_TRUE(e2e::grab_until(e2e::program_display(), "watchdog-stopped", notice_shown, shot))
      << "the window does not say that the page is not loaded again (see watchdog-stopped.png)";
  // Nothing more was loaded meanwhile.
  EXPECT_EQ(program_lines(kAtItsRoute), at_route + 1);
  EXPECT_EQ(program_lines(kAtTheStart), at_start + 1);

  // The way on: "Try again" has the keyboard; the page then loads, and this time it is let run.
  e2e::XInput input(e2e::program_display());
  ASSERT_TRUE(input.ok());
  input.move(640, 120);
  input.type(" ");
  const bool again = eventually([&] { return program_lines(kAsked) > asked; });
  EXPECT_TRUE(again) << "Try again did nothing";
  if (again) {
    const bool fresh = eventually([&] {
      for (int pid : s.web_processes())
        if (!stopped.count(pid)) return true;
      return false;
    });
    EXPECT_TRUE(fresh) << "no new web process after Try again";
    EXPECT_TRUE(e2e::grab_until(e2e::program_display(), "watchdog-tried-again",
                                [](const e2e::Screen& sc) { return !notice_shown(sc); }, shot))
        << "the notice stayed (see watchdog-tried-again.png)";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Watchdog,
    ::testing::Values(Case{"Stopped", Fault::Stop, {"/settings"}, "/settings"},
                      Case{"Spinning", Fault::Spin, {"/search"}, "/search"},
                      Case{"KilledOnThePlayerPage", Fault::Kill, {"/mylist", "/player"}, "/mylist"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
