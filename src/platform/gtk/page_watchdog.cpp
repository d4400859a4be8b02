#include "platform/gtk/page_watchdog.h"

#include <memory>
#include <utility>

namespace platform::gtk {

namespace {

constexpr guint kTickMs = 1000;

// What a probe carries to its answer: the watchdog and the process generation it was sent to.
struct Probe {
  PageWatchdog* watchdog;
  std::uint64_t generation;
};

}  // namespace

PageWatchdog::PageWatchdog(WebKitWebView* view, Clock::duration limit, std::function<void(Cause)> recover)
    : view_(view), limit_(limit), recover_(std::move(recover)), cancel_(g_cancellable_new()) {
  g_signal_connect(view_, "notify::is-web-process-responsive", G_CALLBACK(on_responsive), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
  timer_ = g_timeout_add(
      kTickMs,
      [](gpointer self) -> gboolean {
        static_cast<PageWatchdog*>(self)->tick();
        return G_SOURCE_CONTINUE;
      },
      this);
}

PageWatchdog::~PageWatchdog() {
  g_source_remove(timer_);
  g_signal_handlers_disconnect_by_data(view_, this);
  // Answers still on their way see the cancellation and leave the watchdog alone.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
}

void PageWatchdog::resume() {
  ++generation_;
  probe_sent_.reset();
  unresponsive_since_.reset();
  paused_ = false;
}

void PageWatchdog::tick() {
  if (paused_) return;
  const auto now = Clock::now();
  auto since = probe_sent_;
  if (unresponsive_since_ && (!since || *unresponsive_since_ < *since)) since = unresponsive_since_;
  if (since && now - *since >= limit_) {
    fire(Cause::NotAnswering);
    return;
  }
  if (probe_sent_) return;
  probe_sent_ = now;
  // A question the page's main thread answers without running any script: the engine runs a
  // script from the program as the user's gesture and takes the page's user activation away after
  // it, which would cost a click pressed meanwhile its right to go full screen.
  webkit_web_view_can_execute_editing_command(view_, WEBKIT_EDITING_COMMAND_COPY, cancel_, on_probe_answer,
                                              new Probe{this, generation_});
}

void PageWatchdog::on_probe_answer(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  GError* error = nullptr;
  (void)webkit_web_view_can_execute_editing_command_finish(WEBKIT_WEB_VIEW(view), result, &error);
  const bool cancelled = error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error) g_error_free(error);
  if (cancelled) return;  // the watchdog is gone
  // Any answer counts, an error too (a document between loads): the process's main thread ran.
  PageWatchdog& self = *probe->watchdog;
  if (probe->generation == self.generation_) self.probe_sent_.reset();
}

void PageWatchdog::on_responsive(GObject* view, GParamSpec*, gpointer p) {
  auto& self = *static_cast<PageWatchdog*>(p);
  if (webkit_web_view_get_is_web_process_responsive(WEBKIT_WEB_VIEW(view)))
    self.unresponsive_since_.reset();
  else if (!self.unresponsive_since_)
    self.unresponsive_since_ = Clock::now();
}

void PageWatchdog::on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer p) {
  // The watchdog's own ending of a frozen process was already recovered from.
  auto& self = *static_cast<PageWatchdog*>(p);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self.paused_) return;
  self.fire(Cause::Died);
}

void PageWatchdog::fire(Cause cause) {
  ++generation_;
  probe_sent_.reset();
  unresponsive_since_.reset();
  recover_(cause);
}

}  // namespace platform::gtk
