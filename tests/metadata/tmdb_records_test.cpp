// The movie-database records: reading the database's answers strictly and building the page's
// records (fallbacks, images, cast order and cut, director, trailer, list types, merge, episodes).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata/tmdb.h"
#include "metadata/tmdb_records.h"

namespace metadata {
namespace {

Settings test_settings() {
  Settings s;
  s.tmdb_api_base = "http://db.test";
  s.tmdb_api_key = "0123456789abcdef0123456789abcdef";
  s.tmdb_image_base = "https://img.test";
  return s;
}

DetailsResponse details(const std::string& json) {
  auto r = json::from_text<DetailsResponse>(json);
  EXPECT_TRUE(r.ok()) << json << " -> " << r.error();
  return r.ok() ? r.value() : DetailsResponse{};
}

TEST(TmdbRecords, ReadingRules) {
  struct Case {
    const char* body;
    bool search;  // SearchResponse, else DetailsResponse
    bool ok;
  };
  const Case cases[] = {
      {R"({"results":[]})", true, true},
      {R"({"page":1,"results":[{"id":603,"title":"x","popularity":1.5}]})", true, true},
      {R"({})", true, false},
      {R"({"results":null})", true, false},
      {R"({"results":[{"id":"603"}]})", true, false},
      {R"({"results":[{"id":-1}]})", true, false},
      {R"({"results":[{"id":603.0}]})", true, false},
      {R"({"results":[]} x)", true, false},
      {R"(<html>oops</html>)", true, false},
      {R"({"id":5})", false, true},
      {R"({"id":5,"runtime":null})", false, true},
      {R"({"id":5,"runtime":136.5})", false, false},
      {R"({"id":5,"vote_count":-3})", false, false},
      {R"({"id":5,"credits":{"cast":[]}})", false, false},
      {R"({"id":5,"credits":{"cast":[],"crew":[]}})", false, true},
      {R"({"id":5,"videos":{"results":[{"site":"YouTube","type":"Trailer"}]}})", false, false},
      {R"({"id":5,"videos":{"results":[{"key":"k","site":"YouTube","type":"Trailer","official":null}]}})", false, true},
      {R"({"id":5,"genres":[{"name":null}]})", false, false},
      {R"({"id":5,"title":"a","title":"b"})", false, false},
      {R"({"id":5,"popularity":1,"popularity":2})", false, true},
      {R"({"ID":"x","Title":7,"id":5})", false, true},
      {R"({"id":5,"credits":{"cast":[{"order":-1}],"crew":[]}})", false, false},
      {R"({"id":5,"credits":{"cast":[{"order":4294967296}],"crew":[]}})", false, false},
      {R"({"id":5,"credits":{"cast":[{"order":4294967295}],"crew":[]}})", false, true},
      {R"({"status_code":7,"status_message":"Invalid API key"})", false, false},
  };
  for (const auto& c : cases) {
    bool ok = c.search ? json::from_text<SearchResponse>(c.body).ok() : json::from_text<DetailsResponse>(c.body).ok();
    EXPECT_EQ(ok, c.ok) << c.body;
  }
  auto d = details(R"({"id":5,"vote_average":8})");
  EXPECT_EQ(json::to_json(build_details(test_settings(), d, "t", "movie")).find("\"voteAverage\":8.0") !=
                std::string::npos,
            true);
}

TEST(TmdbRecords, DetailsFallbacks) {
  const auto s = test_settings();
  struct Case {
    const char* body;
    const char* type;
    const char* want;  // the whole record as the page receives it
  };
  const Case cases[] = {
      {R"({"id":7})", "movie",
       R"({"tmdbId":7,"title":"Arg Title","tagline":"","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"voteCount":0,"releaseDate":"","runtimeMins":null,"genres":[],"cast":[],"director":null,"trailerKey":null,"mediaType":"movie"})"},
      {R"({"id":7,"name":"Show","first_air_date":"2010-01-02","poster_path":"/p.jpg","backdrop_path":"/b.jpg","vote_average":7.5,"vote_count":12,"genres":[{"name":"Drama"},{"name":"Crime"}],"tagline":null})",
       "tv",
       R"({"tmdbId":7,"title":"Show","tagline":"","overview":"","posterUrl":"https://img.test/t/p/w500/p.jpg","backdropUrl":"https://img.test/t/p/w1280/b.jpg","voteAverage":7.5,"voteCount":12,"releaseDate":"2010-01-02","runtimeMins":null,"genres":["Drama","Crime"],"cast":[],"director":null,"trailerKey":null,"mediaType":"tv"})"},
      // Present but empty values are used as they are; an empty image path is no image.
      {R"({"id":7,"title":"","name":"Other","release_date":"","first_air_date":"2001","poster_path":"","runtime":136,"tagline":"T","overview":"O"})",
       "movie",
       R"({"tmdbId":7,"title":"","tagline":"T","overview":"O","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"voteCount":0,"releaseDate":"","runtimeMins":136,"genres":[],"cast":[],"director":null,"trailerKey":null,"mediaType":"movie"})"},
      // A null title falls back to the name.
      {R"({"id":7,"title":null,"name":"N"})", "movie",
       R"({"tmdbId":7,"title":"N","tagline":"","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"voteCount":0,"releaseDate":"","runtimeMins":null,"genres":[],"cast":[],"director":null,"trailerKey":null,"mediaType":"movie"})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::to_json(build_details(s, details(c.body), "Arg Title", c.type)), c.want) << c.body;
}

