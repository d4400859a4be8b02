// What the player commands do with a stored player: playback control, tracks and status. Each
// call looks the player up and makes its libmpv calls under the store's lock, and only then.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell.h"
#include "core/result.h"
#include "player/mpv_store.h"
#include "player/records.h"

namespace player {

// Each answers "player not found" for an id the store does not hold.
// load_url plays only network stream addresses (stream_address.h): any other answers
// "unsupported stream address" and leaves the player as it was.
core::Status load_url(MpvStore& store, std::string_view id, const std::string& url);
core::Status set_paused(MpvStore& store, std::string_view id, bool paused);
core::Status seek(MpvStore& store, std::string_view id, double position);
// The volume is clamped to 0 ... 150 (the players' "volume-max").
core::Status set_volume(MpvStore& store, std::string_view id, double volume);
// Main thread only (the desktop shell runs mpv_resize as the page's call arrives, so the picture
// moves before the window draws the page's new layout); a headless player has no surface to move.
core::Status resize(MpvStore& store, app::Shell& shell, std::string_view id, Rect rect, FrameMark frame = {});

// 0 selects automatically for audio and turns subtitles off.
core::Status set_audio_track(MpvStore& store, std::string_view id, std::int64_t track);
core::Status set_sub_track(MpvStore& store, std::string_view id, std::int64_t track);
core::Status set_sub_scale(MpvStore& store, std::string_view id, double scale);

// These never fail: an unknown id answers the empty list or the records' defaults.
std::vector<MpvTrack> get_tracks(MpvStore& store, std::string_view id);
PlayerProperties get_properties(MpvStore& store, std::string_view id);
TechStats get_tech_stats(MpvStore& store, std::string_view id);

}  // namespace player
