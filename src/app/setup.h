// Start-up pieces shared by the desktop program and the command driver.
#pragma once

#include "app/app_handle.h"

namespace app {

// Registers the five stores, empty, in this order: PlaylistStore, EpgCache, FavoritesStore,
// ResumeStore, MpvStore.
void register_stores(AppHandle& app);

// The setup hook: starts the local HLS proxy without waiting for it, then loads
// "playlists.json", "favorites.json", "resume.json" and "epg_sources.json", in that order, each
// into its store. Runs once, before the first command is dispatched.
void app_setup(AppHandle& app);

}  // namespace app
