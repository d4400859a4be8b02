#include "app/dispatcher.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "app/command.h"
#include "app/proxy_port.h"
#include "app/task_pool.h"

namespace app {

namespace {

// constexpr: commands register from other files' start-up code, before any dynamic initialiser here.
constexpr std::array<std::string_view, 51> kNames = {
    "get_favorites", "add_to_favorites", "remove_from_favorites", "list_resume_entries",
    "get_resume_position", "save_resume_position", "clear_resume_position", "store_credential",
    "get_credential", "delete_credential", "get_proxy_port", "list_playlists", "add_m3u_playlist",
    "add_xtream_playlist", "add_stalker_playlist", "remove_playlist", "update_playlist",
    "refresh_playlist_expiry", "fetch_live_channels", "fetch_vod", "fetch_series", "fetch_series_info",
    "list_epg_sources", "add_epg_source", "remove_epg_source", "fetch_epg", "get_epg_for_channel",
    "mpv_create", "mpv_destroy", "mpv_load_url", "mpv_pause", "mpv_resume", "mpv_seek",
    "mpv_set_volume", "mpv_resize", "mpv_get_tracks", "mpv_set_audio_track", "mpv_set_sub_track",
    "mpv_set_sub_scale", "player_get_properties", "player_get_tech_stats", "fetch_tmdb",
    "fetch_tmdb_trending", "fetch_tmdb_similar", "fetch_tmdb_season", "fetch_omdb",
    "fetch_imdb_trending", "fetch_version_info", "download_update", "install_update",
    // Beyond the fifty: the Live TV page's first screen ahead of the whole channel list.
    "fetch_live_overview",
};

// Commands that only touch one store and never wait on the network run one after another, in
// the order the page sent them, so "save then clear" ends cleared. Everything else runs freely.
const std::unordered_map<std::string_view, std::string_view>& lanes() {
  static const std::unordered_map<std::string_view, std::string_view> m = {
      {"get_favorites", "favorites"},         {"add_to_favorites", "favorites"},
      {"remove_from_favorites", "favorites"}, {"list_resume_entries", "resume"},
      {"get_resume_position", "resume"},      {"save_resume_position", "resume"},
      {"clear_resume_position", "resume"},    {"list_epg_sources", "epg_sources"},
      {"add_epg_source", "epg_sources"},      {"remove_epg_source", "epg_sources"},
      {"list_playlists", "playlists"},        {"add_m3u_playlist", "playlists"},
      {"remove_playlist", "playlists"},       {"update_playlist", "playlists"},
      {"store_credential", "credentials"},    {"get_credential", "credentials"},
      {"delete_credential", "credentials"},
  };
  return m;
}

std::unordered_map<std::string_view, Handler>& handlers() {
  static std::unordered_map<std::string_view, Handler> h;
  return h;
}

// A FIFO of tasks drained by at most one worker at a time.
struct Lane {
  std::mutex mu;
  std::deque<std::function<void()>> q;
  bool draining = false;
};

Lane& lane(std::string_view name) {
  static std::mutex mu;
  static std::unordered_map<std::string_view, std::unique_ptr<Lane>> all;
  std::lock_guard lk(mu);
  auto& p = all[name];
  if (!p) p = std::make_unique<Lane>();
  return *p;
}

void run_in_lane(TaskPool& pool, Lane& l, std::function<void()> task) {
  {
    std::lock_guard lk(l.mu);
    l.q.push_back(std::move(task));
    if (l.draining) return;
    l.draining = true;
  }
  pool.spawn([&l] {
    while (true) {
      std::function<void()> next;
      {
        std::lock_guard lk(l.mu);
        if (l.q.empty()) {
          l.draining = false;
          return;
        }
        next = std::move(l.q.front());
        l.q.pop_front();
      }
      next();
    }
  });
}

void run_command(AppHandle& app, Handler h, const Call& call) {
  Reply reply{false, {}};
  try {
    Context cx{app, Args(call.name, call.args, call.bytes_payload)};
    auto r = h(cx);
    if (r.ok() && cx.shared_result) reply = Reply{true, {}, std::move(cx.shared_result)};
    else if (r.ok()) reply = Reply{true, std::move(r).value()};
    else reply = Reply{false, r.error()};
  } catch (const std::exception& e) {
    reply = Reply{false, std::string("internal error: ") + e.what()};
  } catch (...) {
    reply = Reply{false, "internal error"};
  }
  if (call.respond) call.respond(std::move(reply));
}

}  // namespace

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names(kNames.begin(), kNames.end());
  return names;
}

std::string not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool register_command(std::string_view name, Handler h) {
  for (auto n : kNames) {
    if (n == name && n != "get_proxy_port") {
      handlers()[n] = h;
      return true;
    }
  }
  std::fprintf(stderr, "register_command: unknown command name %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

bool dispatch_command(AppHandle& app, Call call) {
  if (call.name.size() < 8 || call.name.size() > 23) return false;
  if (call.name == "get_proxy_port") {
    auto port = proxy_port();
    if (call.respond) call.respond(Reply{true, port ? std::to_string(*port) : "null"});
    return true;
  }
  auto& hs = handlers();
  auto it = hs.find(std::string_view(call.name));
  if (it == hs.end()) return false;
  Handler h = it->second;
  auto shared = std::make_shared<Call>(std::move(call));
  auto task = [&app, h, shared] { run_command(app, h, *shared); };
  auto ln = lanes().find(std::string_view(shared->name));
  if (ln != lanes().end()) run_in_lane(app.tasks(), lane(ln->second), std::move(task));
  else app.tasks().spawn(std::move(task));
  return true;
}

}  // namespace app
