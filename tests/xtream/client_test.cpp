// The Xtream Codes client against a fake panel on 127.0.0.1: exact requests, the paired
// requests, and how each kind of failure is reported.
#include "playlist/xtream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "playlist/ids.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using namespace playlist;
using namespace playlist::xtream;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;

// A panel whose answers are set per action ("" = the account request).
class FakePanel {
 public:
  // Both paths reach the same tables, so a client whose base address ends in /sub (as in the
  // exact-requests test) is answered just as one at the root is.
  FakePanel() {
    server_.route("/player_api.php", [this](const HttpRequest& r) { return answer(r); });
    server_.route("/sub/player_api.php", [this](const HttpRequest& r) { return answer(r); });
  }
  // Sets or replaces the fixed answer for one action; "" stands for the account request, which
  // carries no action parameter. A handler set for the same action is looked up first and is never
  // removed, so it keeps shadowing any fixed answer set later.
  void on(const std::string& action, HttpResponse resp) {
    std::lock_guard lk(mu_);
    fixed_[action] = std::move(resp);
  }
  // Handlers run after the lock is released, so one may block or sleep, as the pair test's do,
  // without holding up the lookup for a request that is in flight beside it.
  void on(const std::string& action, std::function<HttpResponse(const HttpRequest&)> h) {
    std::lock_guard lk(mu_);
    handlers_[action] = std::move(h);
  }
  HttpServer& server() { return server_; }
  std::string url(std::string_view path = "") const { return server_.url(path); }
  std::vector<HttpRequest> requests() const { return server_.requests(); }

 private:
  // Finds the answer by the request's action: first a handler, copied out under the lock and then
  // called outside it, then a fixed answer, returned as a copy. An action with neither gets a 404
  // HTML page, which the client must treat as a body that does not parse.
  HttpResponse answer(const HttpRequest& r) {
    std::function<HttpResponse(const HttpRequest&)> h;
    {
      std::lock_guard lk(mu_);
      const std::string action = r.param("action");
      if (auto it = handlers_.find(action); it != handlers_.end()) h = it->second;
      else if (auto f = fixed_.find(action); f != fixed_.end()) return f->second;
    }
    if (h) return h(r);
    HttpResponse nf = HttpResponse::text("<html>no such action</html>", "text/html");
    nf.status = 404;
    nf.reason = "Not Found";
    return nf;
  }

  // Guards both tables, since the server calls answer() for its requests while the test thread may
  // be calling on() to change them.
  std::mutex mu_;
  std::map<std::string, HttpResponse> fixed_;
  std::map<std::string, std::function<HttpResponse(const HttpRequest&)>> handlers_;
  HttpServer server_;  // last: stopped first, while the tables are still alive
};

// An address on the closed port the support code gives; the tests use it where the client must
// fail to reach a panel at all and report "Failed to fetch ...".
std::string closed_port_url() { return "http://127.0.0.1:" + std::to_string(testsupport::closed_port()); }

// A JSON answer with cut_body_after set to 3; the tests expect the live list to report this as a
// failed read ("Failed to read live streams response") and the account request to report it as a
// failed fetch.
HttpResponse cut_short(std::string body) {
  HttpResponse r = HttpResponse::json(std::move(body));
  r.cut_body_after = 3;
  return r;
}

// Three records: the middle one has no stream_id, so live_channels keeps two of them while
// get_live_streams keeps all three. Ids and category ids come as both numbers and strings, so each
// form must be read as the same id text.
const char* kStreams =
    R"([{"stream_id":1,"name":"One","category_id":"10"},{"name":"no id"},{"stream_id":"2","name":"Two","category_id":11}])";

