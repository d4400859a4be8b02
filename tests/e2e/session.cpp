/*
 * Runs the program for end-to-end tests inside a private Xvfb display, driven by WebKitWebDriver
 * on a free loopback port. Session methods send page scripts, bridge invocations, frame switches
 * and screenshots through command and Impl::http, using one libcurl handle to talk to the driver.
 * Impl holds the shared state: the two child processes, the port, the environment, the current
 * session id and the curl handle. session() starts everything once, in this order: temp folders,
 * display, environment, curl, driver, window. A timed-out call or a lost session restarts driver
 * and program before a PageStoppedAnswering is thrown.
 */
#include "e2e/session.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e/web_process.h"
#include "json/source.h"
#include "json/writer.h"

namespace fs = std::filesystem;

namespace e2e {

namespace {

using Clock = std::chrono::steady_clock;

// A child process in its own process group, so that stopping it also stops what it started
// (the driver launches the program).
class Child {
 public:
  Child() = default;
  // Copying is refused because the destructor stops the process group; two copies would signal and
  // reap the same pid.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() { stop(); }

  // keep_fd: a descriptor the child keeps (Xvfb's -displayfd); log: where its output goes.
  // append: the log keeps what an earlier run of the same program wrote.
  void start(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& log,
             int keep_fd = -1, bool append = false) {
    // The argument and environment arrays are built before fork, so the child does no allocation
    // before execve.
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      // setpgid is called both here and in the parent, so the group exists whichever side runs
      // first; stop's kill(-pid_) depends on it.
      setpgid(0, 0);
      // O_CLOEXEC covers only this descriptor; the dup2 copies on 1 and 2 do not carry it and stay
      // open across execve.
      int out = open(log.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC) | O_CLOEXEC, 0644);
      int null_in = open("/dev/null", O_RDONLY);
      if (null_in >= 0) dup2(null_in, 0);
      if (out >= 0) {
        dup2(out, 1);
        dup2(out, 2);
      }
      // Inherited descriptors are closed so the child keeps none of the harness's pipes or
      // sockets, except keep_fd, such as the write end Xvfb reports its display on.
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != keep_fd) close(fd);
      // execve does no PATH search, so argv[0] must be a full path, as find_program returns.
      execve(args[0], args.data(), envp.data());
      // Reached only when execve failed; _exit skips the copied parent's atexit handlers and
      // buffered output.
      _exit(127);
    }
    setpgid(pid_, pid_);
  }

  pid_t pid() const { return pid_; }

  // A WNOHANG wait returns 0 only while the child lives. Once the child has exited this call reaps
  // it, and later calls get -1, so the method keeps answering false.
  bool running() {
    if (pid_ <= 0) return false;
    return waitpid(pid_, nullptr, WNOHANG) == 0;
  }

  // Sends SIGTERM to the whole group and polls for up to 50 × 100 ms, that is 5 s, before a
  // SIGKILL and a blocking wait. Setting pid_ to -1 turns later calls, including the destructor's,
  // into no-ops.
  void stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) != 0) {
        kill(-pid_, SIGKILL);  // anything the child left behind in its group
        pid_ = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// Binding port 0 on loopback lets the kernel choose a port, which getsockname reads back. The
// socket is then closed, so the port is only known to be free at that moment, before the driver
// binds it. Throws when socket, bind or getsockname fails.
int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no free port");
  close(s);
  return ntohs(addr.sin_port);
}

// Only these three folders are searched, in this order, and PATH is ignored. The first executable
// match wins; if none is found the method throws.
std::string find_program(const char* name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p.string();
  }
  throw std::runtime_error(std::string(name) + " is not installed");
}

