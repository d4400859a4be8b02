#include "platform/gtk/gtk_shell.h"

#include <sys/random.h>

#include <clocale>
#include <cstdlib>

#include "app/task_pool.h"
#include "config/page_files.h"
#include "platform/bridge_script.h"
#include "platform/downloads.h"
#include "platform/gtk/network_proxy.h"
#include "platform/gtk/player_surfaces.h"
#include "platform/page_recovery.h"
#include "player/mpv_store.h"

namespace platform::gtk {

namespace {

constexpr const char* kHandlerName = "morvellance";

template <class T>
struct GObjectUnref {
  void operator()(T* p) const { if (p) g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;

// The page's own background (--bg-primary): what shows wherever neither the page nor a player
// surface paints, so a player going away never uncovers the toolkit's light theme colour.
constexpr double kPageBackground[3] = {0x0f / 255.0, 0x0f / 255.0, 0x0f / 255.0};

// The mouse's Back button (X11 button 8).
constexpr guint kBackButton = 8;

gboolean paint_page_background(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_source_rgb(cr, kPageBackground[0], kPageBackground[1], kPageBackground[2]);
  cairo_paint(cr);
  return FALSE;  // the surfaces are drawn over it
}

const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    default: return "Internal Server Error";
  }
}

}  // namespace

std::string GtkShell::page_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

core::Status GtkShell::run(const config::AppContext& cx, app::AppHandle& app) {
  int argc = 0;
  char** argv = nullptr;
  if (!gtk_init_check(&argc, &argv)) {
    const char* display = std::getenv("DISPLAY");
    return core::err(std::string("cannot open display: ") + (display ? display : ""));
  }
  // gtk_init adopted the user's locale; libmpv needs the C numeric locale, and no worker runs yet.
  std::setlocale(LC_NUMERIC, "C");

  cx_ = &cx;
  app_ = &app;
  bridge_ = std::make_unique<Bridge>(app, *this,
                                     Bridge::Identity{cx.config.main_window().label, "linux",
                                                      cx.config.version.text(), page_token()});
  build_window(cx);
  surfaces_ = make_player_surfaces(GTK_LAYOUT(layer_), GTK_WIDGET(view_));
  watchdog_ = std::make_unique<PageWatchdog>(view_, page_answer_limit_,
                                             [this](PageWatchdog::Cause cause) { recover_page(cause); });
  g_timeout_add(
      1000,
      [](gpointer p) -> gboolean {
        static_cast<GtkShell*>(p)->bridge_->let_go_events(std::chrono::steady_clock::now() - Bridge::kEventsHeldAtMost);
        return G_SOURCE_CONTINUE;
      },
      this);
  loop_alive_ = true;

  // The setup hook runs first on the running loop; the page (and so every call) comes after it.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer p) -> gboolean {
        auto* self = static_cast<GtkShell*>(p);
        if (self->setup_hook_) self->setup_hook_();
        webkit_web_view_load_uri(self->view_, std::string(kPageUrl).c_str());
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  loop_alive_ = false;
  return {};
}

void GtkShell::build_window(const config::AppContext& cx) {
  const config::WindowConfig& w = cx.config.main_window();
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(window_);
  gtk_window_set_title(win, w.title.c_str());
  gtk_window_set_default_size(win, w.width, w.height);
  gtk_window_set_decorated(win, w.decorations);
  gtk_window_set_resizable(win, w.resizable);
  if (w.min_width > 0 || w.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = w.min_width;
    hints.min_height = w.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (w.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
    // Without a compositor an RGBA window shows garbage where nothing paints; keep it opaque.
    if (rgba && gdk_screen_is_composited(screen)) {
      gtk_widget_set_visual(window_, rgba);
      gtk_widget_set_app_paintable(window_, TRUE);
    }
  }
  if (!cx.window_icon_png.empty()) {
    GRef<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
    if (loader && gdk_pixbuf_loader_write(loader.get(), cx.window_icon_png.data(), cx.window_icon_png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader.get(), nullptr)) {
      if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get())) gtk_window_set_icon(win, icon);
    }
  }
  g_signal_connect(window_, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  // Before the window hands the key to the focused view.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(on_key), this);

  GtkWidget* overlay = gtk_overlay_new();
  // A layout, not a fixed: a picture reaching past the window (an element sliding in) is cut at
  // its edge instead of growing the window to hold it.
  layer_ = gtk_layout_new(nullptr, nullptr);
  g_signal_connect(layer_, "draw", G_CALLBACK(paint_page_background), nullptr);
  gtk_container_add(GTK_CONTAINER(overlay), layer_);
  view_ = build_view(cx);
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), GTK_WIDGET(view_));
  stopped_notice_ = std::make_unique<PageStoppedNotice>(
      GTK_OVERLAY(overlay), [this] { try_page_again(); }, [this] { close(); });
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  gtk_widget_show_all(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

WebKitWebView* GtkShell::build_view(const config::AppContext& cx) {
  // The page's storage lives beside the program's data, so it survives between runs.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + cx.config.identifier + "/webview";
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + cx.config.identifier + "/webview";
  // WebKit would make these world-readable; the program's folders are private to the user.
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  g_mkdir_with_parents(cache_dir.c_str(), 0700);
  GRef<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  // The window runs with the browser's tracking prevention switched off.
  webkit_website_data_manager_set_itp_enabled(data.get(), FALSE);
  apply_web_proxy(data.get(), web_proxy_from_environment());
  WebKitWebContext* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data.get(), nullptr));

  webkit_web_context_register_uri_scheme(context, std::string(kPageScheme).c_str(), on_scheme_request, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(webkit_web_context_get_security_manager(context),
                                                             std::string(kPageScheme).c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), this);
  if (automation_) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  const auto& id = bridge_->identity();
  std::string script = bridge_script(kHandlerName, id.token, id.window_label, id.platform);
  const std::string pattern = std::string(kPageUrl) + "*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);

  // Live TV and Multiview start muted and unmute on the first "playing", which follows no click;
  // WebKit's default policy would pause them there.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation", automation_ ? TRUE : FALSE,
                                            "website-policies", policies, nullptr));
  g_object_unref(policies);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
  webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Driven by a test, the page's console lines join the program's output, where the test's log
  // keeps them; otherwise they go nowhere.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, automation_ ? TRUE : FALSE);

  GdkRGBA clear = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), this);
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(on_enter_fullscreen), this);
  // The view asks to close (WebDriver's close window, or the end of its session): the window
  // goes, and with it the program.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer p) { static_cast<GtkShell*>(p)->close(); }),
                   this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(on_button), this);
  return view;
}

void GtkShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  config::PageFile file;
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  const char* host = uri ? g_uri_get_host(uri) : nullptr;
  if (uri && host && std::string_view(host) == "localhost") {
    file = config::serve_page_file(*self->cx_, g_uri_get_path(uri));
  } else {
    file.status = 404;
    file.content_type = "text/plain";
    file.body = "Not Found";
  }
  if (uri) g_uri_unref(uri);

  const gsize size = file.body.size();
  GBytes* bytes = g_bytes_new(file.body.data(), size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(file.status), reason_phrase(file.status));
  webkit_uri_scheme_response_set_content_type(response, file.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!file.csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", file.csp.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

gboolean GtkShell::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                              gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid message from the page");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  const char* shown = webkit_web_view_get_uri(self->view_);
  const bool ours = shown && is_our_page(shown);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  webkit_script_message_reply_ref(reply);
  self->bridge_->handle(text ? text : "", ours, [js, reply](std::string envelope) {
    JSCValue* answer = jsc_value_new_string(js, envelope.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  });
  g_free(text);
  return TRUE;
}

gboolean GtkShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer p) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* self = static_cast<GtkShell*>(p);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view target = uri ? uri : "";
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window: links meant for one go to the system handler when they may.
    if (openable_address(target)) (void)self->open_external(std::string(target));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (navigation_allowed(target))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer p) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  // A new document starts without subscriptions and without players; the old one's are gone.
  auto* self = static_cast<GtkShell*>(p);
  self->bridge_->new_document();
  self->end_page_players();
}