// One live_channels call sends the streams and categories pair, then series_detail and
// fetch_expiry send one request each: four in all, with no extra headers and no body.
TEST(XtreamClient, SendsExactlyTheExpectedRequests) {
  FakePanel panel;
  panel.on("get_live_streams", HttpResponse::json("[]"));
  panel.on("get_live_categories", HttpResponse::json("[]"));
  panel.on("get_series_info", HttpResponse::json(R"({"info":{},"episodes":{}})"));
  panel.on("", HttpResponse::json("{}"));

  // Trailing slashes are dropped from the base, so "/sub///" becomes "/sub" and every path is
  // joined with a single slash.
  XtreamClient client(panel.url("/sub///"), "user1", "pass1");
  EXPECT_EQ(client.base_url(), panel.url("/sub"));
  ASSERT_TRUE(client.live_channels("pl").ok());
  // 18446744073709551615 is the largest u64; the series_id parameter must carry it in full, with
  // no overflow or rounding.
  ASSERT_TRUE(client.series_detail("pl", 18446744073709551615ull).ok());
  EXPECT_FALSE(client.fetch_expiry().has_value());

  auto reqs = panel.requests();
  ASSERT_EQ(reqs.size(), 4u);
  // The pair is sent at once, so either may arrive first; a multiset compares them without
  // depending on that order.
  std::multiset<std::string> pair = {reqs[0].target, reqs[1].target};
  EXPECT_EQ(pair, (std::multiset<std::string>{
                      "/sub/player_api.php?username=user1&password=pass1&action=get_live_streams",
                      "/sub/player_api.php?username=user1&password=pass1&action=get_live_categories"}));
  EXPECT_EQ(reqs[2].target,
            "/sub/player_api.php?username=user1&password=pass1&action=get_series_info&series_id=18446744073709551615");
  EXPECT_EQ(reqs[3].target, "/sub/player_api.php?username=user1&password=pass1");
  for (const auto& r : reqs) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.body, "");
    EXPECT_EQ(r.header("User-Agent"), "");
    EXPECT_EQ(r.header("Accept-Encoding"), "");
    EXPECT_EQ(r.header("Authorization"), "");
  }
}

// Each account part is percent-encoded on its own: a space becomes %20 rather than +, the reserved
// characters &, #, /, = and ? are escaped, and é goes as its two UTF-8 bytes %C3%A9.
TEST(XtreamClient, AccountPartsArePercentEncodedInRequests) {
  FakePanel panel;
  panel.on("", HttpResponse::json("{}"));
  const std::string user = "us er+1";
  const std::string pass = "p&ss#w/rd=?%é";
  XtreamClient(panel.url("/"), user, pass).fetch_expiry();
  XtreamClient(panel.url("/"), "", "").fetch_expiry();
  auto reqs = panel.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, "/player_api.php?username=us%20er%2B1&password=p%26ss%23w%2Frd%3D%3F%25%C3%A9");
  // Decoding the parameters on the panel side gives back the exact texts, which shows the encoding
  // round-trips.
  EXPECT_EQ(reqs[0].param("username"), user);
  EXPECT_EQ(reqs[0].param("password"), pass);
  EXPECT_EQ(reqs[0].param("action"), "");
  // A playlist without an account still sends both keys, empty.
  EXPECT_EQ(reqs[1].target, "/player_api.php?username=&password=");
}

// The categories list holds an entry without an id, which is ignored, an id without a name, and a
// repeated id 10. Channel "Two" has category 11, whose entry has no name, so its group title comes
// out empty.
TEST(XtreamClient, LiveChannelsUseTheCategoryNames) {
  FakePanel panel;
  panel.on("get_live_streams", HttpResponse::json(kStreams));
  panel.on("get_live_categories",
           HttpResponse::json(R"([{"category_id":"10","category_name":"News"},{"category_name":"no id"},)"
                              R"({"category_id":"11"},{"category_id":"10","category_name":"Later"}])"));
  XtreamClient client(panel.url(), "u", "p");
  auto r = client.live_channels("pl");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0].group_title, "Later");  // a repeated id: the later name wins
  EXPECT_EQ((*r)[1].group_title, "");
  // A live address is base/live/user/password/stream_id.m3u8, here with stream id 1.
  EXPECT_EQ((*r)[0].stream_url, panel.url("/live/u/p/1.m3u8"));
  // The same list on the next fetch gives the same ids.
  auto again = client.live_channels("pl");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)[0].id, (*r)[0].id);
  // The channel whose id came as the string "2" gets the same stable id as the text "2" would.
  EXPECT_EQ((*again)[1].id, stable_id("pl", IdKind::Channel, "2"));
}