// libcurl write callback that appends each chunk to the std::string passed as WRITEDATA. Returning
// the full byte count tells libcurl the chunk was taken; any other value would abort the transfer.
size_t collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// Characters outside the base64 alphabet, including '=' padding and line breaks, are skipped. A
// byte is emitted each time 8 bits have gathered. Example: "TWE=" gives 19, 22, 4. After 'W', 12
// bits give (1238>>4)&0xff = 77 ('M'); after 'E', 10 bits give (79236>>2)&0xff = 97 ('a'). The
// result is "Ma". High bits of acc may wrap away, but only its low bits are ever read.
std::string base64_decode(std::string_view in) {
  auto val = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  unsigned acc = 0;
  int bits = 0;
  for (char c : in) {
    int v = val(c);
    if (v < 0) continue;
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

// A call that got no answer within its time.
class CallTimedOut : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The program's watchdog waits longer than a call may, so a frozen page reaches the harness
// first (see session.h).
constexpr long kProgramPageAnswerLimit = 3 * kCallSeconds;

// The base arguments for each program start. restart and start_afresh reset to these before adding
// their extras, so extras never pile up across restarts.
std::vector<std::string> harness_program_args() {
  return {"--automation", "--page-answer-limit=" + std::to_string(kProgramPageAnswerLimit)};
}

}  // namespace

struct Session::Impl {
  fs::path root;
  fs::path data_home;
  Child xvfb;
  Child driver;
  int port = 0;
  std::vector<std::string> env;  // the driver's, which the program inherits
  std::vector<std::string> program_args = harness_program_args();
  std::string session_id;
  // One easy handle serves every driver call; http resets it first, so no option from an earlier
  // call carries over.
  CURL* curl = nullptr;

  // Ends the WebDriver session first, with a 10 s limit, so the driver closes the program; errors
  // are ignored because the driver is stopped anyway. The driver is stopped before Xvfb because
  // the program it launched draws on that display. Last, the temp root is removed. Each step
  // tolerates a partly finished start().
  ~Impl() {
    if (curl && !session_id.empty()) {
      try {
        http("DELETE", "/session/" + session_id, "", 10);
      } catch (const std::exception&) {
        // The driver is stopped below either way.
      }
    }
    if (curl) curl_easy_cleanup(curl);
    driver.stop();
    xvfb.stop();
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }

  // Returns the "value" member of the driver's JSON reply, or a null Value when it has none. A
  // curl timeout becomes CallTimedOut; other transport errors, non-JSON replies and HTTP status
  // 400 or higher become runtime_error. The last of these carries the driver's error and message
  // fields.
  json::Value http(const char* method, const std::string& path, const std::string& body, long timeout_s = 60) {
    std::string url = "http://127.0.0.1:" + std::to_string(port) + path;
    std::string response;
    curl_easy_reset(curl);
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_s);
    // Limits the handle to plain http, the only scheme the local driver uses.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // Only POST sends a body; GET and DELETE ignore the body argument.
    if (std::string_view(method) == "POST") curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // The header list is freed before any throw below, so it never leaks.
    curl_slist_free_all(headers);
    if (rc == CURLE_OPERATION_TIMEDOUT)
      throw CallTimedOut(std::string("webdriver ") + method + " " + path + ": no answer within " +
                         std::to_string(timeout_s) + " s");
    if (rc != CURLE_OK) throw std::runtime_error(std::string("webdriver ") + method + " " + path + ": " + curl_easy_strerror(rc));
    auto parsed = json::parse(response);
    if (!parsed) throw std::runtime_error("webdriver answered no JSON: " + response.substr(0, 200));
    const json::Value* value = parsed->find("value");
    json::Value v = value ? *value : json::Value();
    if (status >= 400) {
      const json::Value* msg = v.find("message");
      const json::Value* err = v.find("error");
      throw std::runtime_error("webdriver " + std::string(method) + " " + path + ": " +
                               (err && err->is_string() ? err->as_string() : "error") + ": " +
                               (msg && msg->is_string() ? msg->as_string() : response.substr(0, 300)));
    }
    return v;
  }
};

fs::path Session::output_dir() {
  // MORV_E2E_OUTPUT_DIR is a compile-time macro; the folder is created on every call, so callers
  // can write into it right away.
  fs::path dir = MORV_E2E_OUTPUT_DIR;
  fs::create_directories(dir);
  return dir;
}

