// M3U playlists: the loader (an http(s) address or a local file) and the parser that turns the
// text into live channels and movies, told apart by the form of each entry's URL.
//
// The text is taken as UTF-8 with invalid sequences replaced by U+FFFD, over HTTP and from a file
// alike. The parser never fails on a malformed line: what it does not recognise is skipped; it
// fails only when nothing in the text looks like an M3U entry (M3uNoEntries).
//
// Large lists (hundreds of thousands of entries) are the normal case: the scanner works on views
// into the loaded text and the JSON writers below write the page's answer straight from them, so
// no record is built for the catalogue commands.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "playlist/catalogue.h"

namespace playlist {

struct M3uContent {
  std::vector<Channel> channels;
  std::vector<Movie> movies;
};

// One complete entry ("#EXTINF:" line plus its URL line), as views into the scanned text.
struct M3uEntry {
  std::string_view title;
  std::string_view url;
  std::optional<std::string_view> tvg_id;
  std::optional<std::string_view> tvg_logo;
  std::optional<std::string_view> group_title;
  bool movie = false;
};

// Local files larger than this are refused ("Failed to read M3U file").
inline constexpr std::size_t kM3uFileCap = std::size_t(1) << 30;

// The attribute reader of an "#EXTINF:" line: the text between `key="` (first occurrence, plain
// substring search) and the next '"', trimmed; absent when unterminated or empty.
std::optional<std::string_view> m3u_attr(std::string_view line, std::string_view key);

// True when the URL line names a movie rather than a live stream.
bool m3u_is_movie(std::string_view url);

// Calls on_entry for every complete entry, in text order, and answers the number of entries.
// body must be valid UTF-8 (a leading byte-order mark is skipped).
std::size_t scan_m3u(std::string_view body, const std::function<void(const M3uEntry&)>& on_entry);

// The error of a text without entries and without "#EXTINF" anywhere, or nothing.
std::optional<core::Error> m3u_no_entries_error(std::string_view body, std::size_t entries);

core::Result<M3uContent> parse_m3u(std::string_view body, std::string_view playlist_id);

// The playlist's text, fetched or read, as valid UTF-8.
core::Result<std::string> load_m3u_text(const std::string& source);

core::Result<M3uContent> load_m3u(const std::string& source, std::string_view playlist_id);

// The answers of the catalogue commands for an M3U text: the channels (or the movies) as a compact
// JSON array of Channel (or Movie) records, exactly as json::to_json writes the records that
// parse_m3u builds, plus the count of each kind.
enum class M3uKind { Channels, Movies };
struct M3uJson {
  std::string json;
  std::size_t channels = 0;
  std::size_t movies = 0;
};
core::Result<M3uJson> m3u_to_json(std::string_view body, std::string_view playlist_id, M3uKind kind);

}  // namespace playlist
