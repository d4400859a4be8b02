// The metadata commands through the command driver: the real dispatcher decodes the page's
// arguments, the commands read their settings from the environment and answer from fake hosts.
#include <gtest/gtest.h>

#include <string>

#include "json/writer.h"
#include "support/driver.h"
#include "support/http_server.h"

namespace {

using testsupport::HttpResponse;
using testsupport::HttpServer;
using testsupport::request;

constexpr const char* kKey = "0badc0de0badc0de0badc0de0badc0de";

std::string answer(const testsupport::DriverRun& run, long long id) { return json::to_string(run.answer(id)); }

TEST(MetadataDriver, EveryCommandAnswersFromTheFakeHosts) {
  HttpServer server;
  server.route("/3/search/movie", HttpResponse::json(R"({"results":[{"id":603}]})"));
  server.route("/3/movie/603", HttpResponse::json(R"({"id":603,"title":"The Matrix","vote_average":8})"));
  server.route("/3/trending/tv/week", HttpResponse::json(R"({"results":[{"id":1,"name":"S"}]})"));
  server.route("/3/movie/603/recommendations", HttpResponse::json(R"({"results":[{"id":2,"title":"R"}]})"));
  server.route("/3/movie/603/similar", HttpResponse::json(R"({"results":[{"id":2},{"id":3,"title":"T"}]})"));
  server.route("/3/tv/1/season/2", HttpResponse::json(R"({"episodes":[{"episode_number":1,"name":"E"}]})"));
  server.route("/", HttpResponse::json(R"({"Title":"The Matrix","Response":"True"})"));
  server.route("/chart/moviemeter", HttpResponse::text("<title>c</title>\n<title>1. A (1999)</title>\n"));

  auto run = testsupport::run_driver(
      {
          request(1, "fetch_tmdb", R"({"title":"The Matrix","year":"1999","mediaType":"movie"})"),
          request(2, "fetch_tmdb_trending", R"({"mediaType":"tv"})"),
          request(3, "fetch_tmdb_similar", R"({"tmdbId":603,"mediaType":"movie"})"),
          request(4, "fetch_tmdb_season", R"({"tmdbId":1,"seasonNumber":2})"),
          request(5, "fetch_omdb", R"({"title":"The Matrix","year":null,"apiKey":"k"})"),
          request(6, "fetch_imdb_trending", R"({"mediaType":"movie"})"),
          request(7, "fetch_tmdb", R"({"title":"x","year":1999,"mediaType":"movie"})"),
          request(8, "fetch_tmdb_similar", R"({"tmdbId":-1,"mediaType":5})"),
      },
      {"MORV_TMDB_URL=" + server.url(), std::string("MORV_TMDB_API_KEY=") + kKey, "MORV_TMDB_IMAGE_URL=https://img.test",
       "MORV_OMDB_URL=" + server.url(), "MORV_CHART_URL=" + server.url(), "XDG_DATA_HOME=/nonexistent-morv-data"});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(answer(run, 1),
            R"({"id":1,"ok":{"tmdbId":603,"title":"The Matrix","tagline":"","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":8.0,"voteCount":0,"releaseDate":"","runtimeMins":null,"genres":[],"cast":[],"director":null,"trailerKey":null,"mediaType":"movie"}})");
  EXPECT_EQ(answer(run, 2),
            R"({"id":2,"ok":[{"tmdbId":1,"title":"S","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"releaseDate":"","mediaType":"tv"}]})");
  EXPECT_EQ(answer(run, 3),
            R"({"id":3,"ok":[{"tmdbId":2,"title":"R","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"releaseDate":"","mediaType":"movie"},)"
            R"({"tmdbId":3,"title":"T","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"releaseDate":"","mediaType":"movie"}]})");
  EXPECT_EQ(answer(run, 4),
            R"({"id":4,"ok":[{"episodeNumber":1,"name":"E","overview":"","stillUrl":null,"voteAverage":0.0,"airDate":"","runtime":null}]})");
  EXPECT_EQ(answer(run, 5),
            R"({"id":5,"ok":{"title":"The Matrix","year":"","rated":"","released":"","runtime":"","genre":"","director":"","writer":"","actors":"","plot":"","poster":"","imdbRating":"","imdbVotes":"","imdbId":"","awards":"","boxOffice":"","type":""}})");
  EXPECT_EQ(answer(run, 6), R"({"id":6,"ok":["A"]})");
  EXPECT_EQ(answer(run, 7),
            R"({"id":7,"err":"invalid args `year` for command `fetch_tmdb`: invalid type: integer `1999`, expected a string"})");
  EXPECT_NE(answer(run, 8).find("invalid args `tmdbId` for command `fetch_tmdb_similar`"), std::string::npos);
  for (const auto& line : run.lines) EXPECT_EQ(line.find(kKey), std::string::npos) << line;
  EXPECT_EQ(run.stderr_text.find(kKey), std::string::npos);
}

TEST(MetadataDriver, NoKeyNoRequest) {
  HttpServer server;
  auto run = testsupport::run_driver({request(1, "fetch_tmdb_trending", R"({"mediaType":"movie"})")},
                                     {"MORV_TMDB_URL=" + server.url(), "MORV_TMDB_API_KEY="});
  EXPECT_EQ(answer(run, 1), R"({"id":1,"err":"TMDB API key not configured"})");
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