std::vector<std::string> cast_names(const TmdbDetails& d) {
  std::vector<std::string> out;
  for (const auto& c : d.cast) out.push_back(c.name);
  return out;
}

TEST(TmdbRecords, CastOrderAndCut) {
  const auto s = test_settings();
  auto d = details(
      R"({"id":1,"credits":{"crew":[],"cast":[{"name":"three","order":3},{"name":"none"},{"name":"one-a","order":1},{"name":"one-b","order":1}]}})");
  EXPECT_EQ(cast_names(build_details(s, d, "", "movie")), (std::vector<std::string>{"one-a", "one-b", "three", "none"}));

  // 30 members in reverse billing order: the 12 smallest orders, ascending.
  std::string cast;
  for (int i = 29; i >= 0; --i) cast += (cast.empty() ? "" : ",") + std::string(R"({"name":"m)") + std::to_string(i) + R"(","order":)" + std::to_string(i) + "}";
  auto big = build_details(s, details(R"({"id":1,"credits":{"crew":[],"cast":[)" + cast + "]}}"), "", "movie");
  ASSERT_EQ(big.cast.size(), 12u);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(big.cast[i].name, "m" + std::to_string(i));

  auto photo = build_details(
      s, details(R"({"id":1,"credits":{"crew":[],"cast":[{"character":"c","profile_path":""},{"name":"n","profile_path":"/x.jpg"}]}})"),
      "", "movie");
  EXPECT_EQ(json::to_json(photo.cast),
            R"([{"name":"","character":"c","profileUrl":null},{"name":"n","character":"","profileUrl":"https://img.test/t/p/w500/x.jpg"}])");
}

TEST(TmdbRecords, Director) {
  const auto s = test_settings();
  struct Case {
    const char* crew;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"([{"name":"W","job":"Writer"},{"name":"D","job":"Director"},{"name":"E","job":"Director"}])", "D"},
      {R"([{"job":"Director"},{"name":"Later","job":"Director"}])", std::nullopt},
      {R"([{"name":"d","job":"director"}])", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = details(std::string(R"({"id":1,"credits":{"cast":[],"crew":)") + c.crew + "}}");
    EXPECT_EQ(build_details(s, d, "", "movie").director, c.want) << c.crew;
  }
  EXPECT_EQ(build_details(s, details(R"({"id":1})"), "", "movie").director, std::nullopt);
}

TEST(TmdbRecords, TrailerChoice) {
  const auto s = test_settings();
  struct Case {
    const char* videos;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"([{"key":"u","site":"YouTube","type":"Trailer"},{"key":"o","site":"YouTube","type":"Trailer","official":true}])", "o"},
      {R"([{"key":"u1","site":"YouTube","type":"Trailer","official":false},{"key":"u2","site":"YouTube","type":"Trailer"}])", "u1"},
      {R"([{"key":"t","site":"YouTube","type":"Teaser","official":true},{"key":"u","site":"YouTube","type":"Trailer"}])", "u"},
      {R"([{"key":"c","site":"YouTube","type":"Clip"},{"key":"t","site":"YouTube","type":"Teaser"}])", "t"},
      {R"([{"key":"v","site":"Vimeo","type":"Trailer","official":true},{"key":"y","site":"youtube","type":"Trailer"}])", std::nullopt},
      {R"([{"key":"n","site":"YouTube","type":"Trailer","official":null},{"key":"o","site":"YouTube","type":"Trailer","official":true}])", "o"},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) {
    auto d = details(std::string(R"({"id":1,"videos":{"results":)") + c.videos + "}}");
    EXPECT_EQ(build_details(s, d, "", "movie").trailer_key, c.want) << c.videos;
  }
}

TEST(TmdbRecords, TypesAndSearchAddress) {
  for (auto [arg, want] : std::vector<std::pair<const char*, const char*>>{
           {"tv", "tv"}, {"movie", "movie"}, {"TV", "movie"}, {"series", "movie"}, {"", "movie"}, {"all", "movie"}})
    EXPECT_EQ(normalize_tmdb_type(arg), want) << arg;
  EXPECT_EQ(trending_type("all"), "all");
  EXPECT_EQ(trending_type("Movie"), "movie");
  EXPECT_EQ(trending_type("tv"), "tv");

  const auto s = test_settings();
  const std::string pre = "http://db.test/3/search/movie?api_key=0123456789abcdef0123456789abcdef&query=";
  struct Case {
    const char* type;
    const char* title;
    std::optional<std::string> year;
    std::string want;
  };
  const Case cases[] = {
      {"movie", "Amélie 2", std::nullopt, pre + "Am%C3%A9lie%202&include_adult=false"},
      {"movie", "Tom & Jerry", std::nullopt, pre + "Tom%20%26%20Jerry&include_adult=false"},
      {"movie", "a-b.c_d~e", std::nullopt, pre + "a-b.c_d~e&include_adult=false"},
      {"movie", "", std::nullopt, pre + "&include_adult=false"},
      {"movie", "x", "1999", pre + "x&include_adult=false&year=1999"},
      {"movie", "x", "2019-03-08", pre + "x&include_adult=false&year=2019"},
      {"movie", "x", "2019 (US)", pre + "x&include_adult=false&year=2019"},
      {"movie", "x", "19", pre + "x&include_adult=false"},
      {"movie", "x", " 1999", pre + "x&include_adult=false"},
      {"movie", "x", "abcd", pre + "x&include_adult=false"},
      {"movie", "x", "20a9", pre + "x&include_adult=false"},
      {"movie", "x", "", pre + "x&include_adult=false"},
      {"movie", "x", "19\xEF\xBC\x99" "9", pre + "x&include_adult=false"},
      {"tv", "x", "1999",
       "http://db.test/3/search/tv?api_key=0123456789abcdef0123456789abcdef&query=x&include_adult=false&first_air_date_year=1999"},
  };
  for (const auto& c : cases) EXPECT_EQ(tmdb_search_address(s, c.type, c.title, c.year), c.want) << c.title;
}

TrendingResult entry(const std::string& json) {
  auto r = json::from_text<TrendingResult>(json);
  EXPECT_TRUE(r.ok()) << json;
  return r.ok() ? r.value() : TrendingResult{};
}

TEST(TmdbRecords, ListEntries) {
  const auto s = test_settings();
  struct Case {
    const char* entry;
    const char* request_type;
    const char* trending;  // map_trending_result
    const char* similar_media_type;
  };
  const Case cases[] = {
      {R"({"id":1,"name":"N","media_type":"tv"})", "all",
       R"({"tmdbId":1,"title":"N","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"releaseDate":"","mediaType":"tv"})",
       "all"},
      {R"({"id":2,"title":"","name":"N","release_date":"","first_air_date":"2020","poster_path":"","backdrop_path":null})", "all",
       R"({"tmdbId":2,"title":"","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"releaseDate":"","mediaType":"all"})",
       "all"},
      {R"({"id":3,"title":"T","overview":"O","poster_path":"/p","backdrop_path":"/b","vote_average":6,"first_air_date":"1999","media_type":""})",
       "movie",
       R"({"tmdbId":3,"title":"T","overview":"O","posterUrl":"https://img.test/t/p/w500/p","backdropUrl":"https://img.test/t/p/w1280/b","voteAverage":6.0,"releaseDate":"1999","mediaType":""})",
       "movie"},
      {R"({"id":4,"media_type":null})", "tv",
       R"({"tmdbId":4,"title":"","overview":"","posterUrl":null,"backdropUrl":null,"voteAverage":0.0,"releaseDate":"","mediaType":"tv"})",
       "tv"},
  };
  for (const auto& c : cases) {
    auto e = entry(c.entry);
    EXPECT_EQ(json::to_json(map_trending_result(s, e, c.request_type)), c.trending) << c.entry;
    EXPECT_EQ(map_similar_result(s, e, c.request_type).media_type, c.similar_media_type) << c.entry;
  }
}

