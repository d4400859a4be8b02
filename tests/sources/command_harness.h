// In-process command runs for the playlist and catalogue tests: the real dispatcher and a
// PlaylistStore, with a private data folder (XDG_DATA_HOME) per test.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/task_pool.h"
#include "json/source.h"
#include "json/writer.h"
#include "persist/stores.h"
#include "platform/headless/headless_shell.h"
#include "support/driver.h"

namespace sourcestest {

struct Answer {
  bool ok = false;
  std::string body;  // JSON text when ok, else the error text
  json::Value value() const {
    auto v = json::parse(body);
    return v ? *v : json::Value();
  }
};

// Each test gets a new data folder and its own AppHandle, built on the headless shell and the task
// pool. Commands run in process, or each in its own driver run when via_driver_ is set.
class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so tests running in separate
    // processes do not share a folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("morv-sources-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Removes anything an earlier run with the same process id and test name left behind, so every
    // test starts from an empty folder.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The previous value is kept so that TearDown can put it back. A variable that was unset is
    // unset again afterwards.
    if (const char* old = std::getenv("XDG_DATA_HOME")) old_xdg_ = old;
    ::setenv("XDG_DATA_HOME", dir_.c_str(), 1);
    // The variable is set before the handle and the PlaylistStore are built. Anything they read
    // from the environment while being built already points at this folder.
    app_ = std::make_unique<app::AppHandle>(shell_, pool_);
    app_->manage(std::make_shared<persist::PlaylistStore>());
  }
  void TearDown() override {
    if (old_xdg_) ::setenv("XDG_DATA_HOME", old_xdg_->c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");
    std::filesystem::remove_all(dir_);
  }

  // This only checks whether a session bus address is set. It does not check that a keyring
  // actually answers.
  static bool has_keyring() { return std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr; }

  Answer call(const std::string& name, const std::string& args_json = "{}") {
    if (via_driver_) return call_driver(name, args_json);
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    // The promise is held by a shared_ptr that the respond callback also holds. The callback may
    // run on another thread and may fire after this frame has returned.
    auto promise = std::make_shared<std::promise<app::Reply>>();
    auto future = promise->get_future();
    app::Call c;
    c.name = name;
    // If the args text fails to parse, the EXPECT above reports it and an empty object is used
    // instead, so the command still runs.
    c.args = args ? *args : json::Value(json::Object{});
    c.respond = [promise](app::Reply r) { promise->set_value(std::move(r)); };
    // If the dispatcher knows no command of that name, this returns at once with the dispatcher's
    // own not-found text and does not wait.
    if (!app::dispatch_command(*app_, std::move(c))) return {false, app::not_found_text(name)};
    // The wait is bounded. A command that never responds fails the test after 120 s and yields the
    // default Answer, with ok false and an empty body.
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << name << " did not answer";
      return {};
    }
    auto r = future.get();
    return {r.ok, r.body};
  }

  // One command in its own run of the command driver, on this test's data folder.
  Answer call_driver(const std::string& name, const std::string& args_json) {
    // The extra entries come first, then the data folder. Each driver run therefore reads and
    // writes the same files that the in-process path would use.
    std::vector<std::string> env = driver_env_;
    env.push_back("XDG_DATA_HOME=" + dir_.string());
    auto run = testsupport::run_driver({testsupport::request(1, name, args_json)}, env, std::chrono::seconds(120));
    EXPECT_FALSE(run.timed_out) << name;
    json::Value line = run.answer(1);
    // A line with `ok` is a success. Its value is serialized back to text so that body holds JSON,
    // as it does for in-process calls. An `err` string becomes the error text.
    if (const json::Value* v = line.find("ok")) return {true, json::to_string(*v)};
    if (const json::Value* e = line.find("err"); e && e->is_string()) return {false, e->as_string()};
    ADD_FAILURE() << name << ": no answer; stderr: " << run.stderr_text;
    return {};
  }

  // Runs a command that must succeed and answers its parsed result.
  json::Value ok(const std::string& name, const std::string& args_json = "{}") {
    // value() is still parsed after a failed EXPECT, so the test goes on with whatever the body
    // parses to.
    auto a = call(name, args_json);
    EXPECT_TRUE(a.ok) << name << ": " << a.body;
    return a.value();
  }

  std::string err(const std::string& name, const std::string& args_json = "{}") {
    auto a = call(name, args_json);
    EXPECT_FALSE(a.ok) << name << " succeeded: " << a.body;
    return a.body;
  }

  // This is the store's file under the test's data folder. playlists_text reads it whole and gives
  // an empty string when the file does not exist.
  std::filesystem::path playlists_file() const { return dir_ / "com.morvellance.app" / "playlists.json"; }
  std::string playlists_text() const {
    std::ifstream in(playlists_file(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Writes data into this test's folder and returns the full path, for commands that take a local
  // file in place of a URL.
  std::string write_file(const std::string& name, const std::string& data) const {
    auto p = dir_ / name;
    std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }

  // Waits (bounded) for the first event of that name the commands sent; its payload, or nothing.
  std::optional<std::string> wait_event(const std::string& name, std::chrono::seconds within) {
    // wait_for releases events_mu_ while asleep and checks the predicate again after each notify.
    // An event that arrived before this call is found immediately.
    std::unique_lock lk(events_mu_);
    const auto found = [&]() -> const std::string* {
      for (const auto& [event, payload] : events_)
        if (event == name) return &payload;
      return nullptr;
    };
    if (!events_cv_.wait_for(lk, within, [&] { return found() != nullptr; })) return std::nullopt;
    // found() runs again under the lock the predicate last held, so the pointer is valid. The
    // payload is copied before the lock is released.
    return *found();
  }
  std::size_t events_named(const std::string& name) {
    std::lock_guard lk(events_mu_);
    std::size_t n = 0;
    for (const auto& e : events_) n += e.first == name;
    return n;
  }

  std::filesystem::path dir_;
  std::optional<std::string> old_xdg_;
  // The events the commands sent, in order: (name, payload).
  std::mutex events_mu_;
  std::condition_variable events_cv_;
  std::vector<std::pair<std::string, std::string>> events_;
  // Declared after the mutex, condition variable and vector, so all three exist before the shell
  // can call this callback. The callback appends under the lock and notifies outside it.
  platform::HeadlessShell shell_{[this](std::string_view event, const std::string& payload) {
    {
      std::lock_guard lk(events_mu_);
      events_.emplace_back(std::string(event), payload);
    }
    events_cv_.notify_all();
  }};
  app::TaskPool pool_;
  // Declared after shell_ and pool_, so it is destroyed before the two objects it was built on.
  std::unique_ptr<app::AppHandle> app_;
  bool via_driver_ = false;
  std::vector<std::string> driver_env_;  // extra NAME=value entries for driver runs
};

// Returns s as a JSON string literal, including its quotes, ready to be spliced into an args text.
inline std::string quoted(const std::string& s) {
  std::string out;
  json::append_escaped(out, s);
  return out;
}

// A missing or non-string member gives "<absent>", so a comparison with an expected text fails and
// shows that word.
inline std::string str(const json::Value& v, const char* key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? m->as_string() : std::string("<absent>");
}

}  // namespace sourcestest
