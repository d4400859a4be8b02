// Leaving the Player page in the real program, as a user does it: with real X input (XTest) the
// page of a stream that never starts is left by Alt+Left, the mouse's Back button and a click on
// "←"; and the frames of the X screen while a playing native player is left never show the
// toolkit's light window colour between the video and the next page.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/hls_media.h"
#include "e2e/session.h"
#include "e2e/x_input.h"
#include "e2e/x_screen.h"
#include "json/writer.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/keysym.h>

extern char** environ;

namespace fs = std::filesystem;
using e2e::centre_of;
using e2e::Point;
using e2e::XInput;

namespace {

std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// A loopback address where nothing listens: a port the kernel handed out and that was closed again.
std::string dead_address() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 9;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  if (fd >= 0) close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + "/live/dead.ts";
}

// Adds an entry for the page shown now, as a route the page opens by itself does: from a timer,
// with no user gesture (a script the driver runs counts as one). Returns the entry's key.
constexpr const char* kStayByScript = R"JS(
  const idx = (history.state && typeof history.state.idx === 'number' ? history.state.idx : 0) + 1;
  const key = 'e2e-stay-' + idx;
  setTimeout(() => {
    history.pushState({ usr: null, key, idx }, '', location.pathname);
    dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  }, 0);
  return key;
)JS";

// Opens "/player" as another page does: a navigation whose state names the stream.
constexpr const char* kOpenStream = R"JS(
  const [url, title, live] = arguments;
  const idx = (history.state && typeof history.state.idx === 'number' ? history.state.idx : 0) + 1;
  history.pushState({ usr: { url, title, live }, key: 'e2e-' + idx, idx }, '', '/player');
  dispatchEvent(new PopStateEvent('popstate', { state: history.state }));
  return location.pathname;
)JS";

void settle_start_page(e2e::Session& s) {
  ASSERT_TRUE(s.wait_for("return location.pathname === '/login' || (!!document.querySelector('.sidebar') && "
                         "!document.querySelector('.splash-overlay'));",
                         30000));
}

struct WayOut {
  const char* name;
  std::function<void(e2e::Session&, XInput&)> leave;
};

