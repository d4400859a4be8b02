// The four records kept in the stores and their files: Playlist (with its kind), EpgSource,
// FavoriteItem and ResumeEntry, with their JSON tables.
//
// Every record reads and writes through json/codec.h (compact for command results, pretty for the
// files); absent optional texts are left out. The one exception is a playlist's password: the
// file form of a Playlist (write_playlist_file_form, playlists_file_text) never carries it, because
// passwords live in the credential store.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.h"

namespace persist {

enum class PlaylistType { Xtream, M3u, Stalker };

// "xtream", "m3u" or "stalker".
std::string_view to_string(PlaylistType t);
std::optional<PlaylistType> playlist_type_from(std::string_view s);

struct Playlist {
  std::string id;
  std::string name;
  PlaylistType type = PlaylistType::Xtream;
  std::string url;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> mac;
  std::optional<std::string> expiry;
  friend bool operator==(const Playlist&, const Playlist&) = default;
};

struct EpgSource {
  std::string id;
  std::string url;
  std::string name;
  friend bool operator==(const EpgSource&, const EpgSource&) = default;
};

struct FavoriteItem {
  std::string id;
  std::string name;
  std::string type;
  std::optional<std::string> poster;
  std::string playlist_id;
  friend bool operator==(const FavoriteItem&, const FavoriteItem&) = default;
};

struct ResumeEntry {
  std::string key;
  double position_sec = 0;
  double duration_sec = 0;
  std::string title;
  std::optional<std::string> poster_url;
  std::string stream_url;
  std::int64_t updated_at = 0;
  friend bool operator==(const ResumeEntry&, const ResumeEntry&) = default;
};

const json::Record<Playlist>& json_record(const Playlist*);
const json::Record<EpgSource>& json_record(const EpgSource*);
const json::Record<FavoriteItem>& json_record(const FavoriteItem*);
const json::Record<ResumeEntry>& json_record(const ResumeEntry*);

// A playlist as "playlists.json" holds it: every field but the password.
void write_playlist_file_form(json::Writer& w, const Playlist& p);
// The whole "playlists.json" text (pretty, two-space indent, no password anywhere).
std::string playlists_file_text(const std::vector<Playlist>& list);

}  // namespace persist

namespace json {

// A kind is its string; a one-member object {"m3u": null} is read as that kind too.
template <>
struct Codec<persist::PlaylistType> {
  static Status read(Source& src, persist::PlaylistType& out);
  static void write(Writer& w, persist::PlaylistType t) { w.string(persist::to_string(t)); }
};

}  // namespace json
