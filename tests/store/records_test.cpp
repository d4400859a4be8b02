// JSON forms of the stored records and every reading error, with positions for the file reader.
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "json/codec.h"
#include "json/source.h"
#include "json/writer.h"
#include "persist/records.h"

using namespace persist;

namespace {

// Column (1-based) just after the first occurrence of needle on a one-line text.
std::string after(const std::string& text, const std::string& needle) {
  // Adding the needle's length to its 0-based start gives the 1-based column of its last
  // character. For needle {"id":5 at index 0, that is "column 7", the digit 5, which is the last
  // character the reader consumed.
  auto at = text.find(needle);
  EXPECT_NE(at, std::string::npos) << needle;
  return " at line 1 column " + std::to_string(at + needle.size());
}

template <class T>
std::string text_error(const std::string& text) {
  // from_text reads the text directly, so its errors carry a line and column.
  auto r = json::from_text<T>(text);
  EXPECT_FALSE(r.ok()) << text;
  // A placeholder is returned when the read succeeds, so the caller's EXPECT_EQ shows a mismatch
  // instead of crashing on error().
  return r.ok() ? std::string("<read without error>") : r.error();
}

template <class T>
std::string value_error(const std::string& text) {
  // The text is parsed to a value first and then converted. Errors from from_value carry no
  // position, and parse has already merged repeated keys.
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  if (!v) return v.error();
  auto r = json::from_value<T>(*v);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string("<read without error>") : r.error();
}

}  // namespace

TEST(StoreRecords, PlaylistWrittenWithOnlyPresentFields) {
  // Only the four required fields are set, and only they are written, in declaration order.
  Playlist p{"1", "n", PlaylistType::M3u, "u", {}, {}, {}, {}};
  EXPECT_EQ(json::to_json(p), R"({"id":"1","name":"n","type":"m3u","url":"u"})");
  p.expiry = "2025-01-31";
  EXPECT_EQ(json::to_json(p), R"({"id":"1","name":"n","type":"m3u","url":"u","expiry":"2025-01-31"})");
  // The file form is pretty-printed with a two-space indent and no trailing newline.
  EXPECT_EQ(playlists_file_text({p}),
            "[\n  {\n    \"id\": \"1\",\n    \"name\": \"n\",\n    \"type\": \"m3u\",\n    \"url\": \"u\",\n"
            "    \"expiry\": \"2025-01-31\"\n  }\n]");
}

// to_json, the form used for command results, includes the password. The file form drops it, so
// "username" is followed directly by "expiry".
TEST(StoreRecords, PasswordInCommandResultsButNeverInTheFileForm) {
  Playlist p{"id-1", "Panel", PlaylistType::Xtream, "http://h", "user", "s3cret", {}, "2030-01-01"};
  EXPECT_EQ(json::to_json(p),
            R"({"id":"id-1","name":"Panel","type":"xtream","url":"http://h","username":"user","password":"s3cret","expiry":"2030-01-01"})");
  const std::string file = playlists_file_text({p, p});
  EXPECT_EQ(file.find("password"), std::string::npos);
  EXPECT_EQ(file.find("s3cret"), std::string::npos);
  EXPECT_NE(file.find("\"username\": \"user\",\n    \"expiry\""), std::string::npos) << file;
  EXPECT_EQ(playlists_file_text({}), "[]");
  // A file written before passwords moved out still reads with its password.
  auto back = json::from_text<Playlist>(json::to_json(p));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, p);
}

// The type reads as a plain string or as a one-key map with a null value, with whitespace allowed
// inside. It is always written back as the plain lowercase string.
TEST(StoreRecords, PlaylistTypeForms) {
  struct Case {
    std::string type_json;
    PlaylistType want;
  };
  for (const Case& c : std::vector<Case>{{R"("xtream")", PlaylistType::Xtream},
                                         {R"("m3u")", PlaylistType::M3u},
                                         {R"("stalker")", PlaylistType::Stalker},
                                         {R"({"m3u":null})", PlaylistType::M3u},
                                         {R"({ "stalker" : null })", PlaylistType::Stalker}}) {
    auto p = json::from_text<Playlist>(R"({"id":"a","name":"n","type":)" + c.type_json + R"(,"url":"u"})");
    ASSERT_TRUE(p.ok()) << c.type_json << ": " << p.error();
    EXPECT_EQ(p->type, c.want) << c.type_json;
    EXPECT_EQ(json::to_json(p->type), "\"" + std::string(to_string(c.want)) + "\"");
  }
}

