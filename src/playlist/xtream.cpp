#include "playlist/xtream.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <limits>
#include <thread>
#include <utility>

#include "core/huge_pages.h"
#include "core/text_bounds.h"
#include "core/utf8.h"
#include "json/source.h"
#include "json/writer.h"
#include "net/url.h"
#include "playlist/ids.h"
#include "playlist/list_pipeline.h"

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
  bool preview;      // the parse text carries the reader's error and the body's start
};

constexpr Texts kLiveTexts{"Failed to fetch live streams", "Failed to read live streams response",
                           "Failed to parse live streams", true};
constexpr Texts kVodTexts{"Failed to fetch VOD streams", nullptr, "Failed to parse VOD streams", false};
constexpr Texts kSeriesTexts{"Failed to fetch series", nullptr, "Failed to parse series", false};
constexpr Texts kSeriesInfoTexts{"Failed to fetch series info", nullptr, "Failed to parse series info", false};

// The whole body of a GET, whatever its status.
core::Result<std::string> fetch_body(const net::Client& http, const std::string& url, const Texts& texts) {
  auto r = http.get(url);
  if (!r) {
    if (r.error().stage == net::Stage::Read) return core::err(texts.read ? texts.read : texts.parse);
    return core::err(texts.fetch);
  }
  return std::move(r->body);
}

core::Error parse_error(const Texts& texts, const std::string& reader_error, std::string_view body) {
  if (!texts.preview) return core::err(texts.parse);
  return core::err(std::string(texts.parse) + ": " + reader_error +
                   " | Response: " + core::utf8_lossy(body.substr(0, 500)));
}

// Reads a list document element by element, by the same rules and with the same texts as
// reading it whole, handing each record over as soon as it is read, so a long list is never
// held twice (as the panel's records and as what they become).
template <class T, class OnItem>
core::Status read_list(std::string_view text, OnItem&& on_item) {
  json::TextSource src(text);
  if (auto st = src.begin_array("a sequence"); !st) return st;
  while (true) {
    auto more = src.next_element();
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    T item{};
    if (auto st = json::read(src, item); !st) return st;
    on_item(std::move(item));
  }
  if (auto st = src.end_array(); !st) return st;
  return src.finish();
}

template <class T>
core::Result<std::vector<T>> fetch_list(const net::Client& http, const std::string& url, const Texts& texts) {
  auto body = fetch_body(http, url, texts);
  if (!body) return std::move(body).take_error();
  std::vector<T> out;
  auto st = read_list<T>(body.value(), [&](T&& item) { out.push_back(std::move(item)); });
  if (!st) return parse_error(texts, st.error(), body.value());
  return out;
}

// One list's body fetched with its categories: the categories request runs beside the list
// request, and both have ended when this returns (a failed list does not cut the other short).
}  // namespace

struct PairAnswer {
  core::Result<std::string> body;
  CategoryTable table;
};

