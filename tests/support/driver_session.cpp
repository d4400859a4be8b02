/*
 * Keeps one driver child running, with stdin and stdout piped and stderr sent to /dev/null. Each
 * call writes one request line with the next id, then reads lines until one carries that id.
 * read_line keeps unread output in buf_ between calls, and lines for other ids or events are
 * dropped. The destructor closes stdin, waits up to about 5 s, then kills the child.
 */
#include "support/driver_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "json/source.h"
#include "support/driver.h"

namespace testsupport {

DriverSession::DriverSession(const std::vector<std::string>& env) {
  int in[2], out[2];
  // On failure pid_ stays -1, so running() is false and call answers Null.
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  std::vector<std::string> envs = environment_with(env);
  std::vector<char*> envp;
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = driver_path();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    char* argv[] = {path.data(), nullptr};
    execve(path.c_str(), argv, envp.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return;
  }
  pid_ = pid;
  in_ = in[1];
  out_ = out[0];
  // Only stdout is non-blocking; stdin stays blocking so call's write loop can send the whole
  // line.
  fcntl(out_, F_SETFL, O_NONBLOCK);
}

DriverSession::~DriverSession() {
  // Closing stdin first lets the driver see end of input and exit on its own.
  if (in_ >= 0) close(in_);
  if (pid_ > 0) {
    int status = 0;
    bool ended = false;
    // 250 tries of 20 ms each is 5 s.
    for (int i = 0; i < 250 && !ended; ++i) {  // up to 5 s
      ended = waitpid(pid_, &status, WNOHANG) == pid_;
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  if (out_ >= 0) close(out_);
}

bool DriverSession::read_line(std::string& line, std::chrono::steady_clock::time_point deadline) {
  while (true) {
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    // A poll timeout or interruption loops back to recheck the deadline.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    // At end of output, a partial line stays in buf_ and is not returned.
    if (n == 0) return false;  // the driver ended
    if (n > 0) buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

json::Value DriverSession::call(std::string_view cmd, std::string_view args_json, std::chrono::milliseconds limit) {
  if (pid_ <= 0) return {};
  // Ids start at 1 and grow by one, so answers cannot be confused with earlier calls.
  const long long id = next_id_++;
  std::string req = testsupport::request(id, cmd, args_json) + "\n";
  std::size_t off = 0;
  while (off < req.size()) {
    ssize_t n = write(in_, req.data() + off, req.size() - off);
    if (n <= 0) return {};
    off += static_cast<std::size_t>(n);
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string line;
  while (read_line(line, deadline)) {
    auto v = json::parse(line);
    // Non-JSON lines, events and answers to other ids are skipped and lost.
    if (!v || !v->is_object()) continue;
    const json::Value* got = v->find("id");
    if (got && got->is_integer() && got->as_number() == static_cast<double>(id)) return *v;
  }
  return {};
}

}  // namespace testsupport
