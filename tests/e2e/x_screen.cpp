#include "e2e/x_screen.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "e2e/session.h"

extern char** environ;

namespace fs = std::filesystem;

namespace e2e {

namespace {

constexpr int kScreenW = 1280, kScreenH = 800;

bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The RGB pixels ffmpeg wrote to raw, which is removed; nullopt unless they are width x height.
std::optional<Screen> take_raw(const fs::path& raw, int width, int height) {
  std::ifstream in(raw, std::ios::binary);
  Screen s{width, height, std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {})};
  in.close();
  std::error_code ec;
  fs::remove(raw, ec);
  if (s.rgb.size() != static_cast<std::size_t>(width) * height * 3) return std::nullopt;
  return s;
}

std::string env_value(const std::string& all, std::string_view key) {
  std::size_t at = 0;
  while (at < all.size()) {
    std::size_t end = all.find('\0', at);
    if (end == std::string::npos) end = all.size();
    std::string_view kv(all.data() + at, end - at);
    if (kv.size() > key.size() && kv.substr(0, key.size()) == key && kv[key.size()] == '=')
      return std::string(kv.substr(key.size() + 1));
    at = end + 1;
  }
  return {};
}

}  // namespace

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
    std::string display = env_value(all, "DISPLAY");
    if (!display.empty()) return display;
  }
  return {};
}

std::optional<Screen> grab_screen(const std::string& display, const std::string& name) {
  const fs::path raw = Session::output_dir() / (name + ".rgb");
  const std::string size = std::to_string(kScreenW) + "x" + std::to_string(kScreenH);
  if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i", display,
            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}))
    return std::nullopt;
  (void)run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-video_size",
             size, "-i", raw.string(), (Session::output_dir() / (name + ".png")).string()});
  return take_raw(raw, kScreenW, kScreenH);
}

std::optional<Screen> read_png(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char head[24] = {};
  if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
  static constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!std::equal(std::begin(kSignature), std::end(kSignature), head) || std::string_view(reinterpret_cast<char*>(head + 12), 4) != "IHDR")
    return std::nullopt;
  auto be32 = [&](int at) { return (head[at] << 24) | (head[at + 1] << 16) | (head[at + 2] << 8) | head[at + 3]; };
  const int width = be32(16), height = be32(20);
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return std::nullopt;
  const fs::path raw = fs::path(path).replace_extension(".rgb");
  if (!run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", raw.string()}))
    return std::nullopt;
  return take_raw(raw, width, height);
}

bool grab_until(const std::string& display, const std::string& name, const std::function<bool(const Screen&)>& check,
                std::optional<Screen>& last) {
  // Bounded by time rather than by count: a grab itself takes long on a busy machine.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int i = 0; i < 400; ++i) {
    last = grab_screen(display, name);
    if (last && check(*last)) return true;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  return false;
}

}  // namespace e2e
