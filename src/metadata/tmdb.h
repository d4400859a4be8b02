// The movie-database client: title lookup with details, trending lists, related titles and the
// episodes of a season, each turned into the records the page shows.
//
// Every call builds its own HTTP client (10 s per request to the end of its body, no user agent,
// bodies capped at 16 MiB) and keeps nothing. The HTTP status is never looked at: an error answer
// fails as a body that does not decode. Failure texts name only the kind of failure and never the
// request address, which holds the key; without a key nothing is sent at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "metadata/settings.h"
#include "metadata/tmdb_records.h"

namespace metadata {

inline constexpr std::string_view kNoTmdbKey = "TMDB API key not configured";

// "tv" for exactly "tv", "movie" for anything else.
std::string normalize_tmdb_type(std::string_view media_type);
// Like normalize_tmdb_type, but "all" stays "all" (the trending list).
std::string trending_type(std::string_view media_type);

// The image base + "/t/p/" + size + path; nullopt for an absent or empty path.
std::optional<std::string> tmdb_image_url(const Settings& s, std::string_view size,
                                          const std::optional<std::string>& path);

// The search address of a title lookup (query percent-encoded, year filter from the first four
// characters when they are ASCII digits).
std::string tmdb_search_address(const Settings& s, std::string_view type, std::string_view title,
                                const std::optional<std::string>& year);

TmdbDetails build_details(const Settings& s, const DetailsResponse& d, std::string_view title_arg,
                          std::string_view type);
TmdbItem map_trending_result(const Settings& s, const TrendingResult& r, std::string_view request_type);
TmdbItem map_similar_result(const Settings& s, const TrendingResult& r, std::string_view request_type);
TmdbEpisode map_season_episode(const Settings& s, const SeasonEpisode& e);
// Appends the items whose id is not yet seen, in order.
void merge_unique(std::vector<TmdbItem>& into, std::vector<std::uint64_t>& seen, std::vector<TmdbItem> items);
inline constexpr std::size_t kMaxSimilar = 30;

core::Result<TmdbDetails> fetch_tmdb(const Settings& s, const std::string& title,
                                     const std::optional<std::string>& year, const std::string& media_type);
core::Result<std::vector<TmdbItem>> fetch_tmdb_trending(const Settings& s, const std::string& media_type);
// Fails only without a key or a client; a side that fails adds nothing.
core::Result<std::vector<TmdbItem>> fetch_tmdb_similar(const Settings& s, std::uint64_t tmdb_id,
                                                       const std::string& media_type);
core::Result<std::vector<TmdbEpisode>> fetch_tmdb_season(const Settings& s, std::uint64_t tmdb_id,
                                                         std::uint32_t season_number);

}  // namespace metadata
