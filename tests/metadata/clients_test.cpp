// The movie-database, OMDb and chart clients against fake hosts on 127.0.0.1: what is sent, what
// comes back, and the failure texts (which never carry a key).
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "metadata/chart.h"
#include "metadata/http_text.h"
#include "metadata/omdb.h"
#include "metadata/tmdb.h"
#include "support/http_server.h"

namespace metadata {
namespace {

using namespace std::chrono_literals;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;

constexpr const char* kKey = "feedfacefeedfacefeedfacefeedface";
constexpr const char* kOmdbKey = "user-omdb-key";

Settings settings_for(const HttpServer& server) {
  Settings s;
  s.tmdb_api_base = server.url();
  s.tmdb_api_key = kKey;
  s.tmdb_image_base = "https://img.test";
  s.omdb_api_base = server.url();
  s.chart_feed_base = server.url();
  return s;
}

std::string closed_base() {
  std::string url;
  {
    HttpServer gone;
    url = gone.url();
  }
  return url;
}

TEST(TmdbClient, LookupSearchesThenFetchesDetails) {
  HttpServer server;
  server.route("/3/search/tv", HttpResponse::json(R"({"page":1,"results":[{"id":42,"name":"A"},{"id":7}]})"));
  server.route("/3/tv/42", HttpResponse::json(
                               R"({"id":42,"name":"Show","first_air_date":"2008-01-20","credits":{"cast":[],"crew":[]},"videos":{"results":[{"key":"abc","site":"YouTube","type":"Teaser"}]}})"));
  auto r = fetch_tmdb(settings_for(server), "Breaking Bad", std::string("2008"), "tv");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->tmdb_id, 42u);
  EXPECT_EQ(r->title, "Show");
  EXPECT_EQ(r->trailer_key, "abc");
  EXPECT_EQ(r->media_type, "tv");

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, std::string("/3/search/tv?api_key=") + kKey +
                                "&query=Breaking%20Bad&include_adult=false&first_air_date_year=2008");
  EXPECT_EQ(reqs[1].target, std::string("/3/tv/42?api_key=") + kKey + "&append_to_response=credits,videos");
  for (const auto& q : reqs) EXPECT_EQ(q.header("User-Agent"), "") << "no user agent of our own";
}

TEST(TmdbClient, EmptySearchEndsWithoutDetails) {
  HttpServer server;
  server.route("/3/search/movie", HttpResponse::json(R"({"results":[]})"));
  auto r = fetch_tmdb(settings_for(server), "Heat", std::nullopt, "TV");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "\"Heat\" not found on TMDB");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(TmdbClient, NoKeyNoRequest) {
  HttpServer server;
  auto s = settings_for(server);
  s.tmdb_api_key.clear();
  EXPECT_EQ(fetch_tmdb(s, "x", std::nullopt, "movie").error(), kNoTmdbKey);
  EXPECT_EQ(fetch_tmdb_trending(s, "all").error(), kNoTmdbKey);
  EXPECT_EQ(fetch_tmdb_similar(s, 1, "movie").error(), kNoTmdbKey);
  EXPECT_EQ(fetch_tmdb_season(s, 1, 1).error(), kNoTmdbKey);
  EXPECT_TRUE(server.requests().empty());
}

TEST(TmdbClient, ListRequestsAndSeason) {
  HttpServer server;
  server.route("/3/trending/all/week", HttpResponse::json(R"({"results":[{"id":1,"name":"N","media_type":"tv"},{"id":1,"title":"dup"}]})"));
  server.route("/3/tv/5/season/0", HttpResponse::json(R"({"episodes":[{"episode_number":2},{"episode_number":1}]})"));
  const auto s = settings_for(server);
  auto trending = fetch_tmdb_trending(s, "all");
  ASSERT_TRUE(trending.ok()) << trending.error();
  ASSERT_EQ(trending->size(), 2u);  // no de-duplication in the trending list
  EXPECT_EQ((*trending)[0].media_type, "tv");
  EXPECT_EQ((*trending)[1].media_type, "all");
  auto season = fetch_tmdb_season(s, 5, 0);
  ASSERT_TRUE(season.ok()) << season.error();
  ASSERT_EQ(season->size(), 2u);
  EXPECT_EQ((*season)[0].episode_number, 2u);

  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].target, std::string("/3/trending/all/week?api_key=") + kKey);
  EXPECT_EQ(reqs[1].target, std::string("/3/tv/5/season/0?api_key=") + kKey);
}

