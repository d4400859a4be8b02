#include "player/load_guard.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/proxy_port.h"
#include "player/entry_route.h"

namespace player {

namespace {

constexpr std::string_view kRedirectLine = "Redirecting to";
constexpr std::uint64_t kOnLoad = 1, kOnLoadFail = 2;

bool set_text(const LoadGuard::State& s, const char* name, const std::string& value) {
  const char* text = value.c_str();
  return s.api->set_property(s.client, name, MPV_FORMAT_STRING, &text) >= 0;
}

void stop(const LoadGuard::State& s) {
  const char* words[] = {"stop", nullptr};
  s.api->command_async(s.client, 0, words);
}

std::optional<std::string> opening(const LoadGuard::State& s) {
  return get_property_string(Mpv{s.api, s.client}, "stream-open-filename");
}

// The file about to be opened, checked and routed. Answers whether it was refused.
bool open_file(const LoadGuard::State& s) {
  const auto name = opening(s);
  const EntryOpen entry = name ? route_entry(*name, app::proxy_port().value_or(0)) : EntryOpen{true};
  s.api->request_log_messages(s.client, entry.rtsp ? "v" : "no");
  if (entry.refused) {
    // Should libmpv not take the replacement, nothing of this playlist may open.
    if (!set_text(s, "stream-open-filename", std::string(kRefusedEntry))) stop(s);
    return true;
  }
  if (!set_text(s, "file-local-options/demuxer-lavf-o", entry.demuxer_options) ||
      (entry.address != *name && !set_text(s, "stream-open-filename", entry.address)))
    stop(s);
  return false;
}

// A file that failed to open: asked for again as a list when it came through the proxy.
void read_as_list(LoadGuard::State& s) {
  const auto name = opening(s);
  if (!name) return;
  const auto list = list_address(*name, app::proxy_port().value_or(0));
  if (!list || s.list_reads.fetch_add(1) >= kMaxListReads) return;
  // The address first: libmpv's list reader must only ever see the proxy's list answer, which
  // holds nothing but a bounded list.
  if (set_text(s, "stream-open-filename", *list)) set_text(s, "file-local-options/demuxer", "playlist");
}

void run(LoadGuard::State* s) {
  int redirects = 0;
  bool refused = false;
  for (;;) {
    mpv_event* e = s->api->wait_event(s->client, -1);
    switch (e->event_id) {
      case MPV_EVENT_SHUTDOWN:
        s->api->destroy(s->client);
        return;
      case MPV_EVENT_START_FILE:
        redirects = 0;
        break;
      case MPV_EVENT_HOOK: {
        const auto* h = static_cast<const mpv_event_hook*>(e->data);
        if (e->reply_userdata == kOnLoad)
          refused = open_file(*s);
        else if (e->reply_userdata == kOnLoadFail && !refused)
          read_as_list(*s);
        s->api->hook_continue(s->client, h->id);
        break;
      }
      case MPV_EVENT_LOG_MESSAGE: {
        const auto* m = static_cast<const mpv_event_log_message*>(e->data);
        if (std::string_view(m->prefix) != "ffmpeg/demuxer" ||
            std::string_view(m->text).find(kRedirectLine) == std::string_view::npos)
          break;
        if (++redirects == kMaxRtspRedirects) stop(*s);
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

LoadGuard::LoadGuard(const MpvEntryPoints& api, mpv_handle* player) {
  if (!api.create_client || !api.wait_event || !api.destroy || !api.command_async ||
      !api.request_log_messages || !api.hook_add || !api.hook_continue)
    return;
  mpv_handle* client = api.create_client(player, "load-guard");
  if (!client) return;
  state_ = std::make_unique<State>();
  state_->api = &api;
  state_->client = client;
  // Before the thread starts and before any load: libmpv waits at a hook only for the clients
  // that added it.
  api.hook_add(client, kOnLoad, "on_load", 0);
  api.hook_add(client, kOnLoadFail, "on_load_fail", 0);
  thread_ = std::thread(run, state_.get());
}

LoadGuard& LoadGuard::operator=(LoadGuard&& o) noexcept {
  if (this != &o) {
    join();
    state_ = std::move(o.state_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

LoadGuard::~LoadGuard() { join(); }

void LoadGuard::join() {
  if (thread_.joinable()) thread_.join();
}

void LoadGuard::begin_load() {
  if (state_) state_->list_reads.store(0);
}

void LoadGuard::leak() {
  if (thread_.joinable()) thread_.detach();
  (void)state_.release();
}

}  // namespace player