// Three ways the categories request can fail: a body that is not JSON, a body cut short, and a
// category_id given as a number. None of them fails the list; each channel's group title then
// falls back to its category id as text, "10" and "11", even where kStreams gave 11 as a number.
TEST(XtreamClient, FailedCategoriesLeaveTheIdTexts) {
  for (HttpResponse categories : {HttpResponse::json("not json"), cut_short(R"([{"category_id":"10"}])"),
                                  HttpResponse::json(R"([{"category_id":10}])")}) {
    FakePanel panel;
    panel.on("get_live_streams", HttpResponse::json(kStreams));
    panel.on("get_live_categories", categories);
    auto r = XtreamClient(panel.url(), "u", "p").live_channels("pl");
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0].group_title, "10");
    EXPECT_EQ((*r)[1].group_title, "11");
  }
}

// The categories handler marks its arrival and then sleeps 300 ms; the streams handler waits up to
// 10 s for that mark. The mark can only be seen if both requests are in flight at the same time,
// and the call must not return before the slow categories answer is done.
TEST(XtreamClient, ThePairRunsBothAtOnceAndWaitsForBoth) {
  FakePanel panel;
  std::mutex mu;
  std::condition_variable cv;
  bool categories_arrived = false;
  std::atomic<bool> categories_answered{false};
  std::atomic<bool> list_saw_categories{false};
  panel.on("get_live_categories", [&](const HttpRequest&) {
    {
      std::lock_guard lk(mu);
      categories_arrived = true;
    }
    cv.notify_all();
    std::this_thread::sleep_for(300ms);
    categories_answered = true;
    return HttpResponse::json(R"([{"category_id":"10","category_name":"News"}])");
  });
  panel.on("get_live_streams", [&](const HttpRequest&) {
    // Answers (with a failure) only once the categories request is in: both are in flight at once.
    std::unique_lock lk(mu);
    // wait_for gives the predicate's value, so this is false only if the categories request had
    // not arrived within 10 s.
    list_saw_categories = cv.wait_for(lk, 10s, [&] { return categories_arrived; });
    return HttpResponse::text("<html>down</html>", "text/html");
  });
  auto r = XtreamClient(panel.url(), "u", "p").live_channels("pl");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to parse live streams: expected value at line 1 column 1 | Response: <html>down</html>");
  EXPECT_TRUE(list_saw_categories);
  // The list failed first, yet the call returned only after the categories request had ended.
  EXPECT_TRUE(categories_answered);
}

