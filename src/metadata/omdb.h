// The OMDb client: one title looked up with the user's own key.
//
// The key comes with each call and is kept nowhere; it is percent-encoded into the query like the
// title and year, and no failure text carries it or the request address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "json/codec.h"
#include "metadata/settings.h"

namespace metadata {

inline constexpr std::string_view kNoOmdbKey = "No OMDb API key configured. Add one in Settings → Integrations.";
inline constexpr std::string_view kOmdbNotFound = "Movie not found on OMDb.";

// The answer as read: every member optional text (absent reads as empty; null or a number fails).
struct OmdbResponse {
  std::string title, year, rated, released, runtime, genre, director, writer, actors, plot, poster,
      imdb_rating, imdb_votes, imdb_id, awards, box_office, type, response, error;
};

// The record for the page: seventeen texts, always all present.
struct OmdbMovieInfo {
  std::string title, year, rated, released, runtime, genre, director, writer, actors, plot, poster,
      imdb_rating, imdb_votes, imdb_id, awards, box_office, type;
};

const json::Record<OmdbResponse>& json_record(const OmdbResponse*);
const json::Record<OmdbMovieInfo>& json_record(const OmdbMovieInfo*);

// The request address; nullopt when the trimmed key is empty.
std::optional<std::string> omdb_address(const Settings& s, std::string_view title,
                                        const std::optional<std::string>& year, std::string_view api_key);

core::Result<OmdbMovieInfo> fetch_omdb(const Settings& s, const std::string& title,
                                       const std::optional<std::string>& year, const std::string& api_key);

}  // namespace metadata
