// The Xtream Codes client: one account (panel address, user name, password) and the panel's
// player_api.php requests, read strictly (xtream_records.h) and mapped to catalogue records
// (xtream_map.h).
//
// Built per command and dropped when it ends; nothing is cached. Each list is fetched together
// with its categories: both requests run at once and the call returns when both have ended (a
// failed list does not cut the categories request short); the list's result decides, and a
// failed categories request only leaves the category names out.
//
// Forgiving where an answer only decorates (categories, expiry: any failure gives an empty table
// or no date), strict where it carries the catalogue (the lists fail with fixed texts, below).
// The HTTP status is looked at only to tell a refused account (check_account); otherwise every
// body is read whole and the JSON reader decides.
// No error text carries the URL, so the account never reaches the page or a log.
//
// User name and password are percent-encoded wherever they enter a URL. A body larger than the
// HTTP client's cap (512 MiB) fails as an unreadable body.
//
// Calls block the calling worker thread for at most the time-outs: 15 s to connect, 120 s per
// request in all. A client may be used from several threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "net/http.h"
#include "playlist/catalogue.h"
#include "playlist/first_records.h"
#include "playlist/xtream_map.h"
#include "playlist/xtream_records.h"

namespace playlist::xtream {

struct PairAnswer;

inline constexpr const char* kRefusedAccount = "the server refused the username or password";

class XtreamClient {
 public:
  // base_url loses every trailing '/'; nothing else is checked (an address that is not http(s)
  // makes each request fail at sending).
  XtreamClient(std::string_view base_url, std::string username, std::string password);

  const std::string& base_url() const { return base_url_; }
  StreamContext stream_context() const { return StreamContext(base_url_, username_, password_); }

  // "get_live_categories", "get_vod_categories" or "get_series_categories"; never fails.
  CategoryTable fetch_categories(std::string_view action) const;

  // "Failed to fetch live streams" / "Failed to read live streams response" /
  // "Failed to parse live streams: {reader error} | Response: {first 500 bytes}".
  core::Result<std::vector<XtreamStream>> get_live_streams() const;
  // "Failed to fetch VOD streams" / "Failed to parse VOD streams".
  core::Result<std::vector<XtreamVod>> get_vod_streams() const;
  // "Failed to fetch series" / "Failed to parse series".
  core::Result<std::vector<XtreamSeries>> get_series() const;
  // "Failed to fetch series info" / "Failed to parse series info".
  core::Result<XtreamSeriesInfo> get_series_info(std::uint64_t series_id) const;
  // The account's expiry date (YYYY-MM-DD, UTC); nothing on any failure.
  std::optional<std::string> fetch_expiry() const;
  // What one account request tells a sign-in: the expiry date as fetch_expiry gives it, and
  // whether the panel refused the user name or password (it answered 401 or 403, or its account
  // document carries auth 0), in words for the user (kRefusedAccount, with the status when there
  // was one). A panel that cannot be asked refuses nothing.
  struct AccountCheck {
    std::optional<std::string> expiry;
    std::optional<std::string> refusal;
  };
  AccountCheck check_account() const;
  // The same, telling a panel that could not be asked ("Failed to fetch account info") or gave
  // an unreadable document ("Failed to parse account info") from a readable answer without a
  // usable date (nothing), for a refresh that must keep the stored date when the panel fails.
  core::Result<std::optional<std::string>> account_expiry() const;

  // The pairs, mapped (entries without the panel's id are left out).
  core::Result<std::vector<Channel>> live_channels(std::string_view playlist_id) const;
  core::Result<std::vector<Movie>> vod(std::string_view playlist_id) const;
  core::Result<std::vector<SeriesItem>> series(std::string_view playlist_id) const;
  // The same three lists written straight as the page's answer (a JSON array of Channel, Movie
  // or SeriesItem), never held as records. The list is read while it downloads, a few threads
  // reading, mapping and writing its elements (playlist/list_pipeline.h); the answer and the
  // error texts are exactly those of reading the whole body as one document. For the catalogue
  // commands. With `first`, the first channels are handed over as soon as they are written,
  // while the list downloads (not when the body has to be read whole).
  core::Result<std::string> live_channels_json(std::string_view playlist_id, const FirstRecords* first = nullptr) const;
  core::Result<std::string> vod_json(std::string_view playlist_id) const;
  core::Result<std::string> series_json(std::string_view playlist_id) const;

  // The detail of one series; its head carries series_id.
  core::Result<SeriesDetail> series_detail(std::string_view playlist_id, std::uint64_t series_id) const;

  // The request addresses (exposed for the tests of their exact form).
  std::string list_url(std::string_view action) const;
  std::string account_url() const;

 private:
  PairAnswer live_pair() const;
  PairAnswer vod_pair() const;
  PairAnswer series_pair() const;

  std::string base_url_;
  std::string username_;
  std::string password_;
  net::Client http_;
};

// The account document's exp_date (Unix seconds as a JSON string or number) as a UTC date
// YYYY-MM-DD; nothing for a value that is not a positive whole number of seconds.
std::optional<std::string> expiry_date(const json::Value& exp_date);

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1-12
  unsigned day;    // 1-31
};
// Days since 1970-01-01 in the proleptic Gregorian calendar.
CivilDate days_to_civil(std::uint64_t days);

}  // namespace playlist::xtream
