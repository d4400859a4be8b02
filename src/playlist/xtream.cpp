#include "playlist/xtream.h"

#include <cstdio>
#include <limits>
#include <thread>
#include <utility>

#include "core/utf8.h"
#include "net/url.h"

namespace playlist::xtream {

namespace {

using namespace std::chrono_literals;

net::Options panel_options() {
  net::Options o;
  o.connect_timeout = 15s;
  o.timeout = 120s;
  return o;
}

struct Texts {
  const char* fetch;
  const char* read;  // nullptr: an unreadable body is reported like an unreadable document
  const char* parse;
};

// GET url and read the body whole as T. Unsendable requests give texts.fetch; an unreadable
// body gives texts.read (or texts.parse); a document that does not read gives texts.parse,
// with the reader's error and a preview of the body when with_preview.
template <class T>
core::Result<T> fetch_document(const net::Client& http, const std::string& url, const Texts& texts,
                               bool with_preview) {
  auto r = http.get(url);
  if (!r) {
    if (r.error().stage == net::Stage::Read) return core::err(texts.read ? texts.read : texts.parse);
    return core::err(texts.fetch);
  }
  auto doc = json::from_text<T>(r->body);
  if (!doc) {
    if (!with_preview) return core::err(texts.parse);
    std::string_view body = r->body;
    return core::err(std::string(texts.parse) + ": " + doc.error() +
                     " | Response: " + core::utf8_lossy(body.substr(0, 500)));
  }
  return doc;
}

// Runs the list request on this thread while the categories request runs beside it; returns
// when both have ended.
template <class List, class GetList>
std::pair<core::Result<List>, CategoryTable> run_pair(const XtreamClient& client, std::string_view action,
                                                      GetList get_list) {
  CategoryTable table;
  core::Result<List> list = core::err("");
  {
    std::jthread categories([&] { table = client.fetch_categories(action); });
    list = get_list();
  }
  return {std::move(list), std::move(table)};
}

// Maps every entry in answer order, dropping those the mapper gives nothing for.
template <class Out, class In, class Map>
std::vector<Out> map_all(std::vector<In>&& in, Map map) {
  std::vector<Out> out;
  out.reserve(in.size());
  for (auto& item : in) {
    if (auto mapped = map(std::move(item))) out.push_back(std::move(*mapped));
  }
  std::vector<In>().swap(in);
  return out;
}

// An optional sign and decimal digits, nothing else, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  const std::uint64_t limit = negative ? std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1
                                       : std::uint64_t(std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto d = std::uint64_t(c - '0');
    if (v > (limit - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  if (negative) return v == limit ? std::numeric_limits<std::int64_t>::min() : -std::int64_t(v);
  return std::int64_t(v);
}

}  // namespace

XtreamClient::XtreamClient(std::string_view base_url, std::string username, std::string password)
    : username_(std::move(username)), password_(std::move(password)), http_(panel_options()) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  base_url_ = std::string(base_url);
}

std::string XtreamClient::account_url() const {
  return base_url_ + "/player_api.php?username=" + net::percent_encode(username_) +
         "&password=" + net::percent_encode(password_);
}

std::string XtreamClient::list_url(std::string_view action) const {
  return account_url() + "&action=" + std::string(action);
}

CategoryTable XtreamClient::fetch_categories(std::string_view action) const {
  CategoryTable table;
  auto r = http_.get(list_url(action));
  if (!r) return table;
  auto list = json::from_text<std::vector<XtreamCategory>>(r->body);
  if (!list) return table;
  for (auto& c : list.value()) {
    if (!c.category_id) continue;
    table.insert_or_assign(std::move(*c.category_id), c.category_name ? std::move(*c.category_name) : std::string());
  }
  return table;
}

core::Result<std::vector<XtreamStream>> XtreamClient::get_live_streams() const {
  static constexpr Texts texts{"Failed to fetch live streams", "Failed to read live streams response",
                               "Failed to parse live streams"};
  return fetch_document<std::vector<XtreamStream>>(http_, list_url("get_live_streams"), texts, true);
}

core::Result<std::vector<XtreamVod>> XtreamClient::get_vod_streams() const {
  static constexpr Texts texts{"Failed to fetch VOD streams", nullptr, "Failed to parse VOD streams"};
  return fetch_document<std::vector<XtreamVod>>(http_, list_url("get_vod_streams"), texts, false);
}

core::Result<std::vector<XtreamSeries>> XtreamClient::get_series() const {
  static constexpr Texts texts{"Failed to fetch series", nullptr, "Failed to parse series"};
  return fetch_document<std::vector<XtreamSeries>>(http_, list_url("get_series"), texts, false);
}

core::Result<XtreamSeriesInfo> XtreamClient::get_series_info(std::uint64_t series_id) const {
  static constexpr Texts texts{"Failed to fetch series info", nullptr, "Failed to parse series info"};
  return fetch_document<XtreamSeriesInfo>(
      http_, list_url("get_series_info") + "&series_id=" + std::to_string(series_id), texts, false);
}

std::optional<std::string> XtreamClient::fetch_expiry() const {
  auto r = http_.get(account_url());
  if (!r) return std::nullopt;
  auto root = json::from_text<ApiRoot>(r->body);
  if (!root || !root->user_info || !root->user_info->exp_date) return std::nullopt;
  return expiry_date(*root->user_info->exp_date);
}

core::Result<std::vector<Channel>> XtreamClient::live_channels(std::string_view playlist_id) const {
  auto [list, table] = run_pair<std::vector<XtreamStream>>(*this, "get_live_categories",
                                                           [this] { return get_live_streams(); });
  if (!list) return std::move(list).take_error();
  const StreamContext cx = stream_context();
  return map_all<Channel>(std::move(list.value()), [&](XtreamStream&& s) {
    return map_live_stream(std::move(s), table, cx, playlist_id);
  });
}

core::Result<std::vector<Movie>> XtreamClient::vod(std::string_view playlist_id) const {
  auto [list, table] = run_pair<std::vector<XtreamVod>>(*this, "get_vod_categories",
                                                        [this] { return get_vod_streams(); });
  if (!list) return std::move(list).take_error();
  const StreamContext cx = stream_context();
  return map_all<Movie>(std::move(list.value()), [&](XtreamVod&& v) {
    return map_vod(std::move(v), table, cx, playlist_id);
  });
}

core::Result<std::vector<SeriesItem>> XtreamClient::series(std::string_view playlist_id) const {
  auto [list, table] = run_pair<std::vector<XtreamSeries>>(*this, "get_series_categories",
                                                           [this] { return get_series(); });
  if (!list) return std::move(list).take_error();
  return map_all<SeriesItem>(std::move(list.value()), [&](XtreamSeries&& s) {
    return map_series(std::move(s), table, playlist_id);
  });
}

core::Result<SeriesDetail> XtreamClient::series_detail(std::string_view playlist_id, std::uint64_t series_id) const {
  auto info = get_series_info(series_id);
  if (!info) return std::move(info).take_error();
  return map_series_info(std::move(info.value()), stream_context(), playlist_id, series_id);
}

std::optional<std::string> expiry_date(const json::Value& exp_date) {
  std::optional<std::int64_t> secs;
  switch (exp_date.type()) {
    case json::Value::Type::String:
      secs = parse_i64(core::trim_unicode(exp_date.as_string()));
      break;
    case json::Value::Type::Int:
      secs = exp_date.as_i64();
      break;
    case json::Value::Type::UInt:
      if (exp_date.as_u64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        secs = std::int64_t(exp_date.as_u64());
      break;
    default:
      break;
  }
  if (!secs || *secs <= 0) return std::nullopt;
  const CivilDate d = days_to_civil(std::uint64_t(*secs / 86400));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(d.year), d.month, d.day);
  return std::string(buf);
}

CivilDate days_to_civil(std::uint64_t days) {
  const std::uint64_t z = days + 719468;
  const std::uint64_t era = z / 146097;
  const std::uint64_t doe = z - era * 146097;
  const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::uint64_t mp = (5 * doy + 2) / 153;
  const auto day = unsigned(doy - (153 * mp + 2) / 5 + 1);
  const auto month = unsigned(mp < 10 ? mp + 3 : mp - 9);
  const auto year = std::int64_t(era * 400 + yoe) + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace playlist::xtream