std::vector<TmdbItem> items(std::initializer_list<std::pair<std::uint64_t, const char*>> v) {
  std::vector<TmdbItem> out;
  for (auto [id, title] : v) {
    TmdbItem it;
    it.tmdb_id = id;
    it.title = title;
    out.push_back(it);
  }
  return out;
}

TEST(TmdbRecords, SimilarMerge) {
  std::vector<TmdbItem> out;
  std::vector<std::uint64_t> seen;
  merge_unique(out, seen, items({{1, "A"}, {2, "B-rec"}, {1, "A-again"}, {3, "C"}}));
  merge_unique(out, seen, items({{2, "B-sim"}, {4, "D"}}));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].title, "A");
  EXPECT_EQ(out[1].title, "B-rec");
  EXPECT_EQ(out[2].title, "C");
  EXPECT_EQ(out[3].title, "D");
}

TEST(TmdbRecords, SeasonEpisodes) {
  const auto s = test_settings();
  EXPECT_FALSE(json::from_text<SeasonResponse>(R"({"episodes":[{"name":"x"}]})").ok());
  EXPECT_FALSE(json::from_text<SeasonResponse>(R"({"episodes":[{"episode_number":1,"runtime":42.5}]})").ok());
  EXPECT_FALSE(json::from_text<SeasonResponse>(R"({"success":false})").ok());
  auto season = json::from_text<SeasonResponse>(
      R"({"_id":"x","episodes":[{"episode_number":3},{"episode_number":1,"name":"N","overview":"O","still_path":"/s.jpg","vote_average":7,"air_date":"","runtime":44},{"episode_number":4294967297,"still_path":""}]})");
  ASSERT_TRUE(season.ok()) << season.error();
  std::vector<TmdbEpisode> eps;
  for (const auto& e : season->episodes) eps.push_back(map_season_episode(s, e));
  EXPECT_EQ(json::to_json(eps),
            R"([{"episodeNumber":3,"name":"","overview":"","stillUrl":null,"voteAverage":0.0,"airDate":"","runtime":null},)"
            R"({"episodeNumber":1,"name":"N","overview":"O","stillUrl":"https://img.test/t/p/w500/s.jpg","voteAverage":7.0,"airDate":"","runtime":44},)"
            R"({"episodeNumber":1,"name":"","overview":"","stillUrl":null,"voteAverage":0.0,"airDate":"","runtime":null}])");
}

}  // namespace
}  // namespace metadata