// WebKit names the view's tooltip from the element under the pointer and looks again only when the
// pointer moves. A route changed under a still pointer (a button pressed by key or by a script, a
// page that moves on by itself) would leave the old element's tooltip over the new page, as would
// an element going full screen. The tooltip goes then; WebKit turns it on again when the pointer
// reaches an element with another title.
void GtkShell::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  const char* uri = webkit_web_view_get_uri(view);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr) : nullptr;
  std::string route = parsed ? g_uri_get_path(parsed) : "";
  if (parsed) g_uri_unref(parsed);
  // A history entry pushed on the same route (a panel's Back step) or a changed query keeps it.
  if (route == self->route_) return;
  self->route_ = std::move(route);
  self->drop_tooltip();
}

gboolean GtkShell::on_enter_fullscreen(WebKitWebView*, gpointer p) {
  static_cast<GtkShell*>(p)->drop_tooltip();
  return FALSE;  // the element goes full screen as asked
}

void GtkShell::drop_tooltip() {
  // As WebKit itself hides it when the element under the pointer has no title.
  gtk_widget_set_has_tooltip(GTK_WIDGET(view_), FALSE);
  gtk_widget_trigger_tooltip_query(GTK_WIDGET(view_));
}

void GtkShell::end_page_players() {
  if (!app_ || !app_->has_state<player::MpvStore>()) return;
  auto players = std::make_shared<std::vector<player::MpvPlayer>>(app_->state<player::MpvStore>().take_all());
  if (players->empty()) return;
  // Retiring waits for the main thread (the surfaces go there), so it runs on a worker.
  app_->tasks().spawn([this, players] {
    for (auto& p : *players) player::retire(*this, std::move(p));
  });
}

void GtkShell::recover_page(PageWatchdog::Cause cause) {
  // Nearest first; enough to get past a few Player pages opened from one another.
  constexpr int kEarlierEntries = 20;
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  std::vector<std::string> earlier;
  for (int i = 1; i <= kEarlierEntries; ++i) {
    WebKitBackForwardListItem* item = webkit_back_forward_list_get_nth_item(history, -i);
    if (!item) break;
    const char* uri = webkit_back_forward_list_item_get_uri(item);
    earlier.emplace_back(uri ? uri : "");
  }
  const char* shown = webkit_web_view_get_uri(view_);
  const auto step = recovery_plan_.next(std::chrono::steady_clock::now());
  std::string address;
  const char* where = "at its route";
  if (step == RecoveryPlan::Step::SameRoute) {
    address = recovery_address(shown ? shown : "", earlier);
  } else if (step == RecoveryPlan::Step::StartPage) {
    // The page loaded again where it was froze again soon after: that route is what freezes it.
    address = start_page_recovery_address();
    where = "at the start page";
  }
  if (cause == PageWatchdog::Cause::NotAnswering) {
    g_printerr("morvellance: the page has not answered for %llds; its process is ended\n",
               static_cast<long long>(page_answer_limit_.count()));
    webkit_web_view_terminate_web_process(view_);
  } else {
    g_printerr("morvellance: the page's process ended\n");
  }
  if (step == RecoveryPlan::Step::Stop) {
    // Loading it again would only freeze it again: nothing is loaded until the user asks.
    g_printerr("morvellance: the page failed again soon after each reload; it is not loaded again until asked\n");
    watchdog_->pause();
    bridge_->new_document();
    end_page_players();
    stopped_notice_->show();
    return;
  }
  g_printerr("morvellance: the page is reloaded %s\n", where);
  webkit_web_view_load_uri(view_, address.c_str());
}