namespace {

PairAnswer fetch_pair(const XtreamClient& client, const net::Client& http, std::string_view list_action,
                      std::string_view categories_action, const Texts& texts) {
  PairAnswer a{core::err(""), {}};
  std::jthread categories([&] { a.table = client.fetch_categories(categories_action); });
  a.body = fetch_body(http, client.list_url(list_action), texts);
  categories.join();
  return a;
}

// Reads the pair's list, handing each record to on_item with the category table; the list's
// result decides.
template <class T, class OnItem>
core::Status read_pair(const PairAnswer& a, const Texts& texts, OnItem&& on_item) {
  if (!a.body) return core::err(a.body.error());
  auto st = read_list<T>(a.body.value(), [&](T&& item) { on_item(std::move(item), a.table); });
  if (!st) return parse_error(texts, st.error(), a.body.value());
  return {};
}

// The pair's list mapped record by record (entries the mapper drops are left out), collected as
// catalogue records.
template <class R, class T, class MapFn>
core::Result<std::vector<R>> mapped_records(const PairAnswer& a, const Texts& texts, MapFn&& map) {
  std::vector<R> out;
  auto st = read_pair<T>(a, texts, [&](T&& item, const CategoryTable& t) {
    if (auto r = map(std::move(item), t)) out.push_back(std::move(*r));
  });
  if (!st) return std::move(st).take_error();
  return out;
}

// The same, written straight as the page's answer. It comes out about as long as the panel's
// list, so that much is reserved at once rather than regrown.
template <class T, class MapFn>
core::Result<std::string> mapped_json(const PairAnswer& a, const Texts& texts, MapFn&& map) {
  std::string out;
  if (a.body) {
    out.reserve(a.body.value().size() + a.body.value().size() / 8 + 16);
    core::advise_huge_pages(out);
  }
  json::Writer w(out);
  w.begin_array();
  auto st = read_pair<T>(a, texts, [&](T&& item, const CategoryTable& t) {
    if (auto r = map(std::move(item), t)) json::write(w, *r);
  });
  if (!st) return std::move(st).take_error();
  w.end_array();
  return out;
}

// One list's mapping: `map` makes a page record, with the stable id of `key`, from a panel
// entry (or drops the entry); it keeps no state, so several threads may map at once. Within one
// answer ids are then made unique in document order (UniqueIds).
template <class Map, class Key>
struct ListMapping {
  Map map;
  Key key;  // the provider key a record's id was made from
  std::string_view playlist_id;
  IdKind kind;
};
template <class Map, class Key>
ListMapping(Map, Key, std::string_view, IdKind) -> ListMapping<Map, Key>;

// The mapping as one function for the records of one answer, taken in order on one thread.
template <class T, class Mapping>
auto in_order(const Mapping& m) {
  return [map = m.map, key = m.key, ids = UniqueIds(m.playlist_id, m.kind)](T&& e, const CategoryTable& t) mutable {
    auto r = map(std::move(e), t);
    if (r) ids.make_unique(key(*r), r->id);
    return r;
  };
}

// The mappings of the three lists, bound to one client's stream context and one playlist.
auto live_mapping(StreamContext cx, std::string_view playlist_id) {
  return ListMapping{[cx = std::move(cx), playlist_id](XtreamStream&& s, const CategoryTable& t) {
                       return map_live_stream(std::move(s), t, cx, playlist_id);
                     },
                     [](const Channel& c) { return std::to_string(*c.stream_id); }, playlist_id, IdKind::Channel};
}
auto vod_mapping(StreamContext cx, std::string_view playlist_id) {
  return ListMapping{[cx = std::move(cx), playlist_id](XtreamVod&& v, const CategoryTable& t) {
                       return map_vod(std::move(v), t, cx, playlist_id);
                     },
                     [](const Movie& m) { return std::to_string(*m.stream_id); }, playlist_id, IdKind::Movie};
}
auto series_mapping(std::string_view playlist_id) {
  return ListMapping{[playlist_id](XtreamSeries&& s, const CategoryTable& t) {
                       return map_series(std::move(s), t, playlist_id);
                     },
                     [](const SeriesItem& it) { return std::to_string(*it.series_id); }, playlist_id,
                     IdKind::Series};
}

// Threads that read a long list while it downloads (the download itself keeps one core busy).
std::size_t list_workers() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
}

// Writes one record into a segment's answer and marks where its id stands. Records are written
// with their id first ({"id":"..."); anything else fails the segment, and the body is read whole.
template <class R, class Key>
core::Status write_marked(json::Writer& w, SegmentAnswer& out, const R& record, const Key& key) {
  static constexpr std::string_view kIdOpening = R"({"id":")";
  std::size_t at = out.text.size();
  json::write(w, record);
  if (at < out.text.size() && out.text[at] == ',') ++at;
  const std::string_view written = std::string_view(out.text).substr(at);
  if (record.id.size() != StableIds::kChars || !written.starts_with(kIdOpening) ||
      written.substr(kIdOpening.size(), StableIds::kChars) != record.id)
    return core::err("record id not where it was expected");
  out.ids.push_back(IdMark{key(record), at + kIdOpening.size()});
  return {};
}

