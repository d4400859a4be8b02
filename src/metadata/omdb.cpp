/*
 * Looks up one title on OMDb and turns the answer into a bounded record for the page. omdb_address
 * builds the query from the settings base, the title, the trimmed key and an optional year.
 * fetch_omdb sends that query with a fresh client and decodes the body into OmdbResponse. It then
 * turns a "False" Response into a failure and cuts each text to its bound before moving the fields
 * into OmdbMovieInfo. The two json_record overloads give the codec the key names: the service's
 * capitalised keys on reading, camelCase on writing. Nothing is kept between calls.
 */
#include "metadata/omdb.h"

#include <chrono>
#include <initializer_list>

#include "core/text_bounds.h"
#include "core/utf8.h"
#include "metadata/http_text.h"
#include "net/http.h"
#include "net/url.h"

namespace metadata {

using json::Default;
using json::field;

// Every key is read with Default, so an absent one leaves its member empty; Response and Error are
// read only to detect a failed lookup.
const json::Record<OmdbResponse>& json_record(const OmdbResponse*) {
  static const json::Record<OmdbResponse> r("OmdbResponse", {
      field<&OmdbResponse::title>("Title", Default),
      field<&OmdbResponse::year>("Year", Default),
      field<&OmdbResponse::rated>("Rated", Default),
      field<&OmdbResponse::released>("Released", Default),
      field<&OmdbResponse::runtime>("Runtime", Default),
      field<&OmdbResponse::genre>("Genre", Default),
      field<&OmdbResponse::director>("Director", Default),
      field<&OmdbResponse::writer>("Writer", Default),
      field<&OmdbResponse::actors>("Actors", Default),
      field<&OmdbResponse::plot>("Plot", Default),
      field<&OmdbResponse::poster>("Poster", Default),
      field<&OmdbResponse::imdb_rating>("imdbRating", Default),
      field<&OmdbResponse::imdb_votes>("imdbVotes", Default),
      field<&OmdbResponse::imdb_id>("imdbID", Default),
      field<&OmdbResponse::awards>("Awards", Default),
      field<&OmdbResponse::box_office>("BoxOffice", Default),
      field<&OmdbResponse::type>("Type", Default),
      field<&OmdbResponse::response>("Response", Default),
      field<&OmdbResponse::error>("Error", Default),
  });
  return r;
}

// Written without Response and Error, so the success marker and the service's message never reach
// the page.
const json::Record<OmdbMovieInfo>& json_record(const OmdbMovieInfo*) {
  static const json::Record<OmdbMovieInfo> r("OmdbMovieInfo", {
      field<&OmdbMovieInfo::title>("title"),
      field<&OmdbMovieInfo::year>("year"),
      field<&OmdbMovieInfo::rated>("rated"),
      field<&OmdbMovieInfo::released>("released"),
      field<&OmdbMovieInfo::runtime>("runtime"),
      field<&OmdbMovieInfo::genre>("genre"),
      field<&OmdbMovieInfo::director>("director"),
      field<&OmdbMovieInfo::writer>("writer"),
      field<&OmdbMovieInfo::actors>("actors"),
      field<&OmdbMovieInfo::plot>("plot"),
      field<&OmdbMovieInfo::poster>("poster"),
      field<&OmdbMovieInfo::imdb_rating>("imdbRating"),
      field<&OmdbMovieInfo::imdb_votes>("imdbVotes"),
      field<&OmdbMovieInfo::imdb_id>("imdbId"),
      field<&OmdbMovieInfo::awards>("awards"),
      field<&OmdbMovieInfo::box_office>("boxOffice"),
      field<&OmdbMovieInfo::type>("type"),
  });
  return r;
}

std::optional<std::string> omdb_address(const Settings& s, std::string_view title,
                                        const std::optional<std::string>& year, std::string_view api_key) {
  // A key of only whitespace counts as none, so no address is built and the caller reports
  // kNoOmdbKey without sending anything.
  const auto key = core::trim_unicode(api_key);
  if (key.empty()) return std::nullopt;
  // The key is encoded like every other value: one holding "&" or a blank must not add or cut
  // query parameters.
  std::string url = s.omdb_api_base + "/?t=" + net::percent_encode(title) + "&apikey=" + net::percent_encode(key);
  // An absent or empty year adds no filter; otherwise only the four-character prefix from
  // utf8_prefix is sent, so a year such as "2008–2013" filters by "2008".
  if (year && !year->empty()) url += "&y=" + net::percent_encode(core::utf8_prefix(*year, 4));
  return url;
}

core::Result<OmdbMovieInfo> fetch_omdb(const Settings& s, const std::string& title,
                                       const std::optional<std::string>& year, const std::string& api_key) {
  auto url = omdb_address(s, title, year, api_key);
  if (!url) return core::err(std::string(kNoOmdbKey));
  net::Options o;
  o.timeout = std::chrono::seconds(10);
  o.max_body = kMaxMetadataBody;
  const net::Client client(o);
  auto r = client.get(*url);
  if (!r) return core::err(describe(r.error()));
  // Any body that does not decode as OmdbResponse fails with the bare kDecodeError text, never
  // with the body itself.
  auto rec = json::from_text<OmdbResponse>(r.value().body);
  if (!rec) return core::err(std::string(kDecodeError));
  auto& a = rec.value();
  namespace bounds = core::text_bounds;
  // The service's error text is bounded before the check below, because it becomes the failure
  // text returned to the caller.
  core::bound_text(a.error, bounds::kName);
  // Only exactly "False" fails; an absent or other Response value goes on as a hit, and a failure
  // with no Error text reads as kOmdbNotFound.
  if (a.response == "False") return core::err(a.error.empty() ? std::string(kOmdbNotFound) : a.error);
  core::bound_text(a.title, bounds::kName);
  for (std::string* label : {&a.year, &a.rated, &a.released, &a.runtime, &a.genre, &a.imdb_rating, &a.imdb_votes,
                             &a.imdb_id, &a.awards, &a.box_office, &a.type})
    core::bound_text(*label, bounds::kGroup);
  for (std::string* credits : {&a.director, &a.writer, &a.actors}) core::bound_text(*credits, bounds::kCast);
  core::bound_text(a.plot, bounds::kDescription);
  // An over-long address is no image: left out rather than cut.
  if (a.poster.size() > bounds::kImageAddressBytes) a.poster.clear();
  // Positional initialisation: the order here must match the members of OmdbMovieInfo, and because
  // all are strings a reordering would still compile and silently swap fields.
  return OmdbMovieInfo{std::move(a.title),    std::move(a.year),       std::move(a.rated),
                       std::move(a.released), std::move(a.runtime),    std::move(a.genre),
                       std::move(a.director), std::move(a.writer),     std::move(a.actors),
                       std::move(a.plot),     std::move(a.poster),     std::move(a.imdb_rating),
                       std::move(a.imdb_votes), std::move(a.imdb_id),  std::move(a.awards),
                       std::move(a.box_office), std::move(a.type)};
}

}  // namespace metadata
