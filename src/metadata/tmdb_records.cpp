/*
 * Tells the JSON codec how each movie-database record maps to keys. Each json_record overload is
 * chosen by the pointer type of its argument, which serves only as a tag and is never read here.
 * Each overload builds its table once, in a function-local static, and returns the same reference
 * after that. The read records use the database's snake_case keys and mark keys that may be
 * missing or null as Optional. The page records use camelCase keys and mark members that may be
 * written as null as Nullable. Records nest as the structs do, so a bad nested entry fails the
 * whole answer.
 */
#include "metadata/tmdb_records.h"

namespace metadata {

using json::field;
using json::Nullable;
using json::Optional;

// Only id is read, and it is required: one result without an id fails the whole search.
const json::Record<SearchResult>& json_record(const SearchResult*) {
  static const json::Record<SearchResult> r("SearchResult", {field<&SearchResult::id>("id")});
  return r;
}
// A search answer without results fails to decode rather than reading as no hits.
const json::Record<SearchResponse>& json_record(const SearchResponse*) {
  static const json::Record<SearchResponse> r("SearchResponse", {field<&SearchResponse::results>("results")});
  return r;
}
// name is required, so although genres as a whole may be missing, one genre without a name fails
// the details answer.
const json::Record<Genre>& json_record(const Genre*) {
  static const json::Record<Genre> r("Genre", {field<&Genre::name>("name")});
  return r;
}
// All four keys may be missing; a missing order sorts the member last in build_details.
const json::Record<CastMember>& json_record(const CastMember*) {
  static const json::Record<CastMember> r("CastMember", {
      field<&CastMember::name>("name", Optional),
      field<&CastMember::character>("character", Optional),
      field<&CastMember::profile_path>("profile_path", Optional),
      field<&CastMember::order>("order", Optional),
  });
  return r;
}
// Both keys may be missing; find_director skips a crew member without a job.
const json::Record<CrewMember>& json_record(const CrewMember*) {
  static const json::Record<CrewMember> r("CrewMember", {
      field<&CrewMember::name>("name", Optional),
      field<&CrewMember::job>("job", Optional),
  });
  return r;
}
// Inside credits both lists are required, although credits itself is Optional in the details
// answer.
const json::Record<Credits>& json_record(const Credits*) {
  static const json::Record<Credits> r("Credits", {field<&Credits::cast>("cast"), field<&Credits::crew>("crew")});
  return r;
}
// key, site and type are required, so one malformed video fails the whole details answer; a
// missing official counts as false when a trailer is picked.
const json::Record<Video>& json_record(const Video*) {
  static const json::Record<Video> r("Video", {
      field<&Video::key>("key"),
      field<&Video::site>("site"),
      field<&Video::type>("type"),
      field<&Video::official>("official", Optional),
  });
  return r;
}
const json::Record<VideoResults>& json_record(const VideoResults*) {
  static const json::Record<VideoResults> r("VideoResults", {field<&VideoResults::results>("results")});
  return r;
}
// Only id is required; title and name may both be missing, and build_details then falls back to
// the caller's title.
const json::Record<DetailsResponse>& json_record(const DetailsResponse*) {
  static const json::Record<DetailsResponse> r("DetailsResponse", {
      field<&DetailsResponse::id>("id"),
      field<&DetailsResponse::title>("title", Optional),
      field<&DetailsResponse::name>("name", Optional),
      field<&DetailsResponse::tagline>("tagline", Optional),
      field<&DetailsResponse::overview>("overview", Optional),
      field<&DetailsResponse::poster_path>("poster_path", Optional),
      field<&DetailsResponse::backdrop_path>("backdrop_path", Optional),
      field<&DetailsResponse::vote_average>("vote_average", Optional),
      field<&DetailsResponse::vote_count>("vote_count", Optional),
      field<&DetailsResponse::release_date>("release_date", Optional),
      field<&DetailsResponse::first_air_date>("first_air_date", Optional),
      field<&DetailsResponse::runtime>("runtime", Optional),
      field<&DetailsResponse::genres>("genres", Optional),
      field<&DetailsResponse::credits>("credits", Optional),
      field<&DetailsResponse::videos>("videos", Optional),
  });
  return r;
}
// media_type is read so that map_trending_result can prefer an entry's own type over the request
// type.
const json::Record<TrendingResult>& json_record(const TrendingResult*) {
  static const json::Record<TrendingResult> r("TrendingResult", {
      field<&TrendingResult::id>("id"),
      field<&TrendingResult::title>("title", Optional),
      field<&TrendingResult::name>("name", Optional),
      field<&TrendingResult::overview>("overview", Optional),
      field<&TrendingResult::poster_path>("poster_path", Optional),
      field<&TrendingResult::backdrop_path>("backdrop_path", Optional),
      field<&TrendingResult::vote_average>("vote_average", Optional),
      field<&TrendingResult::release_date>("release_date", Optional),
      field<&TrendingResult::first_air_date>("first_air_date", Optional),
      field<&TrendingResult::media_type>("media_type", Optional),
  });
  return r;
}
const json::Record<TrendingResponse>& json_record(const TrendingResponse*) {
  static const json::Record<TrendingResponse> r("TrendingResponse", {field<&TrendingResponse::results>("results")});
  return r;
}
// episode_number is required; everything else may be missing.
const json::Record<SeasonEpisode>& json_record(const SeasonEpisode*) {
  static const json::Record<SeasonEpisode> r("SeasonEpisode", {
      field<&SeasonEpisode::episode_number>("episode_number"),
      field<&SeasonEpisode::name>("name", Optional),
      field<&SeasonEpisode::overview>("overview", Optional),
      field<&SeasonEpisode::still_path>("still_path", Optional),
      field<&SeasonEpisode::vote_average>("vote_average", Optional),
      field<&SeasonEpisode::air_date>("air_date", Optional),
      field<&SeasonEpisode::runtime>("runtime", Optional),
  });
  return r;
}
// An answer without episodes fails to decode; an empty list is a season with no episodes.
const json::Record<SeasonResponse>& json_record(const SeasonResponse*) {
  static const json::Record<SeasonResponse> r("SeasonResponse", {field<&SeasonResponse::episodes>("episodes")});
  return r;
}

// name and character are always written, as empty text when the database gave none; only
// profileUrl can be null.
const json::Record<TmdbCastEntry>& json_record(const TmdbCastEntry*) {
  static const json::Record<TmdbCastEntry> r("TmdbCastEntry", {
      field<&TmdbCastEntry::name>("name"),
      field<&TmdbCastEntry::character>("character"),
      field<&TmdbCastEntry::profile_url>("profileUrl", Nullable),
  });
  return r;
}
// posterUrl, backdropUrl, runtimeMins, director and trailerKey are written as null when absent;
// genres and cast are written as lists, possibly empty.
const json::Record<TmdbDetails>& json_record(const TmdbDetails*) {
  static const json::Record<TmdbDetails> r("TmdbDetails", {
      field<&TmdbDetails::tmdb_id>("tmdbId"),
      field<&TmdbDetails::title>("title"),
      field<&TmdbDetails::tagline>("tagline"),
      field<&TmdbDetails::overview>("overview"),
      field<&TmdbDetails::poster_url>("posterUrl", Nullable),
      field<&TmdbDetails::backdrop_url>("backdropUrl", Nullable),
      field<&TmdbDetails::vote_average>("voteAverage"),
      field<&TmdbDetails::vote_count>("voteCount"),
      field<&TmdbDetails::release_date>("releaseDate"),
      field<&TmdbDetails::runtime_mins>("runtimeMins", Nullable),
      field<&TmdbDetails::genres>("genres"),
      field<&TmdbDetails::cast>("cast"),
      field<&TmdbDetails::director>("director", Nullable),
      field<&TmdbDetails::trailer_key>("trailerKey", Nullable),
      field<&TmdbDetails::media_type>("mediaType"),
  });
  return r;
}
// The shape shared by the trending list and the related-title lists.
const json::Record<TmdbItem>& json_record(const TmdbItem*) {
  static const json::Record<TmdbItem> r("TmdbItem", {
      field<&TmdbItem::tmdb_id>("tmdbId"),
      field<&TmdbItem::title>("title"),
      field<&TmdbItem::overview>("overview"),
      field<&TmdbItem::poster_url>("posterUrl", Nullable),
      field<&TmdbItem::backdrop_url>("backdropUrl", Nullable),
      field<&TmdbItem::vote_average>("voteAverage"),
      field<&TmdbItem::release_date>("releaseDate"),
      field<&TmdbItem::media_type>("mediaType"),
  });
  return r;
}
// episodeNumber holds the low 32 bits kept by map_season_episode; stillUrl and runtime are null
// when absent.
const json::Record<TmdbEpisode>& json_record(const TmdbEpisode*) {
  static const json::Record<TmdbEpisode> r("TmdbEpisode", {
      field<&TmdbEpisode::episode_number>("episodeNumber"),
      field<&TmdbEpisode::name>("name"),
      field<&TmdbEpisode::overview>("overview"),
      field<&TmdbEpisode::still_url>("stillUrl", Nullable),
      field<&TmdbEpisode::vote_average>("voteAverage"),
      field<&TmdbEpisode::air_date>("airDate"),
      field<&TmdbEpisode::runtime>("runtime", Nullable),
  });
  return r;
}

}  // namespace metadata
