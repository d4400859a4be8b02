/*
 * Talks to the movie database and maps its answers into the records the page shows. Each fetch_*
 * function refuses without a key, builds its own client through tmdb_http_client, puts the key
 * into the address with key_param and reads the body through get_record into a read record. The
 * map and build functions then choose between movie and series field names, bound every text and
 * make image addresses. fetch_tmdb takes two steps, a search and then the details of its first
 * hit, while fetch_tmdb_similar asks for two lists at once and merges them without duplicates. No
 * state is shared between calls.
 */
#include "metadata/tmdb.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <limits>

#include "core/text_bounds.h"
#include "metadata/http_text.h"
#include "net/http.h"
#include "net/url.h"

namespace metadata {
namespace {

net::Client tmdb_http_client() {
  net::Options o;
  o.timeout = std::chrono::seconds(10);
  o.max_body = kMaxMetadataBody;
  return net::Client(o);
}

// "?api_key=" + the key. A key of the documented form (hex digits) encodes to itself; encoding
// keeps a malformed key from changing the rest of the query.
std::string key_param(const Settings& s) { return "?api_key=" + net::percent_encode(s.tmdb_api_key); }

// GET and read the body as T; every failure becomes one of the HTTP layer's bare texts.
template <class T>
core::Result<T> get_record(const net::HttpResult<net::Response>& r) {
  if (!r) return core::err(describe(r.error()));
  auto rec = json::from_text<T>(r.value().body);
  if (!rec) return core::err(std::string(kDecodeError));
  return std::move(rec).value();
}

// One GET, then the same decoding as the overload above.
template <class T>
core::Result<T> get_record(const net::Client& client, const std::string& url) {
  return get_record<T>(client.get(url));
}

namespace bounds = core::text_bounds;

// An absent value becomes the empty string; a present one is cut to max_chars by bounded_text.
std::string text_or_empty(const std::optional<std::string>& v, std::size_t max_chars) {
  return v ? std::string(core::bounded_text(*v, max_chars)) : std::string();
}

// The first argument wins whenever it is present, even as an empty string: a title of "" beside a
// name of "Lost" yields "". The result refers to one of the arguments, so both must outlive its
// use.
const std::optional<std::string>& first_given(const std::optional<std::string>& a,
                                              const std::optional<std::string>& b) {
  return a ? a : b;
}

// True for an empty view, so callers check the length first, as tmdb_search_address does.
bool ascii_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Only an exact, case-sensitive job of "Director" matches; crew entries without a job are skipped.
std::optional<std::string> find_director(const std::vector<CrewMember>& crew) {
  for (const auto& m : crew)
    if (m.job && *m.job == "Director")
      return m.name ? std::optional<std::string>(core::bounded_text(*m.name, bounds::kName)) : std::nullopt;  // the first Director decides, named or not
  return std::nullopt;
}

// Only YouTube entries count. The first official Trailer returns at once; otherwise the first
// Trailer wins, then the first Teaser. Example: Teaser A, unofficial Trailer B, official Trailer C
// gives C; without C it gives B; with only A it gives A.
std::optional<std::string> pick_trailer_key(const std::vector<Video>& videos) {
  const Video* trailer = nullptr;
  const Video* teaser = nullptr;
  for (const auto& v : videos) {
    if (v.site != "YouTube") continue;
    if (v.type == "Trailer") {
      if (v.official.value_or(false)) return v.key;
      if (!trailer) trailer = &v;
    } else if (v.type == "Teaser" && !teaser) {
      teaser = &v;
    }
  }
  if (trailer) return trailer->key;
  if (teaser) return teaser->key;
  return std::nullopt;
}

// Movies carry title and release_date, series carry name and first_air_date; the movie field is
// tried first. A missing vote becomes 0.0, posters use the w500 size and backdrops w1280.
TmdbItem map_list_entry(const Settings& s, const TrendingResult& r, std::string media_type) {
  TmdbItem it;
  it.tmdb_id = r.id;
  it.title = text_or_empty(first_given(r.title, r.name), bounds::kName);
  it.overview = text_or_empty(r.overview, bounds::kDescription);
  it.poster_url = tmdb_image_url(s, "w500", r.poster_path);
  it.backdrop_url = tmdb_image_url(s, "w1280", r.backdrop_path);
  it.vote_average = r.vote_average.value_or(0.0);
  it.release_date = text_or_empty(first_given(r.release_date, r.first_air_date), bounds::kGroup);
  it.media_type = std::move(media_type);
  return it;
}

}  // namespace

// Exact comparison: "TV" or "series" give "movie".
std::string normalize_tmdb_type(std::string_view media_type) { return media_type == "tv" ? "tv" : "movie"; }

std::string trending_type(std::string_view media_type) {
  return media_type == "all" ? "all" : normalize_tmdb_type(media_type);
}

std::optional<std::string> tmdb_image_url(const Settings& s, std::string_view size,
                                          const std::optional<std::string>& path) {
  // An over-long path is no image: left out rather than cut.
  if (!path || path->empty() || path->size() > bounds::kImageAddressBytes) return std::nullopt;
  // The path is appended as given: size "w500" and path "/a.jpg" give the image base followed by
  // "/t/p/w500/a.jpg".
  return s.tmdb_image_base + "/t/p/" + std::string(size) + *path;
}

std::string tmdb_search_address(const Settings& s, std::string_view type, std::string_view title,
                                const std::optional<std::string>& year) {
  std::string url = s.tmdb_api_base + "/3/search/" + std::string(type) + key_param(s) +
                    "&query=" + net::percent_encode(title) + "&include_adult=false";
  // Bytes, not characters, are checked: "1999" and "1999-05-01" filter by 1999, while "99" or
  // "c1999" send no year. Series use first_air_date_year, everything else year.
  if (year && year->size() >= 4 && ascii_digits(std::string_view(*year).substr(0, 4))) {
    url += type == "tv" ? "&first_air_date_year=" : "&year=";
    url += year->substr(0, 4);
  }
  return url;
}

// The title falls back to the caller's title_arg when the answer has neither title nor name. Cast,
// director and trailer stay empty when the answer lacks credits or videos.
TmdbDetails build_details(const Settings& s, const DetailsResponse& d, std::string_view title_arg,
                          std::string_view type) {
  TmdbDetails out;
  out.tmdb_id = d.id;
  const auto& title = first_given(d.title, d.name);
  out.title = std::string(core::bounded_text(title ? *title : title_arg, bounds::kName));
  out.tagline = text_or_empty(d.tagline, bounds::kDescription);
  out.overview = text_or_empty(d.overview, bounds::kDescription);
  out.poster_url = tmdb_image_url(s, "w500", d.poster_path);
  out.backdrop_url = tmdb_image_url(s, "w1280", d.backdrop_path);
  out.vote_average = d.vote_average.value_or(0.0);
  out.vote_count = d.vote_count.value_or(0);
  out.release_date = text_or_empty(first_given(d.release_date, d.first_air_date), bounds::kGroup);
  out.runtime_mins = d.runtime;
  if (d.genres)
    for (const auto& g : *d.genres) out.genres.emplace_back(core::bounded_text(g.name, bounds::kGroup));
  if (d.credits) {
    // Copied because d is const and the sort below reorders it.
    auto cast = d.credits->cast;
    // Stable, so equal orders keep the database's sequence; a missing order takes the largest
    // uint32 and sorts last.
    std::stable_sort(cast.begin(), cast.end(), [](const CastMember& a, const CastMember& b) {
      constexpr auto last = std::numeric_limits<std::uint32_t>::max();
      return a.order.value_or(last) < b.order.value_or(last);
    });
    if (cast.size() > 12) cast.resize(12);
    for (const auto& m : cast)
      out.cast.push_back({text_or_empty(m.name, bounds::kName), text_or_empty(m.character, bounds::kName),
                          tmdb_image_url(s, "w500", m.profile_path)});
    out.director = find_director(d.credits->crew);
  }
  if (d.videos) out.trailer_key = pick_trailer_key(d.videos->results);
  out.media_type = std::string(type);
  return out;
}

TmdbItem map_trending_result(const Settings& s, const TrendingResult& r, std::string_view request_type) {
  // The entry's own media_type wins; without one the request type is used, which can be "all" for
  // the mixed trending list.
  return map_list_entry(s, r, r.media_type ? *r.media_type : std::string(request_type));
}

// The entry's media_type is ignored; these lists are always asked for one normalized type.
TmdbItem map_similar_result(const Settings& s, const TrendingResult& r, std::string_view request_type) {
  return map_list_entry(s, r, std::string(request_type));
}

TmdbEpisode map_season_episode(const Settings& s, const SeasonEpisode& e) {
  TmdbEpisode out;
  // An episode number of 4294967297 becomes 1.
  out.episode_number = static_cast<std::uint32_t>(e.episode_number);  // low 32 bits
  out.name = text_or_empty(e.name, bounds::kName);
  out.overview = text_or_empty(e.overview, bounds::kDescription);
  out.still_url = tmdb_image_url(s, "w500", e.still_path);
  out.vote_average = e.vote_average.value_or(0.0);
  out.air_date = text_or_empty(e.air_date, bounds::kGroup);
  out.runtime = e.runtime;
  return out;
}

// Linear search in seen. Because seen outlives a single call, duplicates are dropped across every
// list merged into the same output, and the first occurrence keeps its place.
void merge_unique(std::vector<TmdbItem>& into, std::vector<std::uint64_t>& seen, std::vector<TmdbItem> items) {
  for (auto& it : items) {
    if (std::find(seen.begin(), seen.end(), it.tmdb_id) != seen.end()) continue;
    seen.push_back(it.tmdb_id);
    into.push_back(std::move(it));
  }
}

core::Result<TmdbDetails> fetch_tmdb(const Settings& s, const std::string& title,
                                     const std::optional<std::string>& year, const std::string& media_type) {
  if (s.tmdb_api_key.empty()) return core::err(std::string(kNoTmdbKey));
  const std::string type = normalize_tmdb_type(media_type);
  const auto client = tmdb_http_client();
  auto search = get_record<SearchResponse>(client, tmdb_search_address(s, type, title, year));
  if (!search) return std::move(search).take_error();
  // The first search hit is taken in the order the database gives; the failure text names the
  // title but never the address.
  if (search->results.empty()) return core::err("\"" + title + "\" not found on TMDB");
  const std::string details_url = s.tmdb_api_base + "/3/" + type + "/" + std::to_string(search->results.front().id) +
                                  key_param(s) + "&append_to_response=credits,videos";
  auto details = get_record<DetailsResponse>(client, details_url);
  if (!details) return std::move(details).take_error();
  return build_details(s, *details, title, type);
}

core::Result<std::vector<TmdbItem>> fetch_tmdb_trending(const Settings& s, const std::string& media_type) {
  if (s.tmdb_api_key.empty()) return core::err(std::string(kNoTmdbKey));
  const std::string type = trending_type(media_type);
  const auto client = tmdb_http_client();
  // The trending window is always the week.
  auto list = get_record<TrendingResponse>(client, s.tmdb_api_base + "/3/trending/" + type + "/week" + key_param(s));
  if (!list) return std::move(list).take_error();
  std::vector<TmdbItem> out;
  out.reserve(list->results.size());
  for (const auto& r : list->results) out.push_back(map_trending_result(s, r, type));
  return out;
}

core::Result<std::vector<TmdbItem>> fetch_tmdb_similar(const Settings& s, std::uint64_t tmdb_id,
                                                       const std::string& media_type) {
  if (s.tmdb_api_key.empty()) return core::err(std::string(kNoTmdbKey));
  const std::string type = normalize_tmdb_type(media_type);
  const auto client = tmdb_http_client();
  const std::string base = s.tmdb_api_base + "/3/" + type + "/" + std::to_string(tmdb_id);
  const std::string tail = key_param(s) + "&language=en-US&page=1";
  // Both lists are asked for at once; a slow or failing side does not hold up the other's request.
  auto similar = std::async(std::launch::async, [&] { return client.get(base + "/similar" + tail); });
  auto recommendations = client.get(base + "/recommendations" + tail);
  auto similar_answer = similar.get();

  std::vector<TmdbItem> out;
  std::vector<std::uint64_t> seen;
  // Recommendations merge first, so on a shared id the recommendations entry is kept and similar
  // entries follow after them.
  for (const auto* answer : {&recommendations, &similar_answer}) {
    auto list = get_record<TrendingResponse>(*answer);
    if (!list) continue;  // a failed side adds nothing
    std::vector<TmdbItem> items;
    for (const auto& r : list->results) items.push_back(map_similar_result(s, r, type));
    merge_unique(out, seen, std::move(items));
  }
  // Cut after merging: when recommendations alone give thirty or more distinct items, no similar
  // entry remains.
  if (out.size() > kMaxSimilar) out.resize(kMaxSimilar);
  // Both sides failing still succeeds, with an empty list.
  return out;
}

core::Result<std::vector<TmdbEpisode>> fetch_tmdb_season(const Settings& s, std::uint64_t tmdb_id,
                                                         std::uint32_t season_number) {
  if (s.tmdb_api_key.empty()) return core::err(std::string(kNoTmdbKey));
  const auto client = tmdb_http_client();
  auto season = get_record<SeasonResponse>(client, s.tmdb_api_base + "/3/tv/" + std::to_string(tmdb_id) +
                                                       "/season/" + std::to_string(season_number) + key_param(s));
  if (!season) return std::move(season).take_error();
  std::vector<TmdbEpisode> out;
  out.reserve(season->episodes.size());
  // Episodes keep the order of the answer.
  for (const auto& e : season->episodes) out.push_back(map_season_episode(s, e));
  return out;
}

}  // namespace metadata
