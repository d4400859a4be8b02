#include "platform/gtk/run.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_handle.h"
#include "app/setup.h"
#include "app/task_pool.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "platform/gtk/gtk_shell.h"

namespace platform::gtk {

namespace {

constexpr std::size_t kContextStack = 8u * 1024 * 1024;
constexpr int kFatalExit = 101;
constexpr std::string_view kPageAnswerLimitOption = "--page-answer-limit=";

// Whole seconds from 1 to one hour; anything else is no value.
std::optional<std::chrono::seconds> parse_seconds(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  if (n < 1 || n > 3600) return std::nullopt;
  return std::chrono::seconds(n);
}

[[noreturn]] void fatal(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  std::_Exit(kFatalExit);
}

struct ContextJob {
  const config::AssetTable* assets;
  std::optional<config::AppContext> result;
};

void* run_context_thread(void* p) {
  auto* job = static_cast<ContextJob*>(p);
  try {
    job->result = config::build_app_context(*job->assets);
  } catch (...) {
    // Left empty: run reports it.
  }
  return nullptr;
}

// Builds the context on a thread of its own with an 8 MiB stack and waits for it.
config::AppContext build_context_on_thread(const config::AssetTable& assets) {
  ContextJob job{&assets, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  if (rc == 0) rc = pthread_create(&thread, &attr, run_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal("unable to create thread with 8MiB stack: " + std::string(std::strerror(rc)));
  pthread_setname_np(thread, "app-context");
  pthread_join(thread, nullptr);
  if (!job.result) fatal("thread 'app-context' panicked: the generated application context failed during its creation");
  return std::move(*job.result);
}

}  // namespace

void run(int argc, char** argv) {
  bool automation = false;
  std::chrono::seconds page_answer_limit = GtkShell::kPageAnswerLimit;
  std::optional<std::chrono::seconds> limit_for_test;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--automation") automation = true;
    if (arg.starts_with(kPageAnswerLimitOption)) limit_for_test = parse_seconds(arg.substr(kPageAnswerLimitOption.size()));
  }
  // Only a test driving the program may change it: the end-to-end harness lets the page go
  // unanswered longer than its own call limit, so that it sees a frozen page first and prints
  // where it froze.
  if (automation && limit_for_test) page_answer_limit = *limit_for_test;

  // 1. The shell, not yet on screen. Its plugins (open with the system handler, the platform
  //    name, and the inert "mpv" and "updater" plugins) are part of its bridge.
  GtkShell shell(automation, page_answer_limit);
  app::TaskPool tasks;
  app::AppHandle app(shell, tasks);
  // 2.-3. The five stores, empty.
  app::register_stores(app);
  // 4.-5. The setup hook; the bridge hands the page's calls to the dispatcher.
  shell.set_setup_hook([&app] { app::app_setup(app); });
  // 6. The configuration.
  config::AppContext cx = build_context_on_thread(config::embedded_assets());
  // 7. The window and its loop.
  core::Status status = shell.run(cx, app);
  if (!status) fatal("error while running Morvellance: " + status.error());
  // Closing the window ends the program at once: every change was saved when it was made, and
  // running commands, players and the proxy end with the process (no waiting for downloads).
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace platform::gtk
