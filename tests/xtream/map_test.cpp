// From the panel's records to catalogue records: URLs, categories, extensions, defaults, drops.
#include "playlist/xtream_map.h"

#include <gtest/gtest.h>

#include "playlist/ids.h"

namespace {

using namespace playlist;
using namespace playlist::xtream;

const StreamContext kCx{"http://panel.test:8080", "user", "pass"};

// Decodes a document into T; on a decode error the test is marked failed with the document and the
// error, and a default T comes back so the remaining checks still run.
template <class T>
T read(const std::string& doc) {
  auto r = json::from_text<T>(doc);
  EXPECT_TRUE(r.ok()) << doc << ": " << (r.ok() ? "" : r.error());
  return r.ok() ? std::move(r.value()) : T{};
}

// Parses raw JSON text into a value; on failure it records the failure and returns an empty value.
json::Value value(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? v.value() : json::Value();
}

TEST(XtreamMap, ResolveCategory) {
  // The table maps an id's text to a name; "7.5" shows that a fractional number is looked up by
  // its text, and "e" maps to an empty name, which is still a name.
  const CategoryTable table = {{"12", "Sports"}, {"7.5", "Odd"}, {"e", ""}};
  struct Case {
    std::optional<std::string> id_json;  // nullopt = absent
    std::optional<std::string> expected;
  };
  // A number and the same digits as a string find the same entry; an id missing from the table
  // shows as its own text, blanks kept (" 12"). An empty string, null, a boolean, an array, an
  // object or an absent id give no category.
  const std::vector<Case> cases = {
      {"12", "Sports"},     {"\"12\"", "Sports"}, {"7", "7"},         {"\"7\"", "7"},
      {"7.5", "Odd"},       {"\"e\"", ""},        {"-3", "-3"},       {"\" 12\"", " 12"},
      {"\"\"", std::nullopt}, {"null", std::nullopt}, {"true", std::nullopt}, {"[12]", std::nullopt},
      {"{}", std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<json::Value> id;
    if (c.id_json) id = value(*c.id_json);
    EXPECT_EQ(resolve_category(id, table), c.expected) << c.id_json.value_or("absent");
  }
  // With a failed categories request every id shows as itself.
  EXPECT_EQ(resolve_category(value("12"), {}), "12");
}

TEST(XtreamMap, StreamExtension) {
  // Absent, empty or blank gives "mp4"; otherwise the value is trimmed of Unicode blanks too
  // (no-break and ideographic space) and lowercased beyond ASCII, so "İ" grows to i plus a
  // combining dot and full-width letters stay full-width.
  const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
      {std::nullopt, "mp4"}, {"", "mp4"},      {"  \t", "mp4"},   {" MKV ", "mkv"},
      {"Mp4", "mp4"},        {"ts", "ts"},     {"\u00A0AVI\u3000", "avi"}, {"ÉÇ", "éç"},
      {"ΑΒΓ", "αβγ"},        {"ДИВ", "див"},   {"ＭＫＶ", "ｍｋｖ"},   {"İ", "i\u0307"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(stream_extension(in), out) << in.value_or("absent");
}

TEST(XtreamMap, LiveStreamsKeepOrderAndDropEntriesWithoutId) {
  // The record without stream_id is dropped; the others keep their order, and a stream_id or
  // category_id given as a string is read like a number.
  auto list = read<std::vector<XtreamStream>>(
      R"([{"stream_id":1,"name":"One","stream_icon":"","category_id":12,"epg_channel_id":"one.de"},)"
      R"({"name":"NoId"},{"stream_id":"3","category_id":"9"}])");
  const CategoryTable table = {{"12", "News"}};
  std::vector<Channel> out;
  for (auto& s : list)
    if (auto c = map_live_stream(std::move(s), table, kCx, "pl")) out.push_back(std::move(*c));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].name, "One");
  // Live streams always end in .m3u8.
  EXPECT_EQ(out[0].stream_url, "http://panel.test:8080/live/user/pass/1.m3u8");
  // An empty stream_icon stays "", while an absent one stays unset.
  EXPECT_EQ(out[0].logo, "");
  EXPECT_EQ(out[0].group_title, "News");
  EXPECT_EQ(out[0].epg_channel_id, "one.de");
  EXPECT_EQ(out[0].playlist_id, "pl");
  EXPECT_EQ(out[0].stream_id, 1u);
  // The id is derived from playlist, kind and stream id, so the same stream gets the same id on
  // every fetch.
  EXPECT_EQ(out[0].id, stable_id("pl", IdKind::Channel, "1"));
  EXPECT_EQ(out[1].name, "");
  EXPECT_EQ(out[1].stream_url, "http://panel.test:8080/live/user/pass/3.m3u8");
  EXPECT_EQ(out[1].group_title, "9");
  EXPECT_FALSE(out[1].logo.has_value());
}

TEST(XtreamMap, AccountPartsArePercentEncodedInStreamUrls) {
  // The host is used as given; user and password are percent-encoded, including '/', '?' and '#',
  // so they cannot split the path.
  const StreamContext cx{"http://h", "a b", "p&ss#/?"};
  auto c = map_live_stream(std::move(read<std::vector<XtreamStream>>(R"([{"stream_id":5}])").at(0)), {}, cx, "pl");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->stream_url, "http://h/live/a%20b/p%26ss%23%2F%3F/5.m3u8");
}

