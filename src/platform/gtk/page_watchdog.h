// Watches the page's web process so that the program never stays frozen. The page counts as not
// answering from the moment the engine reports its process unresponsive, or from the moment a
// probe the watchdog sent (a question for the page's main thread, one at a time, each second) went
// unanswered; once that has lasted `limit`, or when the process died, `recover` runs.
//
// Threading: main thread only. Ownership: the watchdog holds signal handlers on the view and a
// timer; it must not outlive the view.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

namespace platform::gtk {

class PageWatchdog {
 public:
  enum class Cause { NotAnswering, Died };
  using Clock = std::chrono::steady_clock;

  // recover runs on the main thread; the watchdog starts over after it (a fresh process).
  PageWatchdog(WebKitWebView* view, Clock::duration limit, std::function<void(Cause)> recover);
  ~PageWatchdog();
  PageWatchdog(const PageWatchdog&) = delete;
  PageWatchdog& operator=(const PageWatchdog&) = delete;

  // While paused (the shell gave up on the page and loads nothing), nothing is watched or recovered;
  // resume starts over with the next process.
  void pause() { paused_ = true; }
  void resume();

 private:
  void tick();
  void fire(Cause cause);
  static void on_responsive(GObject* view, GParamSpec*, gpointer self);
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_probe_answer(GObject* view, GAsyncResult* result, gpointer data);

  WebKitWebView* view_;
  Clock::duration limit_;
  std::function<void(Cause)> recover_;
  guint timer_ = 0;
  GCancellable* cancel_;
  // Answers of probes sent to an earlier process are not counted for this one.
  std::uint64_t generation_ = 0;
  std::optional<Clock::time_point> probe_sent_;
  std::optional<Clock::time_point> unresponsive_since_;
  bool paused_ = false;
};

}  // namespace platform::gtk
