#include "e2e/web_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// WebKitWebProcess as /proc/<pid>/comm holds it (15 characters).
constexpr std::string_view kWebProcessComm = "WebKitWebProces";
constexpr int kDebuggerSeconds = 60;

std::string read_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

struct Stat {
  pid_t ppid = -1;
  bool ended = false;  // a zombie, not yet reaped by its parent
};

Stat stat_of(const std::string& pid) {
  const std::string stat = read_line(fs::path("/proc") / pid / "stat");
  // The name in parentheses may hold spaces; the fields after it are fixed.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream rest(stat.substr(close + 1));
  std::string state;
  Stat out;
  rest >> state >> out.ppid;
  out.ended = state == "Z" || state == "X";
  return out;
}

}  // namespace

std::vector<pid_t> web_processes_under(pid_t root) { return processes_under(root, kWebProcessComm); }

std::vector<pid_t> processes_under(pid_t root, std::string_view comm) {
  std::multimap<pid_t, pid_t> children;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const Stat st = stat_of(name);
    if (!st.ended) children.emplace(st.ppid, static_cast<pid_t>(std::stol(name)));
  }
  std::vector<pid_t> found;
  std::vector<pid_t> todo{root};
  // The tree under one program is small; the bound only guards against a cycle read mid-change.
  for (std::size_t seen = 0; !todo.empty() && seen < 10000; ++seen) {
    const pid_t p = todo.back();
    todo.pop_back();
    auto [from, to] = children.equal_range(p);
    for (auto it = from; it != to; ++it) {
      todo.push_back(it->second);
      if (read_line(fs::path("/proc") / std::to_string(it->second) / "comm") == comm)
        found.push_back(it->second);
    }
  }
  return found;
}

std::string all_thread_backtraces(pid_t pid) {
  char path[] = "/tmp/morv-e2e-stack-XXXXXX";
  const int out = mkstemp(path);
  if (out < 0) return "(no temporary file for the backtrace)";
  const std::string target = std::to_string(pid);
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, 1);
    dup2(out, 2);
    const int null_in = open("/dev/null", O_RDONLY);
    if (null_in >= 0) dup2(null_in, 0);
    execl("/usr/bin/gdb", "gdb", "-nx", "-batch", "-p", target.c_str(), "-ex", "set pagination off", "-ex",
          "thread apply all bt", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out);
  std::string result;
  if (child < 0) {
    result = "(cannot start gdb)";
  } else {
    // Bounded: a debugger that cannot attach is given up on.
    int status = 0;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kDebuggerSeconds);
    while (!(ended = waitpid(child, &status, WNOHANG) == child) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!ended) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    result = text.str();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) result += "(gdb is not installed: scripts/deps installs it)\n";
    if (!ended) result += "(gdb did not finish within " + std::to_string(kDebuggerSeconds) + " s)\n";
  }
  unlink(path);
  return result;
}

}  // namespace e2e