namespace {
// The page's console lines in the program's output, in order.
std::vector<std::string> read_console_lines() {
  // Reads the whole driver log on every call. The log is appended across driver restarts, so lines
  // from earlier program starts in this run are counted too.
  std::ifstream log(Session::output_dir() / "webdriver.log");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(log, line)) {
    if (line.find("CONSOLE ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}
}  // namespace

std::string Session::console_lines() {
  std::string out;
  for (const auto& line : read_console_lines()) out += line + "\n";
  return out.empty() ? "(no console lines)\n" : out;
}

// Counts matching lines, not occurrences: a line holding the text twice counts once.
std::size_t Session::console_count(const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : read_console_lines()) n += line.find(text) != std::string::npos ? 1 : 0;
  return n;
}

Session::Session(Impl* impl) : impl_(impl) {}
Session::~Session() { delete impl_; }

const fs::path& Session::data_home() const { return impl_->data_home; }

// Every session command gets the kCallSeconds limit. CallTimedOut derives from runtime_error, so
// it must be caught first. Both recovery paths print the web process stacks and start afresh, then
// throw PageStoppedAnswering: the current test fails, and later tests get a new program. Any other
// error is rethrown as it is.
json::Value Session::command(const char* method, const std::string& path, const std::string& body) {
  try {
    return impl_->http(method, "/session/" + impl_->session_id + path, body, kCallSeconds);
  } catch (const CallTimedOut& e) {
    print_web_process_stacks(std::string(e.what()) + "; the page stopped answering");
    start_afresh({});
    throw PageStoppedAnswering(std::string(e.what()) + ": the page stopped answering (its stacks are printed above); "
                               "the program was started again for the checks that follow");
  } catch (const std::runtime_error& e) {
    // The driver ends its session when the page's process crashed or hung; every later call
    // would fail the same way.
    if (std::string_view(e.what()).find("invalid session id") == std::string_view::npos) throw;
    print_web_process_stacks(std::string(e.what()) + "; the driver lost the page");
    start_afresh({});
    throw PageStoppedAnswering(std::string(e.what()) + ": the driver lost the page (its process crashed or hung); "
                               "the program was started again for the checks that follow");
  }
}

std::vector<int> Session::web_processes() const {
  auto found = web_processes_under(impl_->driver.pid());
  return {found.begin(), found.end()};
}

// Runs a synchronous script; the script reaches args through arguments, as the page scripts in the
// tests do.
json::Value Session::execute(std::string_view script, json::Array args) {
  json::Object body{{"script", json::Value(script)}, {"args", json::Value(std::move(args))}};
  return command("POST", "/execute/sync", json::to_string(json::Value(std::move(body))));
}

json::Value Session::execute_async(std::string_view script, json::Array args) {
  json::Object body{{"script", json::Value(script)}, {"args", json::Value(std::move(args))}};
  return command("POST", "/execute/async", json::to_string(json::Value(std::move(body))));
}

// Rejects malformed argument JSON before the page sees it. The async script resolves through its
// done callback with {ok, value}. undefined becomes null so that value is always present, and a
// rejection's error comes back as value with ok false. Throws when the reply has no boolean ok.
Settled Session::invoke(std::string_view cmd, std::string_view args_json) {
  auto args = json::parse(args_json);
  if (!args) throw std::runtime_error("bad test arguments: " + args.error());
  json::Value r = execute_async(
      "const [cmd, args, done] = arguments;"
      "window.__MORV__.invoke(cmd, args).then("
      "  (v) => done({ok: true, value: v === undefined ? null : v}),"
      "  (e) => done({ok: false, value: e}));",
      json::Array{json::Value(cmd), *args});
  const json::Value* ok = r.find("ok");
  const json::Value* value = r.find("value");
  if (!ok || !ok->is_bool()) throw std::runtime_error("invoke answered " + json::to_string(r));
  return {ok->as_bool(), value ? *value : json::Value()};
}

// Polls every 100 ms, and only a literal true ends the wait; truthy non-booleans do not. A call
// started just before the deadline can run up to kCallSeconds, so the whole wait may outlast
// timeout_ms. PageStoppedAnswering is passed on, because the program was just restarted.
bool Session::wait_for(std::string_view script, int timeout_ms) {
  auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (Clock::now() < end) {
    try {
      json::Value v = execute(script);
      if (v.is_bool() && v.as_bool()) return true;
    } catch (const PageStoppedAnswering&) {
      throw;
    } catch (const std::exception&) {
      // The page may be between documents.
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Animations that repeat forever, such as spinners, are ignored, since they would never stop
// running.
bool Session::wait_until_settled(int timeout_ms) {
  return wait_for(
      "return document.getAnimations().every((a) => a.playState !== 'running' ||"
      " a.effect?.getComputedTiming().iterations === Infinity);",
      timeout_ms);
}

// The driver returns the snapshot as base64 text. Returns false when the reply is not a string or
// the file could not be written.
bool Session::screenshot(const fs::path& path) {
  json::Value v = command("GET", "/screenshot", "");
  if (!v.is_string()) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << base64_decode(v.as_string());
  return static_cast<bool>(out);
}

void Session::switch_to_frame(std::optional<int> index) {
  // A null id, sent when no index is given, selects the top-level browsing context in WebDriver.
  json::Object body{{"id", index ? json::Value(std::int64_t(*index)) : json::Value()}};
  command("POST", "/frame", json::to_string(json::Value(std::move(body))));
}

void Session::reload() {
  command("POST", "/refresh", "{}");
  // The wait's result is ignored, so reload returns even if the page never became ready.
  wait_for("return document.readyState === 'complete' && !!window.__MORV__;");
}

namespace {

// Requiring the program's own scheme means a blank or error page does not count as loaded.
constexpr const char* kPageReady =
    "return location.href.startsWith('morvellance://localhost/') && document.readyState === 'complete' &&"
    " !!window.__MORV__;";

// The driver launches the program for a new session and ends it with the session.
void open_window(Session& s, Session::Impl& impl) {
  // The capabilities give the driver the program binary and its arguments. Session creation may
  // take 90 s because it includes launching the program; after that the page has 60 s to load.
  json::Array args;
  for (const auto& a : impl.program_args) args.push_back(json::Value(a));
  json::Object browser{{"binary", json::Value(std::string(MORV_E2E_PROGRAM))}, {"args", json::Value(std::move(args))}};
  // Page loads end within the driver's limit, before the harness's per-call limit.
  json::Object timeouts{{"pageLoad", json::Value(std::int64_t(30000))}, {"script", json::Value(std::int64_t(30000))}};
  json::Object always{{"webkitgtk:browserOptions", json::Value(std::move(browser))},
                      {"timeouts", json::Value(std::move(timeouts))}};
  json::Object caps{{"alwaysMatch", json::Value(std::move(always))}};
  json::Object body{{"capabilities", json::Value(std::move(caps))}};
  json::Value created = impl.http("POST", "/session", json::to_string(json::Value(std::move(body))), 90);
  const json::Value* id = created.find("sessionId");
  if (!id || !id->is_string()) throw std::runtime_error("no session: " + json::to_string(created));
  impl.session_id = id->as_string();
  if (!s.wait_for(kPageReady, 60000)) throw std::runtime_error("the page did not load in the program's window");
}

// fresh_log: the first start begins the log; later starts add to it.
void start_driver(Session::Impl& impl, bool fresh_log);

}  // namespace

// A clean DELETE lets the driver close the program. A failed one falls back to start_afresh.
void Session::restart(std::vector<std::string> extra_args) {
  try {
    impl_->http("DELETE", "/session/" + impl_->session_id, "", kCallSeconds);
  } catch (const std::exception&) {
    // A session the driver already dropped (the page's process died) leaves the program running:
    // everything starts afresh instead.
    start_afresh(std::move(extra_args));
    return;
  }
  impl_->session_id.clear();
  // The old program ends before the next one opens the same data folders.
  const auto end = Clock::now() + std::chrono::seconds(30);
  while (program_pid() > 0 && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Any program process that outlived the 30 s wait is killed so it cannot share the data folders
  // with the next one.
  for (pid_t pid : processes_under(impl_->driver.pid(), "morvellance")) kill(pid, SIGKILL);
  impl_->program_args = harness_program_args();
  impl_->program_args.insert(impl_->program_args.end(), extra_args.begin(), extra_args.end());
  open_window(*this, *impl_);
}

void Session::print_web_process_stacks(const std::string& why) {
  const auto found = web_processes_under(impl_->driver.pid());
  std::cout << "e2e: " << why << ". Stacks of the program's web process" << (found.size() == 1 ? "" : "es") << ":\n";
  for (pid_t pid : found) std::cout << "---- web process " << pid << "\n" << all_thread_backtraces(pid) << "\n";
  if (found.empty()) std::cout << "(no web process left)\n";
  std::cout.flush();
}

// The session id is cleared so no DELETE is sent for a session the driver lost. Stopping the
// driver's process group also ends the program it launched. The log is appended, not truncated.
void Session::start_afresh(std::vector<std::string> extra_args) {
  // A frozen web process would not end by itself when its program goes.
  for (pid_t pid : web_processes_under(impl_->driver.pid())) kill(pid, SIGKILL);
  impl_->session_id.clear();
  impl_->driver.stop();
  impl_->program_args = harness_program_args();
  impl_->program_args.insert(impl_->program_args.end(), extra_args.begin(), extra_args.end());
  start_driver(*impl_, false);
  open_window(*this, *impl_);
}

// Returns the first matching process under the driver, or -1 when the program is not running.
int Session::program_pid() const {
  auto found = processes_under(impl_->driver.pid(), "morvellance");
  return found.empty() ? -1 : found.front();
}

namespace {

// Starts WebKitWebDriver with the harness's environment and waits until it is ready.
void start_driver(Session::Impl& impl, bool fresh_log) {
  // Polls /status every 100 ms, with a 2 s limit per call, for up to 20 s. It stops early if the
  // driver process exits. Connection errors while the driver is still binding are expected and
  // ignored.
  impl.port = free_port();
  impl.driver.start({find_program("WebKitWebDriver"), "--port=" + std::to_string(impl.port), "--host=127.0.0.1"},
                    impl.env, Session::output_dir() / "webdriver.log", -1, /*append=*/!fresh_log);
  bool ready = false;
  const auto end = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < end && impl.driver.running()) {
    try {
      json::Value st = impl.http("GET", "/status", "", 2);
      const json::Value* r = st.find("ready");
      if (r && r->is_bool() && r->as_bool()) {
        ready = true;
        break;
      }
    } catch (const std::exception&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!ready) throw std::runtime_error("WebKitWebDriver did not come up (see webdriver.log)");
}

std::unique_ptr<Session> start() {
  // The Session takes ownership of impl at once, so a throw further down runs ~Impl. That
  // destructor stops whatever children were started and removes the temp root.
  auto* impl = new Session::Impl();
  std::unique_ptr<Session> s(new Session(impl));
  fs::path out = Session::output_dir();

  char tmpl[] = "/tmp/morv-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
  impl->root = tmpl;
  for (const char* d : {"data", "config", "cache", "runtime"}) fs::create_directories(impl->root / d);
  // The runtime folder is owner-only (0700), as the XDG base directory rules require of
  // XDG_RUNTIME_DIR.
  fs::permissions(impl->root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  impl->data_home = impl->root / "data";

  // A display of our own: Xvfb picks a free number and writes it to the pipe.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  impl->xvfb.start({find_program("Xvfb"), "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24",
                    "-nolisten", "tcp", "-noreset"},
                   {}, out / "xvfb.log", fds[1]);
  // The parent closes its write end, so a read returns 0 and ends the loop if Xvfb exits without
  // writing.
  close(fds[1]);
  std::string display;
  pollfd pfd{fds[0], POLLIN, 0};
  auto end = Clock::now() + std::chrono::seconds(15);
  // Reads until a newline ends the display number or 15 s pass, polling in 200 ms steps.
  while (Clock::now() < end && (display.empty() || display.back() != '\n')) {
    if (poll(&pfd, 1, 200) > 0) {
      char buf[32];
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      display.append(buf, static_cast<std::size_t>(n));
    }
  }
  close(fds[0]);
  while (!display.empty() && (display.back() == '\n' || display.back() == ' ')) display.pop_back();
  if (display.empty()) throw std::runtime_error("Xvfb did not start (see xvfb.log)");

  // The program's environment holds only these variables. HOME and the XDG folders point into the
  // temp root, so nothing the program writes survives the run.
  std::vector<std::string> env = {
      "DISPLAY=:" + display,
      "HOME=" + (impl->root / "data").string(),
      "XDG_DATA_HOME=" + (impl->root / "data").string(),
      "XDG_CONFIG_HOME=" + (impl->root / "config").string(),
      "XDG_CACHE_HOME=" + (impl->root / "cache").string(),
      "XDG_RUNTIME_DIR=" + (impl->root / "runtime").string(),
      "PATH=/usr/bin:/bin",
      "LANG=C.UTF-8",
      "GDK_BACKEND=x11",
      "NO_AT_BRIDGE=1",
  };
  if (const char* dbus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + dbus);
  // The update host: a local one a test started (see settings_test.cpp), else an address where
  // nothing answers, so the program's own update check never leaves the machine.
  const char* update_url = std::getenv("MORV_UPDATE_URL");
  env.push_back(std::string("MORV_UPDATE_URL=") + (update_url ? update_url : "http://127.0.0.1:9"));
  if (const char* allow = std::getenv("MORV_UPDATE_ALLOW_LOOPBACK_HTTP")) env.push_back(std::string("MORV_UPDATE_ALLOW_LOOPBACK_HTTP=") + allow);
  // Where the program finds the movie database: a test that serves a fake one sets these before
  // the session starts (see set_metadata_host in session.h).
  for (const char* name : {"MORV_TMDB_URL", "MORV_TMDB_API_KEY", "MORV_TMDB_IMAGE_URL", "MORV_OMDB_URL"})
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  impl->env = std::move(env);
  // The curl handle must exist before start_driver, whose status polls go through http.
  impl->curl = curl_easy_init();
  start_driver(*impl, true);
  open_window(*s, *impl);
  return s;
}

std::unique_ptr<Session> shared;
std::string failure;

// Stops the window, driver and display after the last test, while the libraries they use are
// still whole (static destruction order would not promise that).
class Teardown final : public ::testing::Environment {
 public:
  // Runs after the last test, so the shared session is torn down while libcurl and the rest are
  // still intact.
  void TearDown() override { shared.reset(); }
};
[[maybe_unused]] ::testing::Environment* const teardown = ::testing::AddGlobalTestEnvironment(new Teardown);

}  // namespace

// The values reach the program only through start(), which copies the environment once;
// start_afresh reuses that copy. So they must be set before the first session() call.
// MORV_OMDB_URL is not set here.
void set_metadata_host(const std::string& api_base, const std::string& api_key, const std::string& image_base) {
  setenv("MORV_TMDB_URL", api_base.c_str(), 1);
  setenv("MORV_TMDB_API_KEY", api_key.c_str(), 1);
  setenv("MORV_TMDB_IMAGE_URL", image_base.c_str(), 1);
}

Session& session() {
  // Starts at most once. A failed start is remembered, and every later call throws the same
  // message without retrying.
  if (!shared && failure.empty()) {
    try {
      shared = start();
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  if (!shared) throw std::runtime_error("end-to-end session did not start: " + failure);
  return *shared;
}

}  // namespace e2e
