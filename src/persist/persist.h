// The data folder and its files: where they live, reading one into a collection, writing one.
//
// Folder: $XDG_DATA_HOME/com.morvellance.app (default ~/.local/share/com.morvellance.app); no
// usable folder ends the program with "no app data dir: {cause}".
//
// load_json never fails: a missing file, or one that does not read as the whole collection, gives
// an empty one. Only a regular file is read (a link is not followed), and only up to
// kMaxStoreFileBytes (MORV_STORE_MAX_BYTES replaces the bound); a link, FIFO, device, folder or
// larger file in its place counts as a file that does not read. A file that exists but does not
// read is not lost: before this process next writes
// that file, the old one is moved aside as "<name>.bad-<unix time>" (one line on stderr says so).
// Temporary files that saves of that file left behind when they were killed are removed (those
// older than a minute: a younger one may be another instance's save in progress).
//
// save_json writes atomically (a temporary file in the same folder, fsync, rename; folder 0700,
// file 0600) and answers "Failed to save {name}: {cause}" when it cannot; the file then stays as it
// was. The caller holds the store's lock for the whole call. Commands change a store through
// save_then_keep, so that a failed save leaves the store as the file has it.
//
// Playlists are special: their passwords live in the credential store under the playlist id. The
// save puts every password there first and writes the file without them; if the credential store
// refuses, nothing is written and its error is the answer. The load takes each missing password
// back from the credential store.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/result.h"
#include "persist/records.h"

namespace persist {

inline constexpr std::string_view kAppIdentifier = "com.morvellance.app";
inline constexpr std::uint64_t kMaxStoreFileBytes = std::uint64_t{256} << 20;

// The application data folder (fatal stop when none can be determined).
std::filesystem::path data_dir();
// The folder joined with a file name.
std::filesystem::path data_path(std::string_view name);

// One of std::vector<Playlist>, std::vector<EpgSource>, std::vector<FavoriteItem>,
// std::unordered_map<std::string, ResumeEntry>.
template <class Collection>
Collection load_json(std::string_view name);
template <>
std::vector<Playlist> load_json<std::vector<Playlist>>(std::string_view name);

core::Status save_json(std::string_view name, const std::vector<Playlist>& list);
core::Status save_json(std::string_view name, const std::vector<EpgSource>& list);
core::Status save_json(std::string_view name, const std::vector<FavoriteItem>& list);
core::Status save_json(std::string_view name, const std::unordered_map<std::string, ResumeEntry>& map);

// Saves next as the file and only then puts it in stored's place. A save that fails leaves the
// store as it was: what the page is told never runs ahead of what the file holds, and the same
// change asked again finds it still to be made and writes again. The caller holds the store's lock.
template <class Collection>
core::Status save_then_keep(std::string_view name, Collection& stored, Collection next) {
  if (auto st = save_json(name, next); !st) return st;
  stored = std::move(next);
  return {};
}

}  // namespace persist