// The pair's list written as the page's answer like mapped_json, but read while it downloads:
// its elements are read, mapped and written on a few threads as the body arrives
// (playlist/list_pipeline.h), the categories request running beside it. A body that does not
// read that way (not a plain list, a bad element) is read whole by mapped_json, so its answer or
// error is the one a whole reading gives.
template <class T, class Mapping>
core::Result<std::string> streamed_json(const XtreamClient& client, const net::Client& http, std::string_view list_action,
                                        std::string_view categories_action, const Texts& texts, const Mapping& mapping,
                                        const FirstRecords* first = nullptr) {
  std::promise<CategoryTable> table_promise;
  const std::shared_future<CategoryTable> table = table_promise.get_future().share();
  std::jthread categories([&] { table_promise.set_value(client.fetch_categories(categories_action)); });

  ListPipeline pipe(
      [&table, &mapping](std::string_view body, const std::vector<ElementSpan>& elements,
                         SegmentAnswer& out) -> core::Status {
        // Kept by each reading thread from one segment to the next (fresh memory costs page faults).
        thread_local std::vector<T> items;
        items.clear();
        for (const ElementSpan& e : elements) {
          auto item = json::from_text<T>(body.substr(e.begin, e.end - e.begin));
          if (!item) return std::move(item).take_error();
          items.push_back(std::move(item.value()));
        }
        const CategoryTable& t = table.get();
        out.text.reserve(elements.back().end - elements.front().begin + 64);
        out.ids.reserve(elements.size());
        json::Writer w(out.text);
        w.begin_array();
        for (T& item : items)
          if (auto r = mapping.map(std::move(item), t))
            if (auto st = write_marked(w, out, *r, mapping.key); !st) return st;
        w.end_array();
        items.clear();
        return {};
      },
      list_workers(), UniqueIds(mapping.playlist_id, mapping.kind), first);

  // The same bound as a body read whole, failing the same way (as an unreadable body).
  const std::size_t cap = http.options().max_body;
  bool over_cap = false;
  auto r = http.get_stream(
      client.list_url(list_action), {},
      [&](const net::ResponseHead& head) {
        const auto length = head.announced_length();
        if (length && *length > cap) {
          over_cap = true;
          return false;
        }
        if (length) pipe.expect(*length);
        return true;
      },
      [&](std::string_view data) {
        if (data.size() > cap - pipe.body().size()) {
          over_cap = true;
          return false;
        }
        pipe.append(data);
        return true;
      });
  categories.join();
  if (!r || over_cap) {
    if (over_cap || r.error().stage == net::Stage::Read) return core::err(texts.read ? texts.read : texts.parse);
    return core::err(texts.fetch);
  }
  if (auto answer = pipe.finish()) return std::move(*answer);
  const PairAnswer whole{std::move(pipe.body()), table.get()};
  return mapped_json<T>(whole, texts, in_order<T>(mapping));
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

// An account document whose user_info.auth is 0, as panels write it: the number or the text "0".
// Read apart from the account record, which knows only the expiry.
bool refused_by_auth(std::string_view body) {
  auto doc = json::from_text<json::Value>(body);
  if (!doc || !doc->is_object()) return false;
  const json::Value* user = doc->find("user_info");
  const json::Value* auth = user && user->is_object() ? user->find("auth") : nullptr;
  if (!auth) return false;
  switch (auth->type()) {
    case json::Value::Type::Int: return auth->as_i64() == 0;
    case json::Value::Type::UInt: return auth->as_u64() == 0;
    case json::Value::Type::String: return core::trim_unicode(auth->as_string()) == "0";
    default: return false;
  }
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
    // Bounded once here rather than in each of the records it is copied into.
    core::bound_text(c.category_name, core::text_bounds::kGroup);
    table.insert_or_assign(std::move(*c.category_id), c.category_name ? std::move(*c.category_name) : std::string());
  }
  return table;
}

core::Result<std::vector<XtreamStream>> XtreamClient::get_live_streams() const {
  return fetch_list<XtreamStream>(http_, list_url("get_live_streams"), kLiveTexts);
}

