// The player records sent to the page. Absent optional texts are written as null, never left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "json/codec.h"

namespace player {

// Playback state of one player; until a field is set, a record reads as paused at position 0 with
// volume 100 and not idle.
struct PlayerProperties {
  double duration = 0;  // infinite (null to the page) for a live stream
  double position = 0;
  bool paused = true;
  double volume = 100;
  bool idle = false;
};

// Technical figures of the playing stream; numbers default to zero and texts to empty, and these
// are sent as such rather than as null, since none of these fields is marked Nullable.
struct TechStats {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::string video_codec;
  double fps = 0;
  std::int64_t video_bitrate = 0;
  std::string pixel_format;
  std::string hwdec_active;
  std::string audio_codec;
  std::int64_t audio_bitrate = 0;
  std::int64_t audio_channels = 0;
  double demuxer_cache_duration = 0;
  std::int64_t dropped_frames = 0;
};

// One track of a player; title and lang are optional because a track may carry neither.
struct MpvTrack {
  std::int64_t id = 0;
  std::string track_type;
  std::optional<std::string> title;
  std::optional<std::string> lang;
  bool selected = false;
};

// The pointer parameter is never read and only selects the overload by type. The record is a
// function-local static built on the first call, and each JSON key repeats its member's name.
inline const json::Record<PlayerProperties>& json_record(const PlayerProperties*) {
  static const json::Record<PlayerProperties> r("PlayerProperties", {
      json::field<&PlayerProperties::duration>("duration"),
      json::field<&PlayerProperties::position>("position"),
      json::field<&PlayerProperties::paused>("paused"),
      json::field<&PlayerProperties::volume>("volume"),
      json::field<&PlayerProperties::idle>("idle"),
  });
  return r;
}

inline const json::Record<TechStats>& json_record(const TechStats*) {
  static const json::Record<TechStats> r("TechStats", {
      json::field<&TechStats::width>("width"),
      json::field<&TechStats::height>("height"),
      json::field<&TechStats::video_codec>("video_codec"),
      json::field<&TechStats::fps>("fps"),
      json::field<&TechStats::video_bitrate>("video_bitrate"),
      json::field<&TechStats::pixel_format>("pixel_format"),
      json::field<&TechStats::hwdec_active>("hwdec_active"),
      json::field<&TechStats::audio_codec>("audio_codec"),
      json::field<&TechStats::audio_bitrate>("audio_bitrate"),
      json::field<&TechStats::audio_channels>("audio_channels"),
      json::field<&TechStats::demuxer_cache_duration>("demuxer_cache_duration"),
      json::field<&TechStats::dropped_frames>("dropped_frames"),
  });
  return r;
}

// The Nullable marks make an absent title or lang appear as null instead of being left out of the
// record.
inline const json::Record<MpvTrack>& json_record(const MpvTrack*) {
  static const json::Record<MpvTrack> r("MpvTrack", {
      json::field<&MpvTrack::id>("id"),
      json::field<&MpvTrack::track_type>("track_type"),
      json::field<&MpvTrack::title>("title", json::Nullable),
      json::field<&MpvTrack::lang>("lang", json::Nullable),
      json::field<&MpvTrack::selected>("selected"),
  });
  return r;
}

}  // namespace player