// Five bases and answers, each run against all four list calls. An unreachable port, a base with
// no scheme and an ftp scheme all fail before any answer, giving "Failed to fetch ...". For a cut
// body or ids of -1, only the live streams text carries the read or parse detail and the preview;
// the other three give the bare "Failed to parse ..." text.
TEST(XtreamClient, ListFailuresByStage) {
  FakePanel panel;
  const std::string down = closed_port_url();
  struct Case {
    std::string base;
    HttpResponse answer;
    std::string live, vod, series, info;
  };
  const std::vector<Case> cases = {
      {down, {}, "Failed to fetch live streams", "Failed to fetch VOD streams", "Failed to fetch series",
       "Failed to fetch series info"},
      {"panel.example:8080", {}, "Failed to fetch live streams", "Failed to fetch VOD streams",
       "Failed to fetch series", "Failed to fetch series info"},
      {"ftp://127.0.0.1", {}, "Failed to fetch live streams", "Failed to fetch VOD streams",
       "Failed to fetch series", "Failed to fetch series info"},
      {panel.url(), cut_short("[{\"stream_id\":1}]"), "Failed to read live streams response",
       "Failed to parse VOD streams", "Failed to parse series", "Failed to parse series info"},
      {panel.url(), HttpResponse::json("[{\"stream_id\":-1,\"series_id\":-1}]"),
       "Failed to parse live streams: invalid value: integer `-1`, expected u64 at line 1 column 16 | Response: "
       "[{\"stream_id\":-1,\"series_id\":-1}]",
       "Failed to parse VOD streams", "Failed to parse series", "Failed to parse series info"},
  };
  for (const auto& c : cases) {
    // Replaces the fixed answer for all four actions on every round; in the first three cases the
    // default answer is never reached, because no request gets through.
    for (const char* action : {"get_live_streams", "get_vod_streams", "get_series", "get_series_info"})
      panel.on(action, c.answer);
    XtreamClient client(c.base, "u", "p");
    auto live = client.get_live_streams();
    auto vod = client.get_vod_streams();
    auto series = client.get_series();
    auto info = client.get_series_info(1);
    // Passes only if all four calls fail.
    ASSERT_FALSE(live.ok() || vod.ok() || series.ok() || info.ok()) << c.base;
    EXPECT_EQ(live.error(), c.live) << c.base;
    EXPECT_EQ(vod.error(), c.vod) << c.base;
    EXPECT_EQ(series.error(), c.series) << c.base;
    EXPECT_EQ(info.error(), c.info) << c.base;
  }
}

// A 404 status does not by itself fail the call: the body is parsed as usual, and get_live_streams
// keeps all three records, including the one without a stream_id.
TEST(XtreamClient, ErrorStatusBodiesAreReadLikeAnyOther) {
  FakePanel panel;
  HttpResponse not_found = HttpResponse::json(kStreams);
  not_found.status = 404;
  panel.on("get_live_streams", not_found);
  panel.on("get_vod_streams", not_found);
  auto live = XtreamClient(panel.url(), "u", "p").get_live_streams();
  ASSERT_TRUE(live.ok());
  EXPECT_EQ(live->size(), 3u);
}

// The preview is cut at 500 bytes. Here that leaves 499 'x' bytes and the lone lead byte 0xC3 of
// é; decoded lossily, that byte becomes U+FFFD (EF BF BD), and the 100 'y' bytes are dropped.
TEST(XtreamClient, ParsePreviewIsTheFirst500BytesDecodedLossily) {
  FakePanel panel;
  // A two-byte character straddles the 500th byte.
  const std::string body = std::string(499, 'x') + "\xC3\xA9" + std::string(100, 'y');
  panel.on("get_live_streams", HttpResponse::text(body, "text/html"));
  auto r = XtreamClient(panel.url(), "u", "p").get_live_streams();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to parse live streams: expected value at line 1 column 1 | Response: " +
                           std::string(499, 'x') + "\xEF\xBF\xBD");

  // An empty body gives the EOF error, and the preview after "Response: " is empty.
  panel.on("get_live_streams", HttpResponse::json(""));
  auto empty = XtreamClient(panel.url(), "u", "p").get_live_streams();
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), "Failed to parse live streams: EOF while parsing a value at line 1 column 0 | Response: ");

  // An object where a list is expected gives a type error; only the start of the message and the
  // preview are checked, so the column it names is left free.
  panel.on("get_live_streams", HttpResponse::json(R"({"user_info":{}})"));
  auto object = XtreamClient(panel.url(), "u", "p").get_live_streams();
  ASSERT_FALSE(object.ok());
  EXPECT_EQ(object.error().rfind("Failed to parse live streams: invalid type: map, expected a sequence at line 1", 0), 0u)
      << object.error();
  EXPECT_NE(object.error().find(" | Response: {\"user_info\":{}}"), std::string::npos);
}