TEST(StoreRecords, PlaylistTypeErrors) {
  const std::string variants = "expected one of `xtream`, `m3u`, `stalker`";
  struct Case {
    std::string type_json;
    std::string message;  // without position
    std::string position_after;
  };
  // Unknown names fail in both the string and the one-key-map forms. A map value other than null
  // fails as "expected unit". The position is where the reader stopped: after the string, after
  // the map key, or after the offending value.
  const std::vector<Case> cases = {
      {R"("M3U")", "unknown variant `M3U`, " + variants, R"("M3U")"},
      {R"("")", "unknown variant ``, " + variants, R"("type":"")"},
      {R"({"M3U":null})", "unknown variant `M3U`, " + variants, R"({"M3U")"},
      {R"({"xtream":1})", "invalid type: integer `1`, expected unit", R"({"xtream":1)"},
  };
  for (const auto& c : cases) {
    const std::string text = R"({"id":"a","name":"n","type":)" + c.type_json + R"(,"url":"u"})";
    EXPECT_EQ(text_error<Playlist>(text), c.message + after(text, c.position_after)) << text;
  }
  // Anything else is a syntax error of the reader, positioned in the text.
  for (std::string bad : {"5", "null", "true", R"(["m3u"])", "{}", R"({"m3u":null,"xtream":null})"}) {
    const std::string text = R"({"id":"a","name":"n","type":)" + bad + R"(,"url":"u"})";
    const std::string e = text_error<Playlist>(text);
    EXPECT_EQ(e.rfind("expected value at line 1 column ", 0), 0u) << text << " -> " << e;
  }
}

TEST(StoreRecords, FavoriteWrittenWithEmptyOrAbsentPoster) {
  // An empty poster is kept as "poster":"", while an absent one is left out. playlist_id is always
  // written, even when empty.
  FavoriteItem with_empty{"c1", "One", "channel", "", "p"};
  FavoriteItem without{"c2", "Two", "vod", std::nullopt, ""};
  EXPECT_EQ(json::to_json(with_empty), R"({"id":"c1","name":"One","type":"channel","poster":"","playlist_id":"p"})");
  EXPECT_EQ(json::to_json(without), R"({"id":"c2","name":"Two","type":"vod","playlist_id":""})");
  EXPECT_EQ(json::to_pretty_json(std::vector<FavoriteItem>{without}),
            "[\n  {\n    \"id\": \"c2\",\n    \"name\": \"Two\",\n    \"type\": \"vod\",\n    \"playlist_id\": \"\"\n  }\n]");
}

TEST(StoreRecords, FavoriteArgumentsThatRead) {
  struct Case {
    std::string json;
    FavoriteItem want;
  };
  // Accepted forms: a null poster, any key order, ignored unknown keys (even repeated ones like
  // "x"), any type text, and a five-element array in field order.
  const std::vector<Case> cases = {
      {R"({"id":"i","name":"n","type":"vod","poster":null,"playlist_id":"p"})", {"i", "n", "vod", std::nullopt, "p"}},
      {R"({"playlist_id":"p","type":"series","name":"n","id":"i"})", {"i", "n", "series", std::nullopt, "p"}},
      {R"({"id":"i","name":"n","type":"channel","poster":"","playlist_id":"p","stream_url":"http://s"})",
       {"i", "n", "channel", "", "p"}},
      {R"({"id":"i","x":[1,{"y":2}],"x":null,"name":"n","type":"Other","playlist_id":""})", {"i", "n", "Other", std::nullopt, ""}},
      {R"(["i","n","vod",null,"p"])", {"i", "n", "vod", std::nullopt, "p"}},
      {R"(["i","n","vod","http://poster","p"])", {"i", "n", "vod", "http://poster", "p"}},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.json);
    ASSERT_TRUE(v.ok());
    auto from_value = json::from_value<FavoriteItem>(*v);
    ASSERT_TRUE(from_value.ok()) << c.json << ": " << from_value.error();
    EXPECT_EQ(*from_value, c.want) << c.json;
    auto from_text = json::from_text<FavoriteItem>(c.json);
    ASSERT_TRUE(from_text.ok()) << c.json << ": " << from_text.error();
    EXPECT_EQ(*from_text, c.want) << c.json;
  }
  // The extra key does not come back.
  auto v = json::parse(cases[2].json);
  EXPECT_EQ(json::to_json(*json::from_value<FavoriteItem>(*v)).find("stream_url"), std::string::npos);
}

TEST(StoreRecords, FavoriteArgumentErrors) {
  struct Case {
    std::string json;
    std::string value_error;
  };
  // The name case reports the type error even though id is missing too. Members are checked as
  // they are walked, before missing fields are looked for at the end. A short array names the
  // expected count of 5, while a long one says fewer were expected.
  const std::vector<Case> cases = {
      {"null", "invalid type: null, expected struct FavoriteItem"},
      {"true", "invalid type: boolean `true`, expected struct FavoriteItem"},
      {"7", "invalid type: integer `7`, expected struct FavoriteItem"},
      {"1.5", "invalid type: floating point `1.5`, expected struct FavoriteItem"},
      {R"("fav")", "invalid type: string \"fav\", expected struct FavoriteItem"},
      {R"({"id":"i","name":"n","type":"vod"})", "missing field `playlist_id`"},
      {R"({"type":"vod","playlist_id":"p"})", "missing field `id`"},
      {R"({"id":"i","name":null,"type":"vod","playlist_id":"p"})", "invalid type: null, expected a string"},
      {R"({"id":5,"name":"n","type":"vod","playlist_id":"p"})", "invalid type: integer `5`, expected a string"},
      {R"({"name":1,"type":"vod","playlist_id":"p"})", "invalid type: integer `1`, expected a string"},
      {R"({"id":"i","name":"n","type":"vod","poster":["x"],"playlist_id":"p"})", "invalid type: sequence, expected a string"},
      {R"({"id":"i","name":"n","type":{},"playlist_id":"p"})", "invalid type: map, expected a string"},
      {R"({"id":"i","name":"n","type":"a\"b\\c","poster":false,"playlist_id":"p"})",
       "invalid type: boolean `false`, expected a string"},
      {R"(["i","n","vod",null])", "invalid length 4, expected struct FavoriteItem with 5 elements"},
      {R"([])", "invalid length 0, expected struct FavoriteItem with 5 elements"},
      {R"(["i","n","vod",null,"p","x"])", "invalid length 6, expected fewer elements in array"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error<FavoriteItem>(c.json), c.value_error) << c.json;
}

