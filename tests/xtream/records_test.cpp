// The panel's documents: what reads, what does not, and the reader's exact texts.
#include "playlist/xtream_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace playlist::xtream;

// One row of a table: a document to read and the exact error text the reader must give, or an
// empty text when the document must read.
struct Case {
  std::string doc;
  std::string error;  // "" = reads
};

// Reads each row's document as T. A row with an empty error must read. Any other row must fail
// with exactly its error text, so a change to the reader's wording shows up here.
template <class T>
void check_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // A fresh read for every row, so one row's result never carries into the next.
    auto r = json::from_text<T>(c.doc);
    if (c.error.empty()) {
      // The error is only asked for when the read failed, and it is printed so a refused document
      // shows why.
      EXPECT_TRUE(r.ok()) << c.doc << " -> " << (r.ok() ? "" : r.error());
    } else {
      // ASSERT returns from check_table, so the first document that reads when it should not skips
      // every row after it.
      ASSERT_FALSE(r.ok()) << c.doc;
      if (c.error.back() == '*')  // the position is the reader's business here
        EXPECT_EQ(r.error().substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1)) << c.doc;
      else
        EXPECT_EQ(r.error(), c.error) << c.doc;
    }
  }
}

// Live stream lists accept null fields, empty records and any value for category_id. Unknown keys
// may repeat, but a known key such as name may not. The positional form needs exactly five
// elements. A stream id reads from a number or a string of plain digits up to the u64 maximum. A
// sign, a fraction, an exponent, a space, an empty string or one past the maximum is refused.
TEST(XtreamRecords, LiveStreamListRules) {
  check_table<std::vector<XtreamStream>>({
      {"[]", ""},
      {" [ ] ", ""},
      {R"([{"stream_id":1,"name":"A","stream_icon":"i","epg_channel_id":"e","category_id":"3"}])", ""},
      {R"([{"stream_id":null},{}])", ""},
      {R"([{"stream_id":18446744073709551615}])", ""},
      {R"([{"category_id":12},{"category_id":[1]},{"category_id":{"a":null}}])", ""},
      {R"([{"unknown":{"deep":[1,2,{"x":null}]},"unknown":3}])", ""},
      {R"([[1,"n","i","e","c"]])", ""},
      // Panels write integers as strings; a string of digits in range reads.
      {R"([{"stream_id":"123"}])", ""},
      {R"([{"stream_id":"18446744073709551615"}])", ""},
      {R"([{"stream_id":-1}])", "invalid value: integer `-1`, expected u64 at line 1 column 16"},
      {R"([{"stream_id":12.0}])", "invalid type: floating point `12.0`, expected u64 at line 1 column 18"},
      {R"([{"stream_id":1e3}])", "invalid type: floating point `1000.0`, expected u64 at line 1 column 17"},
      {R"([{"stream_id":"-1"}])", "invalid type: string \"-1\", expected u64 at line 1 column 18"},
      {R"([{"stream_id":" 1"}])", "invalid type: string \" 1\", expected u64 at line 1 column 18"},
      {R"([{"stream_id":""}])", "invalid type: string \"\", expected u64 at line 1 column 16"},
      {R"([{"stream_id":"18446744073709551616"}])",
       "invalid type: string \"18446744073709551616\", expected u64 at line 1 column 36"},
      {R"([{"stream_id":true}])", "invalid type: boolean `true`, expected u64 at line 1 column 18"},
      {R"([{"name":5}])", "invalid type: integer `5`, expected a string at line 1 column 10"},
      {R"([{"name":"a","name":"b"}])", "duplicate field `name` at line 1 column 19"},
      {"[null]", "invalid type: null, expected struct XtreamStream at line 1 column 5"},
      {"[1]", "invalid type: integer `1`, expected struct XtreamStream at line 1 column 2"},
      {"null", "invalid type: null, expected a sequence at line 1 column 4"},
      {R"({"a":1})", "invalid type: map, expected a sequence at line 1 column *"},
      {R"([[1,"n","i","e"]])", "invalid length 4, expected struct XtreamStream with 5 elements at line 1 column 16"},
      {R"([[1,"n","i","e","c",6]])", "trailing characters at line 1 column 21"},
      {"[] x", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
  });
}

// A digit string reads as its number, with leading zeros dropped, so "0042" and 7 give 42 and 7.
TEST(XtreamRecords, StringIdsReadAsTheirNumbers) {
  auto r = json::from_text<std::vector<XtreamStream>>(R"([{"stream_id":"0042"},{"stream_id":7}])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->at(0).stream_id->value, 42u);
  EXPECT_EQ(r->at(1).stream_id->value, 7u);
}

// Unlike a stream, a category takes category_id only as a string. The two-element positional form
// fills category_id, then category_name.
TEST(XtreamRecords, CategoryRules) {
  check_table<std::vector<XtreamCategory>>({
      {R"([{"category_id":"1","category_name":"News"},{}])", ""},
      {R"([["1","News"]])", ""},
      {R"([{"category_id":12}])", "invalid type: integer `12`, expected a string at line 1 column 18"},
      {R"([["1"]])", "invalid length 1, expected struct XtreamCategory with 2 elements at line 1 column 6"},
  });
  // ["1","News"] gives id "1" and name "News", in that order.
  auto r = json::from_text<std::vector<XtreamCategory>>(R"([["1","News"]])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r->at(0).category_id, "1");
  EXPECT_EQ(*r->at(0).category_name, "News");
}

// A movie rating keeps a number's text as the reader writes it back, not as the panel sent it:
// 0.0000001 becomes 1e-7. Arrays and objects lose their spaces, a string loses its quotes, and
// null gives no text.
TEST(XtreamRecords, MovieRatingTakesStringsNumbersAndAnythingElseAsText) {
  struct RatingCase {
    std::string json;
    std::optional<std::string> text;
  };
  const std::vector<RatingCase> cases = {
      {"7.5", "7.5"},     {"8", "8"},          {"8.0", "8.0"},         {"\"7.5\"", "7.5"},
      {"true", "true"},   {"null", std::nullopt}, {"[1, 2]", "[1,2]"}, {"{\"a\" : 1}", "{\"a\":1}"},
      {"0.0000001", "1e-7"}, {"-3", "-3"},     {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"}, {"\"\"", ""},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<std::vector<XtreamVod>>("[{\"rating\":" + c.json + "}]");
    ASSERT_TRUE(r.ok()) << c.json << ": " << r.error();
    EXPECT_EQ(r->at(0).rating.text, c.text) << c.json;
  }
  // A record with no rating key gives no text, the same as null.
  auto absent = json::from_text<std::vector<XtreamVod>>("[{}]");
  ASSERT_TRUE(absent.ok());
  EXPECT_FALSE(absent->at(0).rating.text.has_value());
  // In the array form a missing rating takes its default; the first missing field after it fails.
  check_table<std::vector<XtreamVod>>({
      {R"([[1,"n","i","p","r"]])", "invalid length 6, expected struct XtreamVod with 9 elements at line 1 column 20"},
      {R"([[1,"n","i","p","r",7.5,60,"3","mkv"]])", ""},
      {R"([{"duration_secs":"5400"}])", ""},
  });
}

// A series takes backdrop_path as a list, category_id as a number and its rating as a string or a
// number.
TEST(XtreamRecords, SeriesRules) {
  check_table<std::vector<XtreamSeries>>({
      {R"([{"series_id":1,"backdrop_path":["a","b"],"category_id":4,"rating":"8"}])", ""},
      {R"([{"series_id":"9"}])", ""},
      {R"([{"rating":7}])", ""},
  });
  // A number is read as its text, as a movie's rating is.
  for (const auto& [text, want] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {R"([{"rating":7.5}])", "7.5"}, {R"([{"rating":"8"}])", "8"}, {R"([{"rating":null}])", std::nullopt}, {"[{}]", std::nullopt}}) {
    auto r = json::from_text<std::vector<XtreamSeries>>(text);
    ASSERT_TRUE(r.ok()) << text;
    const auto& rating = r->at(0).rating;
    // The rating is itself optional, so an absent rating and a rating with no text both compare as
    // nullopt, which covers both null and a missing key.
    EXPECT_EQ(rating ? rating->text : std::nullopt, want) << text;
  }
}

// A series document must have both info and episodes, though info may be null. Episodes must map a
// season to a list of episodes. A season number must fit in u32 whether it is written as a number
// or as a string, so 4294967296 fails either way.
TEST(XtreamRecords, SeriesInfoRules) {
  check_table<XtreamSeriesInfo>({
      {R"({"info":null,"episodes":{}})", ""},
      {R"({"info":{"name":"S"},"episodes":{"1":[{"id":"10","episode_num":1,"season":1}]}})", ""},
      {R"({"info":{},"episodes":{"1":[{"episode_num":"3"}]}})", ""},
      {R"({"info":{}})", "missing field `episodes` at line 1 column 11"},
      {R"({"episodes":{}})", "missing field `info` at line 1 column 15"},
      {R"({"info":{},"episodes":null})", "invalid type: null, expected a map at line 1 column 26"},
      {R"({"info":{},"episodes":{"1":null}})", "invalid type: null, expected a sequence at line 1 column 31"},
      {R"({"info":{},"episodes":{"1":[{"id":5}]}})", "invalid type: integer `5`, expected a string at line 1 column 35"},
      {R"({"info":{},"episodes":{"1":[{"season":4294967296}]}})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 48"},
      {R"({"info":{},"episodes":{"1":[{"season":"4294967296"}]}})",
       "invalid type: string \"4294967296\", expected u32 at line 1 column 50"},
      {R"({"info":{},"episodes":[5]})", "invalid type: integer `5`, expected a sequence at line 1 column 24"},
      {R"([])", "invalid length 0, expected struct XtreamSeriesInfo with 2 elements at line 1 column 2"},
  });
}

// An episode list read as a map keys each season by its position as text, here "0" and "1". An
// empty list gives no seasons.
TEST(XtreamRecords, EpisodesWrittenAsAListReadAsTheMapTheyStandFor) {
  auto empty = json::from_text<XtreamSeriesInfo>(R"({"info":{},"episodes":[]})");
  ASSERT_TRUE(empty.ok()) << empty.error();
  EXPECT_TRUE(empty->episodes.seasons.empty());

  auto listed = json::from_text<XtreamSeriesInfo>(R"({"info":[],"episodes":[[{"id":"a"},{"id":"b"}],[]]})");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->episodes.seasons.size(), 2u);
  EXPECT_EQ(listed->episodes.seasons[0].first, "0");
  EXPECT_EQ(listed->episodes.seasons[0].second.size(), 2u);
  EXPECT_EQ(*listed->episodes.seasons[0].second[1].id, "b");
  EXPECT_EQ(listed->episodes.seasons[1].first, "1");

  // A season key that repeats keeps its first place, seasons[0] stays "2", but takes the later
  // list, which holds one episode.
  auto repeated = json::from_text<XtreamSeriesInfo>(R"({"info":{},"episodes":{"2":[],"1":[],"2":[{"id":"x"}]}})");
  ASSERT_TRUE(repeated.ok());
  ASSERT_EQ(repeated->episodes.seasons.size(), 2u);
  EXPECT_EQ(repeated->episodes.seasons[0].first, "2");
  EXPECT_EQ(repeated->episodes.seasons[0].second.size(), 1u);
}

// Every account field is optional, and a null user_info reads. In its positional form user_info
// takes one element, so [5] reads and [] does not. A string is refused.
TEST(XtreamRecords, AccountDocumentRules) {
  check_table<ApiRoot>({
      {"{}", ""},
      {R"({"user_info":null,"server_info":{"x":1}})", ""},
      {R"({"user_info":{"exp_date":"1700000000","status":"Active"}})", ""},
      {R"({"user_info":[5]})", ""},
      {R"({"user_info":"x"})", "invalid type: string \"x\", expected struct UserInfo at line 1 column 16"},
      {R"({"user_info":[]})", "invalid length 0, expected struct UserInfo with 1 element at line 1 column 15"},
      {R"([])", "invalid length 0, expected struct ApiRoot with 1 element at line 1 column 2"},
  });
}

TEST(XtreamRecords, NestingIsBounded) {
  // The list and the record take two levels: 127 in all read, 128 do not.
  const std::string ok_depth = std::string(125, '[') + std::string(125, ']');
  // One level past ok_depth, so this read must fail while the one above reads.
  const std::string too_deep = std::string(126, '[') + std::string(126, ']');
  EXPECT_TRUE(json::from_text<std::vector<XtreamStream>>("[{\"category_id\":" + ok_depth + "}]").ok());
  auto deep = json::from_text<std::vector<XtreamStream>>("[{\"category_id\":" + too_deep + "}]");
  ASSERT_FALSE(deep.ok());
  // Only the message is checked, not where the reader stopped.
  EXPECT_NE(deep.error().find("recursion limit exceeded"), std::string::npos) << deep.error();
}

}  // namespace
