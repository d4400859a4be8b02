// The desktop shell: one undecorated GTK window holding the player surfaces under a transparent
// WebKitGTK view that shows the embedded page from the "morvellance" scheme.
//
// Threading: everything but run_on_main and emit runs on the main thread. run_on_main queues on
// the GTK main loop and refuses once the loop has ended; emit hops to the main thread itself.
// Ownership: the shell owns its window, view and bridge; they live until the process ends (the
// program exits from the loop's end without tearing them down).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/app_handle.h"
#include "app/shell.h"
#include "config/app_config.h"
#include "core/result.h"
#include "platform/bridge.h"
#include "platform/gtk/page_stopped_notice.h"
#include "platform/gtk/page_watchdog.h"
#include "platform/page_recovery.h"
#include "platform/headless/headless_shell.h"

namespace platform::gtk {

class GtkShell final : public app::Shell, public WindowOps {
 public:
  // How long the page may go without answering before its process is ended and the page reloaded.
  static constexpr std::chrono::seconds kPageAnswerLimit{10};

  explicit GtkShell(bool automation, std::chrono::seconds page_answer_limit = kPageAnswerLimit)
      : automation_(automation), page_answer_limit_(page_answer_limit) {}
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  // The hook that runs once on the main loop before the page is loaded (so before any call).
  void set_setup_hook(std::function<void()> hook) { setup_hook_ = std::move(hook); }

  // Opens the display, creates the main window from the context and runs the main loop until
  // the window closes. The error text when the shell cannot start.
  core::Status run(const config::AppContext& cx, app::AppHandle& app);

  bool run_on_main(std::function<void()> f) override;
  void emit(std::string_view event, std::string payload_json) override;
  player::SurfaceHost& surfaces() override;

  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  core::Status start_dragging() override;
  core::Status open_external(const std::string& address) override;

 private:
  void build_window(const config::AppContext& cx);
  WebKitWebView* build_view(const config::AppContext& cx);
  std::string page_token();
  // One step back in the page's history (Alt+Left, the mouse's Back button); nothing at its start.
  void go_back();
  // The page froze or its process died: a fresh process loads it again where it was, or at the
  // start page, or nothing more when it keeps failing (page_recovery.h).
  void recover_page(PageWatchdog::Cause cause);
  // The user's "Try again" after the shell stopped loading the page: the start page, afresh.
  void try_page_again();
  // The players the previous document made have nobody to show them to.
  void end_page_players();
  // Hides the view's tooltip until the page names another one (see on_uri_changed).
  void drop_tooltip();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self);
  static gboolean on_enter_fullscreen(WebKitWebView*, gpointer self);
  static gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer self);
  static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self);
  static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self);
  static gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);

  bool automation_;
  std::chrono::seconds page_answer_limit_;
  std::function<void()> setup_hook_;
  app::AppHandle* app_ = nullptr;
  const config::AppContext* cx_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* layer_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<Bridge> bridge_;
  std::unique_ptr<player::SurfaceHost> surfaces_;
  std::unique_ptr<PageWatchdog> watchdog_;
  RecoveryPlan recovery_plan_;
  std::unique_ptr<PageStoppedNotice> stopped_notice_;
  NullSurfaceHost no_surfaces_;
  GdkEvent* last_press_ = nullptr;
  // The path of the page's address: its route, without query or fragment.
  std::string route_;
  std::atomic<bool> loop_alive_{false};
};

}  // namespace platform::gtk