// The movie's container_extension gives the file extension in base/movie/user/password/7.mkv.
// Series categories given as [id, name] pairs still yield "Drama", and the series entry without a
// series_id is dropped.
TEST(XtreamClient, MoviesAndSeriesPairs) {
  FakePanel panel;
  panel.on("get_vod_streams",
           HttpResponse::json(R"([{"stream_id":"7","name":"M","category_id":"1","container_extension":"mkv"}])"));
  panel.on("get_vod_categories", HttpResponse::json(R"([{"category_id":"1","category_name":"Film"}])"));
  panel.on("get_series", HttpResponse::json(R"([{"series_id":3,"name":"S","category_id":2},{"name":"x"}])"));
  panel.on("get_series_categories", HttpResponse::json(R"([["2","Drama"]])"));
  XtreamClient client(panel.url(), "u", "p");
  auto movies = client.vod("pl");
  ASSERT_TRUE(movies.ok()) << movies.error();
  ASSERT_EQ(movies->size(), 1u);
  EXPECT_EQ((*movies)[0].genre, "Film");
  EXPECT_EQ((*movies)[0].stream_url, panel.url("/movie/u/p/7.mkv"));
  auto series = client.series("pl");
  ASSERT_TRUE(series.ok()) << series.error();
  ASSERT_EQ(series->size(), 1u);
  EXPECT_EQ((*series)[0].genre, "Drama");

  // An object in place of the movie list gives the bare "Failed to parse VOD streams", with no
  // detail or preview.
  panel.on("get_vod_streams", HttpResponse::json("{}"));
  auto failed = client.vod("pl");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "Failed to parse VOD streams");
}

// The info object has no series_id, so the id passed in (42) is used. The episode gives no
// extension, and its address ends in .mp4. Episodes given as an empty list are accepted, while
// null fails the parse.
TEST(XtreamClient, SeriesDetail) {
  FakePanel panel;
  panel.on("get_series_info",
           HttpResponse::json(R"({"info":{"name":"Show"},"episodes":{"1":[{"id":"55","title":"Pilot"}]}})"));
  XtreamClient client(panel.url(), "u", "p");
  auto d = client.series_detail("pl", 42);
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->series.name, "Show");
  EXPECT_EQ(d->series.series_id, 42u);
  ASSERT_EQ(d->seasons.size(), 1u);
  EXPECT_EQ(d->seasons[0].second[0].stream_url, panel.url("/series/u/p/55.mp4"));
  panel.on("get_series_info", HttpResponse::json(R"({"info":{},"episodes":[]})"));
  ASSERT_TRUE(client.series_detail("pl", 42).ok());
  panel.on("get_series_info", HttpResponse::json(R"({"info":{},"episodes":null})"));
  auto bad = client.series_detail("pl", 42);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "Failed to parse series info");
}

// exp_date is in seconds since 1970: " 86400 " (spaces trimmed) is one day, giving 1970-01-02.
// 1700000000 falls on day 19675, which is 2023-11-14, and it is read even with status 500.
TEST(XtreamClient, FetchExpiry) {
  FakePanel panel;
  XtreamClient client(panel.url(), "u", "p");
  panel.on("", HttpResponse::json(R"({"user_info":{"exp_date":" 86400 ","status":"Active"},"server_info":{}})"));
  EXPECT_EQ(client.fetch_expiry(), "1970-01-02");
  HttpResponse error_status = HttpResponse::json(R"({"user_info":{"exp_date":1700000000}})");
  error_status.status = 500;
  panel.on("", error_status);
  EXPECT_EQ(client.fetch_expiry(), "2023-11-14");
  // Bodies that are not JSON, where user_info is not an object, or where exp_date is missing or
  // null all give no expiry.
  for (const char* body : {"<html>", R"({"user_info":"x"})", R"({"user_info":null})", R"({"user_info":{}})",
                           R"({"user_info":{"exp_date":null}})"}) {
    panel.on("", HttpResponse::json(body));
    EXPECT_FALSE(client.fetch_expiry().has_value()) << body;
  }
  panel.on("", cut_short(R"({"user_info":{"exp_date":86400}})"));
  EXPECT_FALSE(client.fetch_expiry().has_value());
  // account_expiry tells apart what fetch_expiry folds into "no value": a cut body or a closed
  // port is a failed fetch, a body that is not JSON is a failed parse, and an exp_date of "0"
  // succeeds with no date.
  EXPECT_EQ(client.account_expiry().error(), "Failed to fetch account info");
  EXPECT_FALSE(XtreamClient(closed_port_url(), "u", "p").fetch_expiry().has_value());
  EXPECT_EQ(XtreamClient(closed_port_url(), "u", "p").account_expiry().error(), "Failed to fetch account info");
  panel.on("", HttpResponse::json("<html>"));
  EXPECT_EQ(client.account_expiry().error(), "Failed to parse account info");
  panel.on("", HttpResponse::json(R"({"user_info":{"exp_date":"0"}})"));
  ASSERT_TRUE(client.account_expiry().ok());
  EXPECT_FALSE(client.account_expiry().value().has_value());
}

