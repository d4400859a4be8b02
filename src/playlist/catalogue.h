// The catalogue records handed to the page: live channels, movies, series, episodes and one
// series with its episodes by season. Built afresh on every fetch by the Xtream, Stalker and M3U
// clients and written as JSON (json::to_json); never stored and never read back.
//
// JSON form: keys in the order of the fields below; an absent optional text or duration is left
// out (an empty text is written as ""), while an absent stream_id / series_id is written as null.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "json/codec.h"

namespace playlist {

struct Channel {
  std::string id;
  std::string name;
  std::string stream_url;
  std::optional<std::string> logo;
  std::optional<std::string> group_title;
  std::optional<std::string> epg_channel_id;
  std::string playlist_id;
  std::optional<std::uint64_t> stream_id;
};

struct Movie {
  std::string id;
  std::string name;
  std::string stream_url;
  std::optional<std::string> poster;
  std::optional<std::string> backdrop;
  std::optional<std::string> plot;
  std::optional<std::string> year;
  std::optional<std::string> rating;
  std::optional<std::string> genre;
  std::optional<std::uint64_t> duration;
  std::string playlist_id;
  std::optional<std::uint64_t> stream_id;
  std::optional<std::string> container_extension;
};

struct SeriesItem {
  std::string id;
  std::string name;
  std::optional<std::string> poster;
  std::optional<std::string> backdrop;
  std::optional<std::string> plot;
  std::optional<std::string> year;
  std::optional<std::string> rating;
  std::optional<std::string> genre;
  std::string playlist_id;
  std::optional<std::uint64_t> series_id;
};

struct Episode {
  std::string id;
  std::uint32_t episode_num = 0;
  std::uint32_t season = 0;
  std::string title;
  std::string stream_url;
  std::optional<std::string> plot;
  std::optional<std::uint64_t> duration;
  std::optional<std::string> poster;
  std::optional<std::string> container_extension;
};

// Season key as the provider wrote it -> its episodes in provider order. Seasons keep the order
// the provider listed them in; a key occurs once.
using Seasons = std::vector<std::pair<std::string, std::vector<Episode>>>;

struct SeriesDetail {
  SeriesItem series;
  Seasons seasons;
};

const json::Record<Channel>& json_record(const Channel*);
const json::Record<Movie>& json_record(const Movie*);
const json::Record<SeriesItem>& json_record(const SeriesItem*);
const json::Record<Episode>& json_record(const Episode*);
const json::Record<SeriesDetail>& json_record(const SeriesDetail*);

}  // namespace playlist