TEST(LeavingPlayer, ADeadStreamsPlayerPageIsLeftByAltLeftTheBackButtonAndTheArrow) {
  auto& s = e2e::session();
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  XInput input(display);
  ASSERT_TRUE(input.ok()) << "cannot open " << display;
  // A new document has had no user gesture: every entry pushed below is one WebKit's own back
  // would pass over.
  s.reload();
  settle_start_page(s);

  const WayOut ways[] = {
      {"Alt+Left", [](e2e::Session&, XInput& in) { in.chord(XK_Alt_L, XK_Left); }},
      {"the mouse's Back button", [](e2e::Session&, XInput& in) { in.click(8); }},
      {"a click on \"←\"",
       [](e2e::Session& ss, XInput& in) {
         Point arrow;
         ASSERT_TRUE(centre_of(ss, ".player-back-btn", arrow));
         in.move(arrow.x, arrow.y);
         in.click(1);
       }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string before = text(s.execute("return location.pathname;"));
    ASSERT_NE(before, "/player");
    const std::string entry = text(s.execute(kStayByScript));
    ASSERT_TRUE(s.wait_for("return history.state?.key === '" + entry + "';"));
    ASSERT_EQ(text(s.execute(kOpenStream, json::Array{json::Value(dead_address()), json::Value("Dead"),
                                                      json::Value(true)})),
              "/player");
    // The native player never gets the stream: after some fifteen polls the page says so.
    ASSERT_TRUE(s.wait_for("return !!document.querySelector('.player-stream-error');", 60000))
        << text(s.execute("const e = document.querySelector('.player-screen'); return e ? e.className : 'no screen';"));
    // The way back slides in over the veil.
    ASSERT_TRUE(s.wait_for("const bar = document.querySelector('.player-top-bar');"
                           "return !!bar && getComputedStyle(bar).opacity === '1';"));
    if (std::string(way.name) == "Alt+Left") {
      (void)s.screenshot(e2e::Session::output_dir() / "player-stream-unavailable.png");
      std::cout << "screenshot: " << (e2e::Session::output_dir() / "player-stream-unavailable.png").string() << "\n";
    }
    // Keys and the mouse go to the window under the pointer.
    Point middle;
    ASSERT_TRUE(centre_of(s, ".player-stream-error-text", middle));
    input.move(middle.x, middle.y);
    way.leave(s, input);
    EXPECT_TRUE(s.wait_for("return location.pathname !== '/player' && !document.querySelector('.player-screen');", 10000))
        << "still on " << text(s.execute("return location.pathname;"));
    EXPECT_EQ(text(s.execute("return location.pathname;")), before);
    // Exactly one entry back, not past the one pushed without a gesture.
    EXPECT_EQ(text(s.execute("return history.state?.key ?? '';")), entry);
  }
  s.reload();
}

// A 2 min clip, solid blue: nothing in it is light.
fs::path make_blue_clip() {
  fs::path dir = e2e::Session::output_dir() / "leaving-player-media";
  fs::create_directories(dir);
  fs::path clip = dir / "blue.mp4";
  if (!e2e::run_ffmpeg({"-f", "lavfi", "-i",
            "color=c=blue:size=320x200:rate=25:duration=120", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
            "yuv420p", clip.string()}))
    return {};
  return clip;
}

// A recording of the whole screen, made small: frames of kW x kH RGB pixels.
constexpr int kW = 160, kH = 100;
constexpr std::size_t kFrameBytes = static_cast<std::size_t>(kW) * kH * 3;

class Recording {
 public:
  // Starts ffmpeg recording `seconds` of the display into path.
  Recording(const std::string& display, const fs::path& path, int seconds) : path_(path) {
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab",
                                     "-framerate", "30", "-video_size", "1280x800", "-i", display, "-t",
                                     std::to_string(seconds), "-vf", "scale=" + std::to_string(kW) + ":" +
                                     std::to_string(kH), "-f", "rawvideo", "-pix_fmt", "rgb24", path.string()};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
  }
  ~Recording() { (void)finish(); }
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // True once the first frames are written (the screen is being recorded).
  bool wait_started() const {
    for (int i = 0; i < 200 && pid_ != 0; ++i) {
      std::error_code ec;
      if (fs::exists(path_, ec) && fs::file_size(path_, ec) >= 2 * kFrameBytes) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Waits for the end of the recording; its frames.
  std::vector<std::vector<std::uint8_t>> finish() {
    std::vector<std::vector<std::uint8_t>> frames;
    if (pid_ == 0) return frames;
    int status = 0;
    (void)waitpid(pid_, &status, 0);
    pid_ = 0;
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::uint8_t> all((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t at = 0; at + kFrameBytes <= all.size(); at += kFrameBytes)
      frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at),
                          all.begin() + static_cast<std::ptrdiff_t>(at + kFrameBytes));
    return frames;
  }

 private:
  fs::path path_;
  pid_t pid_ = 0;
};

// The share of a frame's pixels in a light, nearly colourless tone (the toolkit's window colour).
double light_grey_share(const std::vector<std::uint8_t>& f) {
  std::size_t light = 0;
  for (std::size_t i = 0; i + 2 < f.size(); i += 3) {
    const int r = f[i], g = f[i + 1], b = f[i + 2];
    const int hi = std::max({r, g, b}), lo = std::min({r, g, b});
    if (lo > 170 && hi - lo < 30) ++light;
  }
  return static_cast<double>(light) / (kW * kH);
}

TEST(LeavingPlayer, LeavingANativePlayerShowsNoLightWindowColour) {
  auto& s = e2e::session();
  const std::string display = e2e::program_display();
  ASSERT_FALSE(display.empty()) << "no DISPLAY of the program found";
  const fs::path clip = make_blue_clip();
  ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
  settle_start_page(s);

  ASSERT_EQ(text(s.execute(kOpenStream, json::Array{json::Value(e2e::served_file(clip)), json::Value("Blue"),
                                                    json::Value(false)})),
            "/player");
  ASSERT_TRUE(s.wait_for("return !!document.querySelector('.player-screen.mpv-mode');", 20000))
      << text(s.execute("const e = document.querySelector('.player-screen'); return e ? e.className : 'no screen';"));
  // The picture itself is on the screen.
  std::optional<e2e::Screen> shot;
  ASSERT_TRUE(e2e::grab_until(display, "leaving-player-playing", [](const e2e::Screen& sc) {
    auto p = sc.at(400, 300);  // clear of the pointer
    return p.b > 180 && p.r < 60 && p.g < 60;
  }, shot));

  const fs::path raw = e2e::Session::output_dir() / "leaving-player.rgb";
  Recording rec(display, raw, 4);
  ASSERT_TRUE(rec.wait_started()) << "ffmpeg is not recording " << display;
  // The next page takes its time to draw (as one with a large catalogue does): the page's thread is
  // held for a while once the player is given up, so the window shows what lies under the page.
  (void)s.execute(R"JS(
    addEventListener('popstate', () => setTimeout(() => {
      const end = performance.now() + 1500;
      while (performance.now() < end) {}
    }, 0), { once: true });
    document.querySelector('.player-back-btn').click();
    return true;
  )JS");
  EXPECT_TRUE(s.wait_for("return location.pathname !== '/player';", 10000));
  const auto frames = rec.finish();
  ASSERT_GT(frames.size(), 30u) << "too few frames recorded";

  std::size_t worst = 0;
  double worst_share = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const double share = light_grey_share(frames[i]);
    if (share > worst_share) {
      worst_share = share;
      worst = i;
    }
  }
  // Keep the worst frame for people to look at.
  const fs::path frame = e2e::Session::output_dir() / "leaving-player-worst.rgb";
  {
    std::ofstream out(frame, std::ios::binary);
    out.write(reinterpret_cast<const char*>(frames[worst].data()), static_cast<std::streamsize>(kFrameBytes));
  }
  const fs::path png = e2e::Session::output_dir() / "leaving-player-worst.png";
  (void)e2e::run_ffmpeg({"-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
             std::to_string(kW) + "x" + std::to_string(kH), "-i", frame.string(), png.string()});
  std::error_code ec;
  fs::remove(raw, ec);
  fs::remove(frame, ec);
  std::cout << "worst frame " << worst << " of " << frames.size() << ": " << worst_share * 100 << "% light: " << png
            << "\n";
  EXPECT_LT(worst_share, 0.02) << "frame " << worst << " of " << frames.size() << " is "
                               << static_cast<int>(worst_share * 100) << "% light grey (" << png << ")";
  s.reload();
}

}  // namespace
