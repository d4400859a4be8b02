// The shared stores of the stored records. Each is one mutex around one collection; a command
// locks, works on the collection (and writes the store's file while still holding the lock, so
// two writes of one file never interleave), then releases. Registered once at start-up
// (app/setup.cpp) and shared by every command for the whole run.
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "persist/records.h"

namespace persist {

// "playlists.json": playlists in insertion order, searched linearly by id.
struct PlaylistStore {
  std::mutex mu;
  std::vector<Playlist> playlists;
};

// "favorites.json": favourites in insertion order.
struct FavoritesStore {
  std::mutex mu;
  std::vector<FavoriteItem> favorites;
};

// "resume.json": entry key -> entry; no defined order.
struct ResumeStore {
  std::mutex mu;
  std::unordered_map<std::string, ResumeEntry> entries;
};

inline constexpr const char* kPlaylistsFile = "playlists.json";
inline constexpr const char* kFavoritesFile = "favorites.json";
inline constexpr const char* kResumeFile = "resume.json";
inline constexpr const char* kEpgSourcesFile = "epg_sources.json";

}  // namespace persist