// The account request at sign-in: a refusal by status or by the document's auth, with the expiry
// read from the same answer; a panel that cannot be asked, or answers otherwise, refuses nothing.
TEST(XtreamClient, CheckAccountTellsARefusal) {
  // Refusal comes from auth 0, as a number or as the trimmed string " 0 ", or from status 401 or
  // 403, which add " (HTTP n)" whatever the body says. auth "1", null and false refuse nothing. A
  // 500 whose body has auth 0 still refuses, without the suffix, and 404 refuses nothing. The
  // expiry is read from the same body even when the account is refused.
  struct Case {
    int status;
    const char* body;
    std::optional<std::string> expiry;
    std::optional<std::string> refusal;
  };
  const std::string refused = kRefusedAccount;
  const Case cases[] = {
      {200, R"({"user_info":{"auth":1,"exp_date":"86400"}})", "1970-01-02", std::nullopt},
      {200, R"({"user_info":{"auth":0}})", std::nullopt, refused},
      {200, R"({"user_info":{"auth":" 0 ","exp_date":"86400"}})", "1970-01-02", refused},
      {200, R"({"user_info":{"auth":"1"}})", std::nullopt, std::nullopt},
      {200, R"({"user_info":{"auth":null}})", std::nullopt, std::nullopt},
      {200, R"({"user_info":{"auth":false}})", std::nullopt, std::nullopt},
      {200, "", std::nullopt, std::nullopt},
      {401, "", std::nullopt, refused + " (HTTP 401)"},
      {403, "<html>Forbidden</html>", std::nullopt, refused + " (HTTP 403)"},
      {401, R"({"user_info":{"auth":0,"exp_date":"86400"}})", "1970-01-02", refused + " (HTTP 401)"},
      {404, "", std::nullopt, std::nullopt},
      {500, R"({"user_info":{"auth":0}})", std::nullopt, refused},
  };
  FakePanel panel;
  XtreamClient client(panel.url(), "u", "p");
  for (const Case& c : cases) {
    HttpResponse r = HttpResponse::json(c.body);
    r.status = c.status;
    panel.on("", r);
    const auto got = client.check_account();
    EXPECT_EQ(got.expiry, c.expiry) << c.status << " " << c.body;
    EXPECT_EQ(got.refusal, c.refusal) << c.status << " " << c.body;
  }
  const auto unreachable = XtreamClient(closed_port_url(), "u", "p").check_account();
  EXPECT_FALSE(unreachable.refusal.has_value());
  EXPECT_FALSE(unreachable.expiry.has_value());
}

