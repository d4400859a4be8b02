/*
 * Opens a client handle of its own on the player and runs a thread that blocks on that handle's
 * events until the player shuts down. watch() switches the handle's log level, so log lines reach
 * the thread only while it is on. The thread counts ffmpeg demuxer lines carrying the redirect
 * text, starts the count again at each file start, and sends one asynchronous stop when the count
 * reaches kMaxRtspRedirects.
 */
#include "player/redirect_guard.h"

#include <cstring>
#include <string_view>

namespace player {

namespace {

constexpr std::string_view kRedirectLine = "Redirecting to";

void run(RedirectGuard::State* s) {
  int redirects = 0;
  for (;;) {
    mpv_event* e = s->api->wait_event(s->client, -1);
    switch (e->event_id) {
      case MPV_EVENT_SHUTDOWN:
        s->api->destroy(s->client);
        return;
      case MPV_EVENT_START_FILE:
        // Each load gets its own count.
        redirects = 0;
        break;
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(e->data);
        if (std::string_view(m->prefix) != "ffmpeg/demuxer" ||
            std::string_view(m->text).find(kRedirectLine) == std::string_view::npos)
          break;
        // Equality sends one stop per load, and later redirects of that load send no more.
        if (++redirects == kMaxRtspRedirects) {
          const char* stop[] = {"stop", nullptr};
          s->api->command_async(s->client, 0, stop);
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

RedirectGuard::RedirectGuard(const MpvEntryPoints& api, mpv_handle* player) {
  if (!api.create_client || !api.wait_event || !api.destroy || !api.command_async ||
      !api.request_log_messages)
    return;
  mpv_handle* client = api.create_client(player, "redirect-guard");
  if (!client) return;
  state_ = std::make_unique<State>(State{&api, client});
  thread_ = std::thread(run, state_.get());
}

RedirectGuard& RedirectGuard::operator=(RedirectGuard&& o) noexcept {
  if (this != &o) {
    // Assigning over a joinable std::thread terminates the process, so the old thread must end
    // first.
    join();
    state_ = std::move(o.state_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

RedirectGuard::~RedirectGuard() { join(); }

void RedirectGuard::join() {
  if (thread_.joinable()) thread_.join();
}

void RedirectGuard::watch(bool rtsp) {
  if (state_) state_->api->request_log_messages(state_->client, rtsp ? "v" : "no");
}

void RedirectGuard::leak() {
  if (thread_.joinable()) thread_.detach();
  (void)state_.release();
}

}  // namespace player
