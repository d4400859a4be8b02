/*
 * Builds the app's stores and fills them from disk at start-up. register_stores must run first,
 * because app_setup looks each store up by type with state<T>(), which throws for a store not yet
 * registered. Each load reads and decodes its file outside the lock, then moves the result in
 * under that store's mutex.
 */
#include "app/setup.h"

#include <memory>

#include "commands/live_overview.h"
#include "epg/epg_cache.h"
#include "persist/persist.h"
#include "persist/stores.h"
#include "player/mpv_store.h"
#include "proxy/server.h"

namespace app {

void register_stores(AppHandle& app) {
  app.manage(std::make_shared<persist::PlaylistStore>());
  app.manage(std::make_shared<epg::EpgCache>());
  app.manage(std::make_shared<persist::FavoritesStore>());
  app.manage(std::make_shared<persist::ResumeStore>());
  app.manage(std::make_shared<commands::LiveHandoff>());
  // MpvStore last.
  app.manage(std::make_shared<player::MpvStore>());
}

void app_setup(AppHandle& app) {
  // Not waited for: the port is published once the proxy listens.
  proxy::start_hls_proxy();
  // Each file is read before its store's lock is taken; one lock at a time.
  {
    auto loaded = persist::load_json<std::vector<persist::Playlist>>(persist::kPlaylistsFile);
    auto& s = app.state<persist::PlaylistStore>();
    std::lock_guard lock(s.mu);
    // Moving the loaded container in means the lock is held only for the move, not for the file
    // read.
    s.playlists = std::move(loaded);
  }
  {
    auto loaded = persist::load_json<std::vector<persist::FavoriteItem>>(persist::kFavoritesFile);
    auto& s = app.state<persist::FavoritesStore>();
    std::lock_guard lock(s.mu);
    s.favorites = std::move(loaded);
  }
  {
    auto loaded = persist::load_json<std::unordered_map<std::string, persist::ResumeEntry>>(persist::kResumeFile);
    auto& s = app.state<persist::ResumeStore>();
    std::lock_guard lock(s.mu);
    s.entries = std::move(loaded);
  }
  {
    auto loaded = persist::load_json<std::vector<persist::EpgSource>>(persist::kEpgSourcesFile);
    // EpgCache guards its sources list with its own sources_mu, taken here as the other stores
    // take mu.
    auto& s = app.state<epg::EpgCache>();
    std::lock_guard lock(s.sources_mu);
    s.sources = std::move(loaded);
  }
}

}  // namespace app
