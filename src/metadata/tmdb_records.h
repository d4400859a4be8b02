// Movie-database records: what the clients read from the database's answers, and what they hand
// to the page.
//
// Read records list only the keys they use; other keys are skipped, an absent or null optional
// key is "not given", a required key that is absent or null fails the whole answer, and so does
// a listed key given twice or a value of the wrong type (an id of -1, 7.0 or "7").
// Written records carry every key, in camelCase, in the order declared here, with null for what
// the database did not give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/codec.h"

namespace metadata {

// ---- read from the database ----

struct SearchResult {
  std::uint64_t id = 0;
};
struct SearchResponse {
  std::vector<SearchResult> results;
};

struct Genre {
  std::string name;
};
struct CastMember {
  std::optional<std::string> name, character, profile_path;
  std::optional<std::uint32_t> order;
};
struct CrewMember {
  std::optional<std::string> name, job;
};
struct Credits {
  std::vector<CastMember> cast;
  std::vector<CrewMember> crew;
};
struct Video {
  std::string key, site, type;
  std::optional<bool> official;
};
struct VideoResults {
  std::vector<Video> results;
};
struct DetailsResponse {
  std::uint64_t id = 0;
  std::optional<std::string> title, name, tagline, overview, poster_path, backdrop_path;
  std::optional<double> vote_average;
  std::optional<std::uint64_t> vote_count;
  std::optional<std::string> release_date, first_air_date;
  std::optional<std::uint64_t> runtime;
  std::optional<std::vector<Genre>> genres;
  std::optional<Credits> credits;
  std::optional<VideoResults> videos;
};

// One entry of the trending, recommendations and similar lists.
struct TrendingResult {
  std::uint64_t id = 0;
  std::optional<std::string> title, name, overview, poster_path, backdrop_path;
  std::optional<double> vote_average;
  std::optional<std::string> release_date, first_air_date, media_type;
};
struct TrendingResponse {  // also the answer of the recommendations and similar lists
  std::vector<TrendingResult> results;
};

struct SeasonEpisode {
  std::uint64_t episode_number = 0;
  std::optional<std::string> name, overview, still_path;
  std::optional<double> vote_average;
  std::optional<std::string> air_date;
  std::optional<std::uint64_t> runtime;
};
struct SeasonResponse {
  std::vector<SeasonEpisode> episodes;
};

// ---- written to the page ----

struct TmdbCastEntry {
  std::string name;
  std::string character;
  std::optional<std::string> profile_url;
};

struct TmdbDetails {
  std::uint64_t tmdb_id = 0;
  std::string title;
  std::string tagline;
  std::string overview;
  std::optional<std::string> poster_url;
  std::optional<std::string> backdrop_url;
  double vote_average = 0;
  std::uint64_t vote_count = 0;
  std::string release_date;
  std::optional<std::uint64_t> runtime_mins;
  std::vector<std::string> genres;
  std::vector<TmdbCastEntry> cast;
  std::optional<std::string> director;
  std::optional<std::string> trailer_key;
  std::string media_type;
};

struct TmdbItem {
  std::uint64_t tmdb_id = 0;
  std::string title;
  std::string overview;
  std::optional<std::string> poster_url;
  std::optional<std::string> backdrop_url;
  double vote_average = 0;
  std::string release_date;
  std::string media_type;
};

struct TmdbEpisode {
  std::uint32_t episode_number = 0;
  std::string name;
  std::string overview;
  std::optional<std::string> still_url;
  double vote_average = 0;
  std::string air_date;
  std::optional<std::uint64_t> runtime;
};

const json::Record<SearchResult>& json_record(const SearchResult*);
const json::Record<SearchResponse>& json_record(const SearchResponse*);
const json::Record<Genre>& json_record(const Genre*);
const json::Record<CastMember>& json_record(const CastMember*);
const json::Record<CrewMember>& json_record(const CrewMember*);
const json::Record<Credits>& json_record(const Credits*);
const json::Record<Video>& json_record(const Video*);
const json::Record<VideoResults>& json_record(const VideoResults*);
const json::Record<DetailsResponse>& json_record(const DetailsResponse*);
const json::Record<TrendingResult>& json_record(const TrendingResult*);
const json::Record<TrendingResponse>& json_record(const TrendingResponse*);
const json::Record<SeasonEpisode>& json_record(const SeasonEpisode*);
const json::Record<SeasonResponse>& json_record(const SeasonResponse*);
const json::Record<TmdbCastEntry>& json_record(const TmdbCastEntry*);
const json::Record<TmdbDetails>& json_record(const TmdbDetails*);
const json::Record<TmdbItem>& json_record(const TmdbItem*);
const json::Record<TmdbEpisode>& json_record(const TmdbEpisode*);

}  // namespace metadata