std::string ids(const std::vector<TmdbItem>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ",") + std::to_string(i.tmdb_id);
  return out;
}

std::string list_of(int from, int to) {
  std::string out = R"({"results":[)";
  for (int i = from; i <= to; ++i) out += (i == from ? "" : ",") + std::string(R"({"id":)") + std::to_string(i) + "}";
  return out + "]}";
}

TEST(TmdbClient, SimilarMergesBothListsAndSurvivesFailures) {
  struct Case {
    HttpResponse recommendations;
    HttpResponse similar;
    std::string want;
  };
  HttpResponse html = HttpResponse::text("<html>nope</html>", "text/html");
  html.status = 404;
  HttpResponse cut = HttpResponse::json(list_of(50, 60));
  cut.cut_body_after = 10;
  const Case cases[] = {
      {HttpResponse::json(list_of(1, 3)), HttpResponse::json(R"({"results":[{"id":2},{"id":4}]})"), "1,2,3,4"},
      {HttpResponse::json(R"({"results":[{"id":1},{"id":1},{"id":2}]})"), html, "1,2"},
      {HttpResponse::json(R"({"status_code":34})"), HttpResponse::json(R"({"results":[{"id":4},{"id":5}]})"), "4,5"},
      {HttpResponse::json(R"({"results":[{"id":1},{"title":"no id"}]})"), HttpResponse::json(list_of(8, 8)), "8"},
      {html, cut, ""},
      {HttpResponse::json(list_of(1, 20)), HttpResponse::json(list_of(21, 40)),
       "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30"},
  };
  for (const auto& c : cases) {
    HttpServer server;
    server.route("/3/movie/9/recommendations", c.recommendations);
    server.route("/3/movie/9/similar", c.similar);
    auto r = fetch_tmdb_similar(settings_for(server), 9, "all");
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(ids(*r), c.want);
    for (const auto& item : *r) EXPECT_EQ(item.media_type, "movie");
    for (const auto& q : server.requests()) {
      EXPECT_NE(q.target.find("&language=en-US&page=1"), std::string::npos) << q.target;
    }
  }
  auto s = settings_for(HttpServer());
  s.tmdb_api_base = closed_base();
  auto none = fetch_tmdb_similar(s, 9, "tv");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// Every failure of the four lookups and OMDb, by kind; no text holds a key or the address.
TEST(ClientFailures, TextsByKind) {
  HttpServer server;
  HttpResponse html = HttpResponse::text("<html>error</html>", "text/html");
  html.status = 401;
  HttpResponse cut = HttpResponse::json(R"({"results":[]})");
  cut.cut_body_after = 5;
  HttpResponse huge = HttpResponse::json(std::string(kMaxMetadataBody + 1, ' '));
  struct Case {
    const char* name;
    HttpResponse response;
    std::string want;
  };
  const Case cases[] = {
      {"html", html, "error decoding response body"},
      {"cut", cut, "error decoding response body"},
      {"huge", huge, "error decoding response body"},
      {"loop", HttpResponse::redirect("/loop"), "error following redirect"},
      {"scheme", HttpResponse::redirect("ftp://127.0.0.1/x"), "error following redirect"},
  };
  for (const auto& c : cases) {
    server.route("/*", c.name == std::string("loop") ? HttpResponse::redirect("/3/search/movie") : c.response);
    const auto s = settings_for(server);
    std::vector<std::string> texts = {
        fetch_tmdb(s, "x", std::nullopt, "movie").error(),
        fetch_tmdb_trending(s, "movie").error(),
        fetch_tmdb_season(s, 1, 1).error(),
        fetch_omdb(s, "x", std::nullopt, kOmdbKey).error(),
    };
    for (const auto& t : texts) EXPECT_EQ(t, c.want) << c.name;
  }

  auto refused = settings_for(server);
  refused.tmdb_api_base = refused.omdb_api_base = closed_base();
  for (const auto& t : {fetch_tmdb(refused, "x", std::nullopt, "movie").error(),
                        fetch_tmdb_trending(refused, "movie").error(), fetch_tmdb_season(refused, 1, 1).error(),
                        fetch_omdb(refused, "x", std::nullopt, kOmdbKey).error()}) {
    EXPECT_EQ(t, "error sending request");
    EXPECT_EQ(t.find(kKey), std::string::npos);
    EXPECT_EQ(t.find(kOmdbKey), std::string::npos);
  }
}

// The 10-second limit: a server that never sends the head, and one that stalls in the body.
TEST(ClientFailures, StalledHeadAndBody) {
  HttpServer server;
  HttpResponse no_head = HttpResponse::json(R"({"results":[]})");
  no_head.delay_before_head = 15s;
  HttpResponse no_body = HttpResponse::json(R"({"results":[]})");
  no_body.delay_before_body = 15s;
  server.route("/3/search/movie", no_head);
  server.route("/3/trending/movie/week", no_body);
  const auto s = settings_for(server);
  auto started = std::chrono::steady_clock::now();
  auto head = std::async(std::launch::async, [&] { return fetch_tmdb(s, "x", std::nullopt, "movie"); });
  auto body = fetch_tmdb_trending(s, "movie");
  EXPECT_EQ(body.error(), "error decoding response body");
  EXPECT_EQ(head.get().error(), "error sending request");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 14s);
}