void GtkShell::try_page_again() {
  g_printerr("morvellance: the start page is loaded again, as asked\n");
  stopped_notice_->hide();
  recovery_plan_.reset();
  watchdog_->resume();
  webkit_web_view_load_uri(view_, std::string(kPageUrl).c_str());
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

gboolean GtkShell::on_key(GtkWidget*, GdkEventKey* event, gpointer p) {
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  const bool left = event->keyval == GDK_KEY_Left || event->keyval == GDK_KEY_KP_Left;
  if (!left || mods != GDK_MOD1_MASK) return FALSE;
  static_cast<GtkShell*>(p)->go_back();
  return TRUE;
}

void GtkShell::go_back() {
  // One entry back, as the page's own "←" (history.back()) goes. webkit_web_view_go_back passes over
  // entries the page pushed without a recent user gesture (WebKit's guard against pages stuffing the
  // history), and our pages do push some that way: the start page after signing in, a route opened
  // when an answer arrives. Going to the previous item itself skips nothing.
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view_);
  if (WebKitBackForwardListItem* previous = webkit_back_forward_list_get_back_item(history))
    webkit_web_view_go_to_back_forward_list_item(view_, previous);
}

gboolean GtkShell::on_button(GtkWidget*, GdkEventButton* event, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  if (event->button == kBackButton) {
    if (event->type == GDK_BUTTON_PRESS) self->go_back();
    return TRUE;
  }
  if (event->button != GDK_BUTTON_PRIMARY) return FALSE;
  if (self->last_press_) {
    gdk_event_free(self->last_press_);
    self->last_press_ = nullptr;
  }
  if (event->type == GDK_BUTTON_PRESS) self->last_press_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;
}

// The page saves files (the category export) as downloads of blob: addresses it made itself.
// Anything else the view would download is refused.
void GtkShell::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer p) {
  auto* self = static_cast<GtkShell*>(p);
  const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
  const char* shown = self->view_ ? webkit_web_view_get_uri(self->view_) : nullptr;
  const bool ours = webkit_download_get_web_view(download) == self->view_ && shown && is_our_page(shown);
  if (!ours || !uri || !download_allowed(uri)) {
    g_printerr("morvellance: refused a download that our page did not make\n");
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), self);
}

gboolean GtkShell::on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  auto name = download_file_name(suggested ? suggested : "");
  if (!name) {
    g_printerr("morvellance: refused a download named \"%s\"\n", suggested ? suggested : "");
    webkit_download_cancel(download);
    return TRUE;
  }
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string dir = special ? special : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(dir.c_str(), 0700);
  auto path = reserve_download_file(dir, *name);
  if (!path) {
    g_printerr("morvellance: cannot save %s: %s\n", name->c_str(), path.error().c_str());
    webkit_download_cancel(download);
    return TRUE;
  }
  // The file was just created for this download, so writing over it is expected.
  webkit_download_set_allow_overwrite(download, TRUE);
  gchar* file_uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
  if (!file_uri) {
    webkit_download_cancel(download);
    return TRUE;
  }
  webkit_download_set_destination(download, file_uri);
  g_free(file_uri);
  return TRUE;
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer p) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "morvellance");
  webkit_application_info_set_version(info, 0, 6, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), p);
}

WebKitWebView* GtkShell::on_automation_create_view(WebKitAutomationSession*, gpointer p) {
  return static_cast<GtkShell*>(p)->view_;
}

bool GtkShell::run_on_main(std::function<void()> f) {
  if (!loop_alive_) return false;
  auto* job = new std::function<void()>(std::move(f));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  return true;
}

void GtkShell::emit(std::string_view event, std::string payload_json) {
  run_on_main([this, event = std::string(event), payload = std::move(payload_json)]() mutable {
    bridge_->emit(event, std::move(payload));
  });
}

player::SurfaceHost& GtkShell::surfaces() {
  if (surfaces_) return *surfaces_;
  return no_surfaces_;
}

void GtkShell::minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void GtkShell::toggle_maximize() {
  if (gtk_window_is_maximized(GTK_WINDOW(window_)))
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkShell::close() { gtk_window_close(GTK_WINDOW(window_)); }

core::Status GtkShell::start_dragging() {
  if (!last_press_) return core::err("no mouse button is pressed");
  const GdkEventButton& press = last_press_->button;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  gdk_event_free(last_press_);
  last_press_ = nullptr;
  return {};
}

core::Status GtkShell::open_external(const std::string& address) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "cannot open the address";
    if (error) g_error_free(error);
    return core::err(text);
  }
  return {};
}

}  // namespace platform::gtk
