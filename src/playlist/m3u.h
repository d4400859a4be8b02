// M3U playlists: the loader (an http(s) address or a local file) and the parser that turns the
// text into live channels and movies, told apart by the form of each entry's URL.
//
// The text is taken as UTF-8 with invalid sequences replaced by U+FFFD, over HTTP and from a file
// alike; a leading byte-order mark is ignored. The parser never fails on a malformed line: what it
// does not recognise is skipped; it fails only when nothing in the text looks like an M3U entry.
// Texts are bounded and an entry whose address is too long to be played is left out
// (core/text_bounds.h).
//
// Large lists (hundreds of thousands of entries, 100 MB) are the normal case. The scanner takes
// the text in pieces as they are read or received and hands over each entry as soon as its URL
// line arrives, so the catalogue commands write their JSON answer while the text streams through
// and never hold the whole text or any record (m3u_json).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "playlist/catalogue.h"
#include "playlist/first_records.h"

namespace playlist {

struct M3uContent {
  std::vector<Channel> channels;
  std::vector<Movie> movies;
};

// One complete entry ("#EXTINF:" line plus its URL line). The views are valid only during the
// call that hands the entry over.
struct M3uEntry {
  std::string_view title;
  std::string_view url;
  std::optional<std::string_view> tvg_id;
  std::optional<std::string_view> tvg_logo;
  std::optional<std::string_view> group_title;
  bool movie = false;
};

// Playlists larger than this (file or body) are refused as unreadable.
inline constexpr std::size_t kM3uSizeCap = std::size_t(1) << 30;

enum class M3uKind { Channels, Movies };

// Splits a text given in pieces of any size into lines and entries.
class M3uScanner {
 public:
  using Sink = std::function<void(const M3uEntry&)>;
  // With `only`, entries of the other kind are counted but neither read nor handed over.
  explicit M3uScanner(Sink sink, std::optional<M3uKind> only = std::nullopt)
      : sink_(std::move(sink)), only_(only) {}

  // The next piece of the text, as bytes (decoded leniently here).
  void feed(std::string_view bytes);
  // The end of the text: its last line needs no line feed. An entry still waiting for its URL
  // line is dropped.
  void finish();

  std::size_t entries() const { return entries_; }
  std::size_t channels() const { return channels_; }
  std::size_t movies() const { return movies_; }
  // After finish: the error of a text without entries and without "#EXTINF" anywhere.
  std::optional<core::Error> error() const;

 private:
  void lines(std::string_view text);  // whole lines, valid UTF-8
  void line(std::string_view raw);    // one line without its line feed
  void decoded_lines(std::string_view bytes);

  Sink sink_;
  std::optional<M3uKind> only_;
  std::string carry_;    // the incomplete last line of the pieces so far
  std::string scratch_;  // lenient decoding of a piece that is not valid UTF-8
  std::string head_;     // the first characters of the text, for the error's preview
  bool first_line_ = true;
  bool saw_extinf_ = false;
  std::size_t entries_ = 0, channels_ = 0, movies_ = 0;
  // The pending entry's "#EXTINF:" line, copied (its URL line may come in a later piece).
  bool pending_ = false;
  std::string info_;
};

// The attribute reader of an "#EXTINF:" line: the text between `key="` (first occurrence, plain
// substring search) and the next '"', trimmed; absent when unterminated or empty.
std::optional<std::string_view> m3u_attr(std::string_view line, std::string_view key);

// True when the URL line names a movie rather than a live stream.
bool m3u_is_movie(std::string_view url);

core::Result<M3uContent> parse_m3u(std::string_view body, std::string_view playlist_id);

core::Result<M3uContent> load_m3u(const std::string& source, std::string_view playlist_id);

// The answers of the catalogue commands for an M3U playlist: its channels (or movies) as a compact
// JSON array of Channel (or Movie) records, exactly as json::to_json writes the records that
// parse_m3u builds, with the count of each kind. m3u_json_from_source loads as load_m3u does;
// with `first`, the first records are handed over as soon as they are written, while the text is
// still being read.
struct M3uJson {
  std::string json;
  std::size_t channels = 0;
  std::size_t movies = 0;
};
core::Result<M3uJson> m3u_json(std::string_view body, std::string_view playlist_id, M3uKind kind);
core::Result<M3uJson> m3u_json_from_source(const std::string& source, std::string_view playlist_id, M3uKind kind,
                                           const FirstRecords* first = nullptr);

}  // namespace playlist