// Each exp_date is a JSON literal. Strings are trimmed of ASCII and Unicode spaces (tab, U+00A0,
// U+3000), and a leading + is allowed. 86399 still falls on day 0, and 9223372036854775807, the
// largest i64, is read while one more is not. Zero, negatives, fractions, exponents, 86400.0,
// booleans, lists, objects and null give no date. Years past 9999 are written in full.
TEST(XtreamExpiry, ExpDateForms) {
  struct Case {
    std::string exp_date;
    std::optional<std::string> date;
  };
  const std::vector<Case> cases = {
      {"\"86400\"", "1970-01-02"},
      {"\" \\t86400\\u00a0\\u3000\"", "1970-01-02"},
      {"86400", "1970-01-02"},
      {"\"+86400\"", "1970-01-02"},
      {"86399", "1970-01-01"},
      {"1", "1970-01-01"},
      {"951782400", "2000-02-29"},
      {"253402300799", "9999-12-31"},
      {"\"253402300800\"", "10000-01-01"},
      {"9223372036854775807", "292277026596-12-04"},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"\"-5\"", std::nullopt},
      {"86400.5", std::nullopt},
      {"8.64e4", std::nullopt},
      {"86400.0", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"\"9223372036854775808\"", std::nullopt},
      {"\"null\"", std::nullopt},
      {"\"\"", std::nullopt},
      {"\"86400x\"", std::nullopt},
      {"\"8 6400\"", std::nullopt},
      {"\"+\"", std::nullopt},
      {"true", std::nullopt},
      {"[86400]", std::nullopt},
      {"{}", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    // The texts are parsed first, so expiry_date is given a JSON value and not a raw string.
    auto v = json::parse(c.exp_date);
    ASSERT_TRUE(v.ok()) << c.exp_date;
    EXPECT_EQ(expiry_date(*v), c.date) << c.exp_date;
  }
}

// Days since 1970-01-01. 10957 is 30 years of 365 days plus 7 leap days, so 2000-01-01. 11016 adds
// 31 + 28 to reach 2000-02-29, since 2000 is divisible by 400, while 2100 is not a leap year and
// goes from 02-28 straight to 03-01.
TEST(XtreamExpiry, DaysToCivil) {
  struct Case {
    std::uint64_t days;
    std::int64_t y;
    unsigned m, d;
  };
  const std::vector<Case> cases = {
      {0, 1970, 1, 1},      {1, 1970, 1, 2},      {31, 1970, 2, 1},    {59, 1970, 3, 1},
      {365, 1971, 1, 1},    {11016, 2000, 2, 29}, {11017, 2000, 3, 1}, {10957, 2000, 1, 1},
      {47540, 2100, 2, 28}, {47541, 2100, 3, 1},  {2932896, 9999, 12, 31},
  };
  for (const auto& c : cases) {
    CivilDate got = days_to_civil(c.days);
    EXPECT_EQ(got.year, c.y) << c.days;
    EXPECT_EQ(got.month, c.m) << c.days;
    EXPECT_EQ(got.day, c.d) << c.days;
  }
}

}  // namespace