TEST(OmdbClient, Address) {
  Settings s;
  s.omdb_api_base = "http://o.test";
  struct Case {
    const char* title;
    std::optional<std::string> year;
    const char* key;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"Fast & Furious", std::nullopt, "k", "http://o.test/?t=Fast%20%26%20Furious&apikey=k"},
      {"Amélie", "", "  k1 \t", "http://o.test/?t=Am%C3%A9lie&apikey=k1"},
      {"x", "2010-05-12", "k", "http://o.test/?t=x&apikey=k&y=2010"},
      {"x", "99", "k", "http://o.test/?t=x&apikey=k&y=99"},
      {"x", "\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x90 more", "k",
       "http://o.test/?t=x&apikey=k&y=%EF%BC%92%EF%BC%90%EF%BC%91%EF%BC%90"},
      {" x ", std::nullopt, "a&b c", "http://o.test/?t=%20x%20&apikey=a%26b%20c"},
      {"x", std::nullopt, "   ", std::nullopt},
      {"x", std::nullopt, "\xE3\x80\x80", std::nullopt},  // an ideographic space only
  };
  for (const auto& c : cases) EXPECT_EQ(omdb_address(s, c.title, c.year, c.key), c.want) << c.title << "|" << c.key;
}

TEST(OmdbClient, Answers) {
  HttpServer server;
  const auto s = settings_for(server);
  struct Case {
    HttpResponse response;
    bool ok;
    std::string want;  // the record as JSON, or the error text
  };
  HttpResponse refused = HttpResponse::json(R"({"Response":"False","Error":"Invalid API key!"})");
  refused.status = 401;
  const std::string empty_record =
      R"({"title":"","year":"","rated":"","released":"","runtime":"","genre":"","director":"","writer":"","actors":"","plot":"","poster":"","imdbRating":"","imdbVotes":"","imdbId":"","awards":"","boxOffice":"","type":""})";
  const Case cases[] = {
      {refused, false, "Invalid API key!"},
      {HttpResponse::json(R"({"Response":"False"})"), false, "Movie not found on OMDb."},
      {HttpResponse::json(R"({"Response":"False","Error":""})"), false, "Movie not found on OMDb."},
      {HttpResponse::json(R"({"Response":"false","Error":"x"})"), true, empty_record},
      {HttpResponse::json(R"({})"), true, empty_record},
      {HttpResponse::json(R"({"Title":null})"), false, "error decoding response body"},
      {HttpResponse::json(R"({"Year":2010})"), false, "error decoding response body"},
      {HttpResponse::json(R"({"Title":"a","Title":"b"})"), false, "error decoding response body"},
      {HttpResponse::json(
           R"({"Title":" Inception ","Year":"2010","Rated":"PG-13","Released":"16 Jul 2010","Runtime":"148 min","Genre":"Action","Director":"D","Writer":"W","Actors":"A","Plot":"P","Poster":"N/A","Ratings":[{"Source":"x"}],"imdbRating":"8.8","imdbVotes":"2,000","imdbID":"tt1375666","Awards":"Won","BoxOffice":"$1","Type":"movie","Response":"True"})"),
       true,
       R"({"title":" Inception ","year":"2010","rated":"PG-13","released":"16 Jul 2010","runtime":"148 min","genre":"Action","director":"D","writer":"W","actors":"A","plot":"P","poster":"N/A","imdbRating":"8.8","imdbVotes":"2,000","imdbId":"tt1375666","awards":"Won","boxOffice":"$1","type":"movie"})"},
  };
  for (const auto& c : cases) {
    server.route("/", c.response);
    auto r = fetch_omdb(s, "Inception", std::string("2010"), " " + std::string(kOmdbKey) + " ");
    ASSERT_EQ(r.ok(), c.ok) << c.response.body;
    EXPECT_EQ(r.ok() ? json::to_json(r.value()) : r.error(), c.want);
  }
  auto last = server.requests().back();
  EXPECT_EQ(last.target, std::string("/?t=Inception&apikey=") + kOmdbKey + "&y=2010");

  server.clear_requests();
  EXPECT_EQ(fetch_omdb(s, "x", std::nullopt, "   ").error(), kNoOmdbKey);
  EXPECT_TRUE(server.requests().empty());
}