// The file reader words the same problems and adds where it stopped.
TEST(StoreRecords, FileReaderErrorsCarryPositions) {
  struct Case {
    std::string json;
    std::string message;
    std::string position_after;  // the text the reader has just consumed
  };
  // Each error is positioned at the last consumed character: the bad value, the repeated key, the
  // closing brace for a missing field, and the closing bracket for a short array.
  const std::vector<Case> cases = {
      {R"({"id":5,"name":"n","type":"vod","playlist_id":"p"})", "invalid type: integer `5`, expected a string", R"({"id":5)"},
      {R"({"id":"i","name":"n","type":"vod"})", "missing field `playlist_id`", R"("vod"})"},
      {R"({"id":"i","id":"j","name":"n","type":"vod","playlist_id":"p"})", "duplicate field `id`", R"({"id":"i","id")"},
      {R"({"id":"i","id":5,"name":"n"})", "duplicate field `id`", R"({"id":"i","id")"},
      {R"({"id":"i","name":"n","type":"vod","poster":"\"x\"","poster":null,"playlist_id":"p"})", "duplicate field `poster`",
       R"("\"x\"","poster")"},
      {R"(["i","n","vod",null])", "invalid length 4, expected struct FavoriteItem with 5 elements", R"(null])"},
      {R"("fav")", "invalid type: string \"fav\", expected struct FavoriteItem", R"("fav")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(text_error<FavoriteItem>(c.json), c.message + after(c.json, c.position_after)) << c.json;
  // Surplus elements stop the reader at the first of them.
  const std::string surplus = R"(["i","n","vod",null,"p","x"])";
  // Only the presence of a position is checked for this case.
  const std::string e = text_error<FavoriteItem>(surplus);
  EXPECT_NE(e.find(" at line 1 column "), std::string::npos) << e;
}

TEST(StoreRecords, EpgSourceDuplicateIdInAFile) {
  const std::string file = "[\n  {\n    \"id\": \"a\",\n    \"id\": \"b\",\n    \"url\": \"u\",\n    \"name\": \"n\"\n  }\n]";
  EXPECT_EQ(text_error<std::vector<EpgSource>>(file), "duplicate field `id` at line 4 column 8");
  // A repeated key that names no field is passed over.
  auto ok = json::from_text<std::vector<EpgSource>>(R"([{"x":1,"id":"a","x":2,"url":"u","name":"n"}])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(ok->at(0), (EpgSource{"a", "u", "n"}));
  EXPECT_EQ(json::to_json(ok->at(0)), R"({"id":"a","url":"u","name":"n"})");
  // Column 21 is the closing brace, where the reader finds that name was never given.
  EXPECT_EQ(text_error<std::vector<EpgSource>>(R"([{"id":"a","url":"u"}])"), "missing field `name` at line 1 column 21");
  // Column 9 is the closing bracket of the two-element array.
  EXPECT_EQ(text_error<EpgSource>(R"(["a","u"])"), "invalid length 2, expected struct EpgSource with 3 elements at line 1 column 9");
}

TEST(StoreRecords, ResumeEntryNumbers) {
  // Integers read into the f64 fields and are written back with ".0". A null poster_url is left
  // out, and a negative updated_at is accepted.
  auto e = json::from_text<ResumeEntry>(
      R"({"key":"k","position_sec":12,"duration_sec":0,"title":"","poster_url":null,"stream_url":"s","updated_at":-5})");
  ASSERT_TRUE(e.ok()) << e.error();
  EXPECT_EQ(json::to_json(*e), R"({"key":"k","position_sec":12.0,"duration_sec":0.0,"title":"","stream_url":"s","updated_at":-5})");
  // Round-trip check: 1e-7 is written in exponent form and INT64_MIN is written in full, and both
  // read back equal.
  ResumeEntry big{"k", 0.1, 1e-7, "t", "p", "s", INT64_MIN};
  EXPECT_EQ(json::to_json(big),
            R"({"key":"k","position_sec":0.1,"duration_sec":1e-7,"title":"t","poster_url":"p","stream_url":"s","updated_at":-9223372036854775808})");
  auto back = json::from_text<ResumeEntry>(json::to_json(big));
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, big);
  EXPECT_EQ(json::to_pretty_json(std::unordered_map<std::string, ResumeEntry>{}), "{}");
}