TEST(XtreamMap, Movies) {
  auto list = read<std::vector<XtreamVod>>(
      R"([{"stream_id":10,"name":"M","stream_icon":"p.jpg","plot":"x","releaseDate":"2021-05-06",)"
      R"("rating":8.0,"duration_secs":5400,"category_id":"4","container_extension":" MKV "},)"
      R"({"stream_id":11,"container_extension":""},{"stream_id":12},{"name":"dropped"}])");
  std::vector<Movie> out;
  for (auto& v : list)
    if (auto m = map_vod(std::move(v), {{"4", "Drama"}}, kCx, "pl")) out.push_back(std::move(*m));
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].stream_url, "http://panel.test:8080/movie/user/pass/10.mkv");
  // The record keeps the extension as sent, while the URL uses its normalised form ("mkv"); "" and
  // absent both fall back to mp4.
  EXPECT_EQ(out[0].container_extension, " MKV ");
  EXPECT_EQ(out[0].poster, "p.jpg");
  // With no backdrop of its own a movie borrows its poster.
  EXPECT_EQ(out[0].backdrop, "p.jpg");
  EXPECT_EQ(out[0].year, "2021-05-06");
  // The rating 8.0 is kept as the text "8.0", and releaseDate goes into year untouched.
  EXPECT_EQ(out[0].rating, "8.0");
  EXPECT_EQ(out[0].genre, "Drama");
  EXPECT_EQ(out[0].duration, 5400u);
  EXPECT_EQ(out[0].stream_id, 10u);
  EXPECT_EQ(out[0].id, stable_id("pl", IdKind::Movie, "10"));
  EXPECT_EQ(out[1].stream_url, "http://panel.test:8080/movie/user/pass/11.mp4");
  EXPECT_EQ(out[1].container_extension, "");
  EXPECT_EQ(out[2].stream_url, "http://panel.test:8080/movie/user/pass/12.mp4");
  EXPECT_FALSE(out[2].container_extension.has_value());
  EXPECT_FALSE(out[2].poster.has_value());
  EXPECT_FALSE(out[2].rating.has_value());
  EXPECT_FALSE(out[2].duration.has_value());
}

