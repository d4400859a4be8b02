// Turns an Xtream Codes panel's records into catalogue records: stream URLs, category names,
// defaults, and dropping entries that cannot be played. Pure functions; no input or output.
//
// Record ids are stable across fetches (playlist/ids.h): derived from the playlist id and the
// panel's stream or series id. User name and password are percent-encoded where they enter a
// stream URL, so reserved characters in them cannot change the address.
//
// The panel's texts are bounded in length and an over-long image address is left out
// (core/text_bounds.h); the category table's names are bounded where the table is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "json/value.h"
#include "playlist/catalogue.h"
#include "playlist/xtream_records.h"

namespace playlist::xtream {

// Category id text -> category name, from one categories answer (empty when that request failed).
using CategoryTable = std::unordered_map<std::string, std::string>;

// What the stream URLs are built from: the panel address without trailing '/' and the account,
// percent-encoded once here rather than for every entry.
class StreamContext {
 public:
  StreamContext(std::string_view base_url, std::string_view username, std::string_view password);
  // "{base}/{kind}/{user}/{password}/" for kind "live", "movie" or "series".
  const std::string& live_prefix() const { return live_; }
  const std::string& movie_prefix() const { return movie_; }
  const std::string& series_prefix() const { return series_; }

 private:
  std::string live_, movie_, series_;
};

// The category of an entry: none for an empty id text (absent, null, "", a boolean, an array,
// an object); otherwise the table's name for it, or the id text itself when the table lacks it.
std::optional<std::string> resolve_category(const std::optional<json::Value>& category_id,
                                            const CategoryTable& table);

// The extension a movie or episode URL ends in: the panel's text trimmed and lower-cased, "mp4"
// when absent or empty after trimming.
std::string stream_extension(const std::optional<std::string>& container_extension);

// Each consumes its input's texts. Entries without the panel's id give nothing.
std::optional<Channel> map_live_stream(XtreamStream&& s, const CategoryTable& table, const StreamContext& cx,
                                       std::string_view playlist_id);
std::optional<Movie> map_vod(XtreamVod&& v, const CategoryTable& table, const StreamContext& cx,
                             std::string_view playlist_id);
std::optional<SeriesItem> map_series(XtreamSeries&& s, const CategoryTable& table, std::string_view playlist_id);
// fallback_key names the episode within its playlist when the panel gives it no id (its series,
// season key and place), so its id stays the same from one fetch to the next.
Episode map_episode(XtreamEpisode&& e, const StreamContext& cx, std::string_view playlist_id,
                    std::string_view fallback_key);
SeriesDetail map_series_info(XtreamSeriesInfo&& info, const StreamContext& cx, std::string_view playlist_id,
                             std::uint64_t series_id);

// Full Unicode-aware lower-casing for the scripts extensions are written in (Latin, Greek,
// Cyrillic, Armenian, Georgian, fullwidth forms); other characters are kept.
std::string lower_text(std::string_view s);

}  // namespace playlist::xtream