core::Result<std::vector<XtreamVod>> XtreamClient::get_vod_streams() const {
  return fetch_list<XtreamVod>(http_, list_url("get_vod_streams"), kVodTexts);
}

core::Result<std::vector<XtreamSeries>> XtreamClient::get_series() const {
  return fetch_list<XtreamSeries>(http_, list_url("get_series"), kSeriesTexts);
}

core::Result<XtreamSeriesInfo> XtreamClient::get_series_info(std::uint64_t series_id) const {
  auto body = fetch_body(http_, list_url("get_series_info") + "&series_id=" + std::to_string(series_id),
                         kSeriesInfoTexts);
  if (!body) return std::move(body).take_error();
  auto doc = json::from_text<XtreamSeriesInfo>(body.value());
  if (!doc) return parse_error(kSeriesInfoTexts, doc.error(), body.value());
  return doc;
}

core::Result<std::optional<std::string>> XtreamClient::account_expiry() const {
  auto r = http_.get(account_url());
  if (!r) return core::err("Failed to fetch account info");
  auto root = json::from_text<ApiRoot>(r->body);
  if (!root) return core::err("Failed to parse account info");
  if (!root->user_info || !root->user_info->exp_date) return std::optional<std::string>();
  return expiry_date(*root->user_info->exp_date);
}

std::optional<std::string> XtreamClient::fetch_expiry() const { return check_account().expiry; }

XtreamClient::AccountCheck XtreamClient::check_account() const {
  AccountCheck out;
  auto r = http_.get(account_url());
  if (!r) return out;
  if (r->status == 401 || r->status == 403)
    out.refusal = std::string(kRefusedAccount) + " (HTTP " + std::to_string(r->status) + ")";
  auto root = json::from_text<ApiRoot>(r->body);
  if (root && root->user_info && root->user_info->exp_date) out.expiry = expiry_date(*root->user_info->exp_date);
  if (!out.refusal && refused_by_auth(r->body)) out.refusal = kRefusedAccount;
  return out;
}

PairAnswer XtreamClient::live_pair() const {
  return fetch_pair(*this, http_, "get_live_streams", "get_live_categories", kLiveTexts);
}
PairAnswer XtreamClient::vod_pair() const {
  return fetch_pair(*this, http_, "get_vod_streams", "get_vod_categories", kVodTexts);
}
PairAnswer XtreamClient::series_pair() const {
  return fetch_pair(*this, http_, "get_series", "get_series_categories", kSeriesTexts);
}

core::Result<std::vector<Channel>> XtreamClient::live_channels(std::string_view playlist_id) const {
  return mapped_records<Channel, XtreamStream>(live_pair(), kLiveTexts,
                                                in_order<XtreamStream>(live_mapping(stream_context(), playlist_id)));
}
core::Result<std::vector<Movie>> XtreamClient::vod(std::string_view playlist_id) const {
  return mapped_records<Movie, XtreamVod>(vod_pair(), kVodTexts,
                                          in_order<XtreamVod>(vod_mapping(stream_context(), playlist_id)));
}
core::Result<std::vector<SeriesItem>> XtreamClient::series(std::string_view playlist_id) const {
  return mapped_records<SeriesItem, XtreamSeries>(series_pair(), kSeriesTexts,
                                                  in_order<XtreamSeries>(series_mapping(playlist_id)));
}
core::Result<std::string> XtreamClient::live_channels_json(std::string_view playlist_id, const FirstRecords* first) const {
  return streamed_json<XtreamStream>(*this, http_, "get_live_streams", "get_live_categories", kLiveTexts,
                                     live_mapping(stream_context(), playlist_id), first);
}
core::Result<std::string> XtreamClient::vod_json(std::string_view playlist_id) const {
  return streamed_json<XtreamVod>(*this, http_, "get_vod_streams", "get_vod_categories", kVodTexts,
                                  vod_mapping(stream_context(), playlist_id));
}
core::Result<std::string> XtreamClient::series_json(std::string_view playlist_id) const {
  return streamed_json<XtreamSeries>(*this, http_, "get_series", "get_series_categories", kSeriesTexts,
                                     series_mapping(playlist_id));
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