TEST(XtreamMap, SeriesBackdrops) {
  struct Case {
    std::string backdrop_json;  // "" = absent
    std::optional<std::string> backdrop;
  };
  // A non-empty string is taken; an array gives its first element only when that is a string, even
  // an empty one. An empty string, an empty array, a number, an object, a boolean or null give
  // none.
  const std::vector<Case> cases = {
      {"", std::nullopt},           {"null", std::nullopt},     {"\"b.jpg\"", "b.jpg"},
      {"\"\"", std::nullopt},       {"[\"a\",\"b\"]", "a"},     {"[\"\",\"b\"]", ""},
      {"[]", std::nullopt},         {"[1,\"b\"]", std::nullopt}, {"5", std::nullopt},
      {"{\"0\":\"a\"}", std::nullopt}, {"false", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string doc = R"([{"series_id":3,"cover":"c")";
    if (!c.backdrop_json.empty()) doc += ",\"backdrop_path\":" + c.backdrop_json;
    doc += "}]";
    auto s = map_series(std::move(read<std::vector<XtreamSeries>>(doc).at(0)), {}, "pl");
    ASSERT_TRUE(s) << doc;
    EXPECT_EQ(s->backdrop, c.backdrop) << doc;
    EXPECT_EQ(s->poster, "c");
    EXPECT_EQ(s->series_id, 3u);
    EXPECT_EQ(s->id, stable_id("pl", IdKind::Series, "3"));
  }
  // A series without series_id is dropped.
  EXPECT_FALSE(map_series(std::move(read<std::vector<XtreamSeries>>(R"([{"name":"x"}])").at(0)), {}, "pl"));
}

TEST(XtreamMap, EpisodeTitlesIdsAndPosters) {
  // Four episodes: full data, empty id and title with info as an array, a non-string image, and an
  // empty record.
  auto info = read<XtreamSeriesInfo>(
      R"({"info":{},"episodes":{"1":[)"
      R"({"id":"100","episode_num":5,"season":1,"info":{"movie_image":"m.jpg"},"container_extension":"MKV"},)"
      R"({"id":"","title":"","info":[]},)"
      R"({"episode_num":5,"info":{"movie_image":7}},)"
      R"({}]}})");
  SeriesDetail d = map_series_info(std::move(info), kCx, "pl", 77);
  ASSERT_EQ(d.seasons.size(), 1u);
  const auto& eps = d.seasons[0].second;
  ASSERT_EQ(eps.size(), 4u);
  EXPECT_EQ(eps[0].id, "100");
  EXPECT_EQ(eps[0].title, "Episode 5");
  EXPECT_EQ(eps[0].season, 1u);
  EXPECT_EQ(eps[0].poster, "m.jpg");
  EXPECT_EQ(eps[0].stream_url, "http://panel.test:8080/series/user/pass/100.mkv");
  EXPECT_EQ(eps[0].container_extension, "MKV");
  EXPECT_EQ(eps[1].id, "");
  // An empty title stays empty; only a missing one becomes "Episode <num>".
  EXPECT_EQ(eps[1].title, "");
  EXPECT_FALSE(eps[1].poster.has_value());
  // An id given as "" is used as is, so the URL ends in "/.mp4".
  EXPECT_EQ(eps[1].stream_url, "http://panel.test:8080/series/user/pass/.mp4");
  EXPECT_EQ(eps[2].title, "Episode 5");
  EXPECT_FALSE(eps[2].poster.has_value());
  EXPECT_EQ(eps[3].title, "Episode 0");
  EXPECT_EQ(eps[3].episode_num, 0u);
  // Missing numbers default to 0.
  EXPECT_EQ(eps[3].season, 0u);
  // Without the panel's id: a derived id, the same on every fetch, and the URL ends in it.
  EXPECT_EQ(eps[2].id.size(), 36u);
  EXPECT_NE(eps[2].id, eps[3].id);
  EXPECT_EQ(eps[3].stream_url, "http://panel.test:8080/series/user/pass/" + eps[3].id + ".mp4");
  // The last episode is again an empty record in the same place of season "1" of series 77, with
  // different entries before it.
  auto again = map_series_info(
      read<XtreamSeriesInfo>(R"({"info":{},"episodes":{"1":[{},{},{"episode_num":5},{}]}})"), kCx, "pl", 77);
  EXPECT_EQ(again.seasons[0].second[3].id, eps[3].id);
}

TEST(XtreamMap, SeriesInfoHeadComesFromTextMembersOnly) {
  // In the head only text members count: an array backdrop and a numeric rating are left unset
  // here, unlike the list mapping, while an empty plot is kept.
  auto d = map_series_info(
      read<XtreamSeriesInfo>(
          R"({"info":{"name":"Show","cover":"c","backdrop_path":["b"],"plot":"","releaseDate":"2019",)"
          R"("rating":8,"genre":"Drama"},"episodes":{"2":[{"id":"a"}],"1":[]}})"),
      kCx, "pl", 42);
  EXPECT_EQ(d.series.name, "Show");
  EXPECT_EQ(d.series.poster, "c");
  EXPECT_FALSE(d.series.backdrop.has_value());
  EXPECT_EQ(d.series.plot, "");
  EXPECT_EQ(d.series.year, "2019");
  EXPECT_FALSE(d.series.rating.has_value());
  EXPECT_EQ(d.series.genre, "Drama");
  EXPECT_EQ(d.series.series_id, 42u);
  EXPECT_EQ(d.series.playlist_id, "pl");
  // The head has the same id as the series in the list.
  EXPECT_EQ(d.series.id, stable_id("pl", IdKind::Series, "42"));
  // Seasons keep the document's order, "2" before "1", not sorted.
  ASSERT_EQ(d.seasons.size(), 2u);
  EXPECT_EQ(d.seasons[0].first, "2");
  EXPECT_EQ(d.seasons[1].first, "1");

  // When info is not an object, the head has only its id, an empty name, the playlist and the
  // series id; unset members are left out of the written JSON.
  for (const char* info : {"null", "[]", "\"text\"", "5"}) {
    auto bare = map_series_info(read<XtreamSeriesInfo>(std::string(R"({"info":)") + info + R"(,"episodes":{}})"),
                                kCx, "pl", 9);
    EXPECT_EQ(json::to_json(bare.series),
              R"({"id":")" + stable_id("pl", IdKind::Series, "9") + R"(","name":"","playlist_id":"pl","series_id":9})")
        << info;
    EXPECT_TRUE(bare.seasons.empty());
  }
}

}  // namespace