TEST(ChartFeed, LineRules) {
  struct Case {
    std::string feed;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"<rss><channel>\n<title>IMDb Chart</title>\n<item>\n<title>1. First Film (2024)</title>\n"
       "<title>2. Second Film (2023)</title>\r\n<title>10. Tenth (2021)</title>\n",
       {"First Film", "Second Film", "Tenth"}},
      {"<title>chan</title>\n  <title><![CDATA[3. Name (Part 1) (2022)]]></title>\n", {"Name (Part 1)"}},
      {"<title>chan</title>\n<title>7.</title>\n<title>4. (2020)</title>\n<title>8. After</title>", {"(2020)", "After"}},
      {"<title>chan</title>\n<title>12.5. Rank</title>\n<title>5. 1917 (2019)</title>\n<title>5.1917 (2019)</title>",
       {"Rank", "1917", "(2019)"}},
      {"<title>chan</title>\n<item><title>1. Inline</title></item>\n\t<title>2. Indented &amp; Co (2001)</title>\t",
       {"Indented &amp; Co"}},
      {"<title>only the channel</title>\n", {}},
      {"<html><head><title>404</title></head></html>\n<title>Not Found</title>", {}},
      {"\xE2\x80\x83<title>chan</title>\n<title> 3.  Spaced (x) </title>", {"Spaced"}},
  };
  for (const auto& c : cases) EXPECT_EQ(extract_rss_titles(c.feed), c.want) << c.feed;
  EXPECT_EQ(strip_rank_prefix("12.5. X"), " X");
  EXPECT_EQ(strip_rank_prefix("abc"), "abc");
}

TEST(ChartFeed, Fetch) {
  HttpServer server;
  std::string feed = "<title>chan</title>\n";
  for (int i = 1; i <= 45; ++i) feed += "<title>" + std::to_string(i) + ". Film " + std::to_string(i) + " (2020)</title>\n";
  server.route("/chart/moviemeter", HttpResponse::text(feed, "application/rss+xml"));
  server.route("/chart/tvmeter", HttpResponse::text("<title>c</title>\n<title>1. Bad \xFF byte (1)</title>\n"));
  const auto s = settings_for(server);

  auto movies = fetch_imdb_trending(s, "TV");
  ASSERT_TRUE(movies.ok()) << movies.error();
  ASSERT_EQ(movies->size(), 30u);
  EXPECT_EQ(movies->front(), "Film 1");
  EXPECT_EQ(movies->back(), "Film 30");
  auto tv = fetch_imdb_trending(s, "tv");
  ASSERT_TRUE(tv.ok()) << tv.error();
  EXPECT_EQ(*tv, std::vector<std::string>{"Bad \xEF\xBF\xBD byte"});
  for (const auto& q : server.requests()) EXPECT_EQ(q.header("User-Agent"), kChartUserAgent);

  HttpResponse cut = HttpResponse::text(feed);
  cut.cut_body_after = 30;
  server.route("/chart/moviemeter", cut);
  EXPECT_EQ(fetch_imdb_trending(s, "movie").error(), "Body read failed: error decoding response body");
  server.route("/chart/moviemeter", HttpResponse::text("<title>chan</title>\n"));
  EXPECT_EQ(fetch_imdb_trending(s, "movie").error(), kNoChartTitles);

  auto refused = s;
  refused.chart_feed_base = closed_base();
  EXPECT_EQ(fetch_imdb_trending(refused, "movie").error(),
            "Fetch failed: error sending request for url (" + refused.chart_feed_base + "/chart/moviemeter)");
}

}  // namespace
}  // namespace metadata
