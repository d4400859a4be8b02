/*
 * Starts the driver binary as a child with piped stdin, stdout and stderr. One poll loop writes
 * all request lines and drains both outputs, which keeps the child from blocking on a full pipe
 * while input is still pending. After the child exits, stdout is split into lines, which answer
 * and events parse on demand. environment_with builds the child's environment and request builds
 * each input line.
 */
#include "support/driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "json/source.h"
#include "json/writer.h"

extern char** environ;

namespace testsupport {

std::string driver_path() { return std::string(MORV_BINARY_DIR) + "/bin/morvellance-driver"; }

std::vector<std::string> environment_with(const std::vector<std::string>& env) {
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) envs.emplace_back(*e);
  for (const auto& kv : env) {
    // The name keeps its '=', so "HOME=/x" replaces "HOME=..." and leaves "HOMEDIR=..." alone.
    auto name = kv.substr(0, kv.find('=') + 1);
    std::erase_if(envs, [&](const std::string& s) { return s.rfind(name, 0) == 0; });
    envs.push_back(kv);
  }
  return envs;
}

std::string request(long long id, std::string_view cmd, std::string_view args_json) {
  std::string s = "{\"id\":" + std::to_string(id) + ",\"cmd\":";
  // Only cmd is escaped; args_json is pasted verbatim, so it must already be valid JSON.
  json::append_escaped(s, cmd);
  s += ",\"args\":";
  s += args_json;
  s += '}';
  return s;
}

json::Value DriverRun::answer(long long id) const {
  for (const auto& l : lines) {
    auto v = json::parse(l);
    if (!v || !v->is_object()) continue;
    const json::Value* i = v->find("id");
    // Ids are compared as doubles, and the first matching line wins.
    if (i && i->is_integer() && i->as_number() == static_cast<double>(id)) return *v;
  }
  return {};
}

std::vector<json::Value> DriverRun::events() const {
  std::vector<json::Value> out;
  for (const auto& l : lines) {
    auto v = json::parse(l);
    if (v && v->find("event")) out.push_back(*v);
  }
  return out;
}

DriverRun run_driver(const std::vector<std::string>& requests, const std::vector<std::string>& env,
                     std::chrono::seconds deadline) {
  DriverRun run;
  int in[2], out[2], err[2];
  // O_CLOEXEC keeps the pipe ends out of the exec'd child; only the dup2 copies on 0, 1 and 2
  // survive, because dup2 clears that flag.
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return run;
  std::vector<std::string> envs = environment_with(env);
  std::vector<char*> envp;
  // envp points into envs, which must stay alive until execve.
  for (auto& s : envs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string path = driver_path();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    char* argv[] = {path.data(), nullptr};
    execve(path.c_str(), argv, envp.data());
    // Reached only when execve fails, so exit_code 127 means the binary could not be started.
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  std::string input;
  for (const auto& r : requests) input += r + "\n";
  std::size_t written = 0;
  // All three ends are non-blocking, so the reads and writes below never stall and poll only paces
  // the loop.
  fcntl(in[1], F_SETFL, O_NONBLOCK);
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  std::string outbuf, errbuf;
  auto end = std::chrono::steady_clock::now() + deadline;
  bool out_open = true, err_open = true, in_open = true;
  // With no requests, stdin is closed at once so the driver sees end of input.
  if (input.empty()) {
    close(in[1]);
    in_open = false;
  }
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_open) fds[n++] = {in[1], POLLOUT, 0};
    // The wait is capped at 200 ms so the deadline is rechecked regularly.
    poll(fds, static_cast<nfds_t>(n), static_cast<int>(std::min<long long>(left.count(), 200)));
    char buf[65536];
    if (out_open) {
      ssize_t k = read(out[0], buf, sizeof buf);
      if (k > 0) outbuf.append(buf, static_cast<std::size_t>(k));
      else if (k == 0) out_open = false;
    }
    if (err_open) {
      ssize_t k = read(err[0], buf, sizeof buf);
      if (k > 0) errbuf.append(buf, static_cast<std::size_t>(k));
      else if (k == 0) err_open = false;
    }
    if (in_open) {
      ssize_t k = write(in[1], input.data() + written, input.size() - written);
      if (k > 0) written += static_cast<std::size_t>(k);
      // Closing stdin after the last byte gives the driver end of input; a hard write error also
      // closes it.
      if (written == input.size() || (k < 0 && errno != EAGAIN)) {
        close(in[1]);
        in_open = false;
      }
    }
  }
  if (in_open) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  // Also reaps a child killed on timeout.
  waitpid(pid, &status, 0);
  // A child ended by a signal, including the timeout kill, reports -1.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::size_t start = 0;
  while (start < outbuf.size()) {
    auto nl = outbuf.find('\n', start);
    // A final line without a newline is kept, and a trailing newline adds no empty line: "a\nb"
    // and "a\nb\n" both give ["a","b"].
    if (nl == std::string::npos) nl = outbuf.size();
    run.lines.push_back(outbuf.substr(start, nl - start));
    start = nl + 1;
  }
  run.stderr_text = errbuf;
  return run;
}

}  // namespace testsupport
