// The playlist lookup every command working on one playlist uses.
#pragma once

#include <string_view>

#include "core/result.h"
#include "persist/records.h"
#include "persist/stores.h"

namespace commands {

// A detached copy of the first playlist with exactly that id (taken under the store's lock), or
// "Playlist '{id}' not found".
core::Result<persist::Playlist> find_playlist(persist::PlaylistStore& store, std::string_view id);

}  // namespace commands
