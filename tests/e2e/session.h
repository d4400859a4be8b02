// End-to-end harness: the real program under Xvfb, driven through WebKitWebDriver.
//
// session() starts, once per test program, a private X server (a free display chosen by Xvfb),
// WebKitWebDriver on a free loopback port, and a WebDriver session that launches the program with
// --automation against temporary data, config and cache folders. Every test of the program shares
// that one window; it is closed and everything stopped when the program ends. Tests that need a
// clean page call reload().
//
// Scripts run in the page as WebDriver "execute script" bodies; invoke() runs a call through the
// page's bridge and answers the settled value or the rejection text.
//
// A frozen page fails one check, not all that follow: a call the page leaves unanswered for
// kCallSeconds prints every thread's stack of the program's web processes, starts the program
// again (same data folders) and throws PageStoppedAnswering; so does a call the driver refuses
// because it dropped the session (it does when the page's process dies or hangs). The program is
// started with a page watchdog slower than that limit, so the harness sees a freeze before the
// program recovers from it.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace e2e {

// How long one WebDriver call may go unanswered. WebDriver's own limits (scripts and page loads,
// 30 s) answer before it, so only a page or driver that stopped answering reaches it.
inline constexpr long kCallSeconds = 45;

// Thrown by a call the page left unanswered, after the program was started again.
class PageStoppedAnswering : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Settled {
  bool ok;
  json::Value value;  // the result, or the rejection value (a string for every bridge error)
};

class Session {
 public:
  // A synchronous script: `return ...;` gives the answer.
  json::Value execute(std::string_view script, json::Array args = {});
  // An asynchronous script: the last argument is the callback that gives the answer.
  json::Value execute_async(std::string_view script, json::Array args = {});
  // Calls cmd through window.__MORV__.invoke with the given arguments (JSON object text).
  Settled invoke(std::string_view cmd, std::string_view args_json = "{}");
  // Waits (bounded) until script answers true; false if it never did. A page that stops answering
  // ends the wait at once (PageStoppedAnswering).
  bool wait_for(std::string_view script, int timeout_ms = 60000);
  // The window's screenshot as PNG, written to path; false if the driver gave none.
  bool screenshot(const std::filesystem::path& path);
  // Waits (bounded) until no transition or finite animation of the page runs, so a screenshot
  // shows the settled page; false if one still ran at the deadline.
  bool wait_until_settled(int timeout_ms = 60000);
  // Sends the following scripts to the top document's index-th frame, or back to the top document
  // (nullopt).
  void switch_to_frame(std::optional<int> index);
  // Reloads the page and waits until it has loaded again.
  void reload();
  // Ends the program and starts it again on the same data folders; waits until its page loaded.
  // extra_args follow the harness's own options (a later option wins), for example
  // "--page-answer-limit=10" for the program's own watchdog time.
  void restart(std::vector<std::string> extra_args = {});
  // The program's process (-1 when there is none) and its web processes (see web_process.h).
  int program_pid() const;
  std::vector<int> web_processes() const;

  // The folder (under the build tree) where tests leave screenshots and logs.
  static std::filesystem::path output_dir();
  // The page's console lines so far (the program writes them to its output while driven by a
  // test), for failure messages.
  static std::string console_lines();
  // How many of those lines hold the text.
  static std::size_t console_count(const std::string& text);
  // The program's temporary data folder ($XDG_DATA_HOME).
  const std::filesystem::path& data_home() const;

  struct Impl;
  explicit Session(Impl* impl);
  ~Session();

 private:
  json::Value command(const char* method, const std::string& path, const std::string& body);
  // Where the page's processes stand, when a call went wrong.
  void print_web_process_stacks(const std::string& why);
  // A new driver and program (same data folders) with the harness's options and extra_args.
  void start_afresh(std::vector<std::string> extra_args);
  Impl* impl_;
};

// The shared session; a test fails (and the rest are skipped) if it cannot start.
Session& session();

// The program of the shared session reaches the movie database at these addresses (a fake host in
// the test). Takes effect only when called before session() first runs, so a test program calls it
// from a global test environment's SetUp; the variables are MORV_TMDB_URL, MORV_TMDB_API_KEY and
// MORV_TMDB_IMAGE_URL.
void set_metadata_host(const std::string& api_base, const std::string& api_key, const std::string& image_base);

}  // namespace e2e