TEST(StoreRecords, ResumeEntryArgumentErrors) {
  const auto with = [](const std::string& field_json) {
    return R"({"key":"k","position_sec":1,"duration_sec":2,"title":"t","stream_url":"s",)" + field_json + "}";
  };
  struct Case {
    std::string json;
    std::string message;
    std::string position_after;
  };
  // updated_at accepts only integers in the i64 range. 1e3 counts as floating point and is shown
  // as 1000.0. One past INT64_MAX is an "invalid value", not an "invalid type".
  const std::vector<Case> cases = {
      {with(R"("updated_at":1.5)"), "invalid type: floating point `1.5`, expected i64", R"("updated_at":1.5)"},
      {with(R"("updated_at":"1700000000")"), "invalid type: string \"1700000000\", expected i64", R"("updated_at":"1700000000")"},
      {with(R"("updated_at":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64",
       R"("updated_at":9223372036854775808)"},
      {with(R"("updated_at":1e3)"), "invalid type: floating point `1000.0`, expected i64", R"("updated_at":1e3)"},
      {with(R"("updated_at":null)"), "invalid type: null, expected i64", R"("updated_at":null)"},
      {with(R"("updated_at":1,"position_sec":"x")"), "duplicate field `position_sec`", R"("updated_at":1,"position_sec")"},
      {R"({"key":"k","position_sec":"x"})", "invalid type: string \"x\", expected f64", R"("position_sec":"x")"},
      {R"({"key":"k","position_sec":true})", "invalid type: boolean `true`, expected f64", R"("position_sec":true)"},
      {with(R"("poster_url":3,"updated_at":1)"), "invalid type: integer `3`, expected a string", R"("poster_url":3)"},
      {R"({"key":"k","position_sec":1,"duration_sec":2,"title":"t","stream_url":"s"})", "missing field `updated_at`",
       R"("s"})"},
      {R"(["k",1,2,"t",null,"s"])", "invalid length 6, expected struct ResumeEntry with 7 elements", R"("s"])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_error<ResumeEntry>(c.json), c.message + after(c.json, c.position_after)) << c.json;
    // Duplicates are checked with the text reader only, because parse keeps one member per key.
    if (c.message.rfind("duplicate", 0) != 0)  // a parsed object holds each key once
      EXPECT_EQ(value_error<ResumeEntry>(c.json), c.message) << c.json;
  }
  // Below the range an integer reads as a floating point number.
  const std::string low = with(R"("updated_at":-9223372036854775809)");
  EXPECT_EQ(value_error<ResumeEntry>(low),
            "invalid type: floating point `" + json::format_double(-9223372036854775809.0) + "`, expected i64");
}

TEST(StoreRecords, ResumeFileKeysAreMemberNames) {
  // Map keys come from the member names, not from the inner "key" field. Unlike a struct field, a
  // repeated member name is not an error here.
  auto m = json::from_text<std::unordered_map<std::string, ResumeEntry>>(
      R"({"a":{"key":"b","position_sec":1,"duration_sec":2,"title":"t","stream_url":"s","updated_at":3},)"
      R"("c":{"key":"c","position_sec":1,"duration_sec":2,"title":"t","stream_url":"s","updated_at":3},)"
      R"("c":{"key":"c2","position_sec":1,"duration_sec":2,"title":"t","stream_url":"s","updated_at":4}})");
  ASSERT_TRUE(m.ok()) << m.error();
  ASSERT_EQ(m->size(), 2u);
  EXPECT_EQ(m->at("a").key, "b");
  EXPECT_EQ(m->at("c").key, "c2");  // the later member wins
}