namespace {

// A panel that lists an id twice: two records, two ids, the first as it always was; the answer
// written straight agrees.
TEST(XtreamClient, RepeatedPanelIdsGetDistinctIds) {
  FakePanel panel;
  panel.on("get_live_streams",
           HttpResponse::json(R"([{"stream_id":5,"name":"CNN"},{"stream_id":6},{"stream_id":5,"name":"CNN US"}])"));
  panel.on("get_live_categories", HttpResponse::json("[]"));
  panel.on("get_vod_streams", HttpResponse::json(R"([{"stream_id":7},{"stream_id":7}])"));
  panel.on("get_vod_categories", HttpResponse::json("[]"));
  panel.on("get_series", HttpResponse::json(R"([{"series_id":3},{"series_id":3},{"series_id":3}])"));
  panel.on("get_series_categories", HttpResponse::json("[]"));
  XtreamClient client(panel.url(), "u", "p");

  auto live = client.live_channels("pl").value();
  ASSERT_EQ(live.size(), 3u);
  // The first record with an id keeps the plain stable id of that panel id.
  EXPECT_EQ(live[0].id, stable_id("pl", IdKind::Channel, "5"));
  EXPECT_EQ(live[1].id, stable_id("pl", IdKind::Channel, "6"));
  // A repeated panel id gets an id of its own, and the next fetch gives it the same one.
  EXPECT_NE(live[2].id, live[0].id);
  EXPECT_NE(live[2].id, live[1].id);
  EXPECT_EQ(live[2].id, client.live_channels("pl").value()[2].id);
  // The JSON-writing call must give the same text as serialising the records, repeats included.
  EXPECT_EQ(client.live_channels_json("pl").value(), json::to_json(live));

  auto vod = client.vod("pl").value();
  ASSERT_EQ(vod.size(), 2u);
  EXPECT_EQ(vod[0].id, stable_id("pl", IdKind::Movie, "7"));
  EXPECT_NE(vod[1].id, vod[0].id);
  EXPECT_EQ(client.vod_json("pl").value(), json::to_json(vod));

  auto series = client.series("pl").value();
  ASSERT_EQ(series.size(), 3u);
  EXPECT_EQ(series[0].id, stable_id("pl", IdKind::Series, "3"));
  // Three records sharing series id 3 must end with three different ids.
  EXPECT_EQ(std::set<std::string>({series[0].id, series[1].id, series[2].id}).size(), 3u);
  EXPECT_EQ(client.series_json("pl").value(), json::to_json(series));
}

// The answers mix forms: an escaped quote in a category name, a float rating, a duration given as
// a string, a record without an id, an extension with spaces and upper case, text with é and a
// newline, a list where a string is expected, and series categories that do not parse. The
// password "p&" must be encoded in every address.
TEST(XtreamClient, AnswersWrittenStraightMatchTheRecords) {
  FakePanel panel;
  panel.on("get_live_streams", HttpResponse::json(kStreams));
  panel.on("get_live_categories", HttpResponse::json(R"([{"category_id":"10","category_name":"N\"ews"}])"));
  panel.on("get_vod_streams",
           HttpResponse::json(R"([{"stream_id":7,"name":"M","rating":7.5,"duration_secs":"60"},{"name":"x"},)"
                              R"({"stream_id":8,"container_extension":" MKV ","plot":"é\n"}])"));
  panel.on("get_vod_categories", HttpResponse::json("[]"));
  panel.on("get_series", HttpResponse::json(R"([{"series_id":3,"name":"S","backdrop_path":["b"]}])"));
  panel.on("get_series_categories", HttpResponse::json("oops"));
  XtreamClient client(panel.url(), "u", "p&");

  auto live = client.live_channels_json("pl");
  ASSERT_TRUE(live.ok()) << live.error();
  EXPECT_EQ(live.value(), json::to_json(client.live_channels("pl").value()));
  auto vod = client.vod_json("pl");
  ASSERT_TRUE(vod.ok()) << vod.error();
  EXPECT_EQ(vod.value(), json::to_json(client.vod("pl").value()));
  auto series = client.series_json("pl");
  ASSERT_TRUE(series.ok()) << series.error();
  EXPECT_EQ(series.value(), json::to_json(client.series("pl").value()));

  panel.on("get_live_streams", HttpResponse::json("[]"));
  // An empty list is written as "[]".
  EXPECT_EQ(client.live_channels_json("pl").value(), "[]");

  // Failures give the same texts; a list that breaks late leaves no partial answer.
  panel.on("get_live_streams", HttpResponse::json(R"([{"stream_id":1},{"stream_id":"x"}])"));
  panel.on("get_vod_streams", HttpResponse::json(R"([{"stream_id":1}] [])"));
  panel.on("get_series", HttpResponse::json(R"([{"series_id":1},)"));
  auto live_err = client.live_channels_json("pl");
  ASSERT_FALSE(live_err.ok());
  EXPECT_EQ(live_err.error(), client.live_channels("pl").error());
  EXPECT_EQ(live_err.error(),
            "Failed to parse live streams: invalid type: string \"x\", expected u64 at line 1 column 33 | Response: "
            R"([{"stream_id":1},{"stream_id":"x"}])");
  EXPECT_EQ(client.vod_json("pl").error(), "Failed to parse VOD streams");
  EXPECT_EQ(client.series_json("pl").error(), "Failed to parse series");
}

}  // namespace
