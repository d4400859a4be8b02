// The JSON reader, record decoding and writer: error texts with positions, exact integers,
// the array form of records, and the writer's byte-exact output.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

#include "json/codec.h"
#include "json/source.h"
#include "json/writer.h"

namespace {

// A record whose fields are all required except poster, which is Optional: it may be absent when
// read, and an empty one is left out when written.
struct Fav {
  std::string id, name, type;
  std::optional<std::string> poster;
  std::string playlist_id;
};

// Found by overload on a null pointer of the record type; the table is built once, on the first
// call. Its name appears in the error texts ("expected struct FavoriteItem"), and its field order
// is both the order of the array form and the order written.
const json::Record<Fav>& json_record(const Fav*) {
  static const json::Record<Fav> r("FavoriteItem", {
      json::field<&Fav::id>("id"),
      json::field<&Fav::name>("name"),
      json::field<&Fav::type>("type"),
      json::field<&Fav::poster>("poster", json::Optional),
      json::field<&Fav::playlist_id>("playlist_id"),
  });
  return r;
}

// One double and one 64-bit signed field, for the number checks below.
struct Resume {
  std::string key;
  double position_sec = 0;
  std::int64_t updated_at = 0;
};

const json::Record<Resume>& json_record(const Resume*) {
  static const json::Record<Resume> r("ResumeEntry", {
      json::field<&Resume::key>("key"),
      json::field<&Resume::position_sec>("position_sec"),
      json::field<&Resume::updated_at>("updated_at"),
  });
  return r;
}

// a and b are Default, so a missing member leaves the initializer (b stays 7); c is Nullable and
// is written as null when empty.
struct WithDefaults {
  std::string a;
  std::int64_t b = 7;
  std::optional<std::string> c;
};

const json::Record<WithDefaults>& json_record(const WithDefaults*) {
  static const json::Record<WithDefaults> r("WithDefaults", {
      json::field<&WithDefaults::a>("a", json::Default),
      json::field<&WithDefaults::b>("b", json::Default),
      json::field<&WithDefaults::c>("c", json::Nullable),
  });
  return r;
}

// "OK", or the error from reading text straight into T, which carries a line and column.
template <class T>
std::string text_error(std::string_view text) {
  auto r = json::from_text<T>(text);
  return r ? "OK" : r.error();
}

// Parses into a generic value first, then decodes it, so the decoding errors carry no position. A
// parse failure is marked "PARSE: " to tell the two steps apart.
template <class T>
std::string value_error(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return "PARSE: " + v.error();
  auto r = json::from_value<T>(*v);
  return r ? "OK" : r.error();
}

struct Case {
  const char* input;
  const char* expected;
};

TEST(JsonRecordText, ErrorTextsWithPositions) {
  // Columns are 1-based and name the last character read when the error was found.
  // {"id":"1","name":"n","type":"vod"} is 34 characters, so the missing field is reported at its
  // closing brace, column 34. Empty input gives column 0. A leading UTF-8 byte-order mark is not
  // skipped: it fails at column 1. Unknown members are skipped even when repeated, while a
  // repeated known field is an error at the end of its second key.
  const Case cases[] = {
      {R"({"id":"1","name":"n","type":"vod","poster":"p","playlist_id":"x"})", "OK"},
      {R"({"id":"1","name":"n","type":"vod","playlist_id":"x","extra":[1,{"a":2}],"extra":3})", "OK"},
      {R"({"id":"1","name":"n","type":"vod"})", "missing field `playlist_id` at line 1 column 34"},
      {R"({"type":"vod","playlist_id":"x"})", "missing field `id` at line 1 column 32"},
      {R"({"id":"1","id":"2"})", "duplicate field `id` at line 1 column 14"},
      {R"({"id":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
      {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {R"({"id":"a","name":[1]})", "invalid type: sequence, expected a string at line 1 column 17"},
      {R"({"name":1.5})", "invalid type: floating point `1.5`, expected a string at line 1 column 11"},
      {"null", "invalid type: null, expected struct FavoriteItem at line 1 column 4"},
      {"true", "invalid type: boolean `true`, expected struct FavoriteItem at line 1 column 4"},
      {R"(["1","n","vod",null,"x"])", "OK"},
      {R"(["1","n","vod",null])", "invalid length 4, expected struct FavoriteItem with 5 elements at line 1 column 20"},
      {R"(["1","n","vod",null,"x","y"])", "trailing characters at line 1 column 25"},
      {"{\n  \"id\": 1\n}", "invalid type: integer `1`, expected a string at line 2 column 9"},
      {R"({"id":"1")", "EOF while parsing an object at line 1 column 9"},
      {R"({"id" "1"})", "expected `:` at line 1 column 7"},
      {R"({"id":"1",})", "trailing comma at line 1 column 11"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\xef\xbb\xbf[]", "expected value at line 1 column 1"},
  };
  // The input is printed with any failure so the failing case can be told.
  for (const auto& c : cases) EXPECT_EQ(text_error<Fav>(c.input), c.expected) << c.input;
}

TEST(JsonRecordText, IntegersAndDoubles) {
  // The i64 field takes both ends of its range exactly. One above the maximum is still an integer
  // and fails as a value. One below the minimum is read as a double and fails as a type. The f64
  // field takes integer and exponent forms. Leading zeros and a bare trailing dot are invalid
  // numbers. -0 reads as the double -0.0, so the i64 field refuses it, while position_sec accepts
  // it.
  const Case cases[] = {
      {R"({"key":"k","position_sec":12,"updated_at":9223372036854775807})", "OK"},
      {R"({"key":"k","position_sec":1e3,"updated_at":-9223372036854775808})", "OK"},
      {R"({"key":"k","position_sec":1,"updated_at":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 60"},
      {R"({"key":"k","position_sec":1,"updated_at":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 61"},
      {R"({"key":"k","position_sec":1,"updated_at":1.5})",
       "invalid type: floating point `1.5`, expected i64 at line 1 column 44"},
      {R"({"key":"k","position_sec":1,"updated_at":"5"})",
       R"(invalid type: string "5", expected i64 at line 1 column 44)"},
      {R"({"key":"k","position_sec":"1","updated_at":5})",
       R"(invalid type: string "1", expected f64 at line 1 column 29)"},
      {R"({"key":"k","position_sec":01,"updated_at":5})", "invalid number at line 1 column 28"},
      {R"({"key":"k","position_sec":1.,"updated_at":5})", "invalid number at line 1 column 29"},
      {R"({"key":"k","position_sec":-0,"updated_at":-0})",
       "invalid type: floating point `-0.0`, expected i64 at line 1 column 44"},
  };
  // Each case names its input on failure.
  for (const auto& c : cases) EXPECT_EQ(text_error<Resume>(c.input), c.expected) << c.input;
}

TEST(JsonRecordValue, ErrorTextsWithoutPositions) {
  // Unlike the text form, an array that is too long is reported by its length rather than as
  // trailing characters, and an unknown member (stream_url) is still ignored.
  const Case cases[] = {
      {"null", "invalid type: null, expected struct FavoriteItem"},
      {R"({"id":"1","name":null})", "invalid type: null, expected a string"},
      {R"({"id":3})", "invalid type: integer `3`, expected a string"},
      {R"({"id":"1","name":"n","type":"t"})", "missing field `playlist_id`"},
      {R"({"name":"n"})", "missing field `id`"},
      {R"(["1","n","vod",null])", "invalid length 4, expected struct FavoriteItem with 5 elements"},
      {R"(["1","n","vod",null,"x","y"])", "invalid length 6, expected fewer elements in array"},
      {R"({"id":"1","name":"n","type":"t","playlist_id":"p","stream_url":"u"})", "OK"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_error<Fav>(c.input), c.expected) << c.input;
  EXPECT_EQ(value_error<Resume>(R"({"key":"k","position_sec":1,"updated_at":2.5})"),
            "invalid type: floating point `2.5`, expected i64");
  // Plain integer types are checked against their own width: 4294967296 is 2^32, one past the u32
  // range.
  EXPECT_EQ(value_error<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(value_error<std::uint32_t>("4294967296"), "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(value_error<std::uint64_t>("1.5"), "invalid type: floating point `1.5`, expected u64");
}

TEST(JsonRecord, DefaultsAndArrayForm) {
  // Every member of the object may be absent: a and b take their defaults, and c is left empty.
  auto r = json::from_text<WithDefaults>("{}");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->b, 7);
  // A nullable field still needs its element (null) in the array form; defaulted ones don't.
  EXPECT_EQ(text_error<WithDefaults>("[]"), "invalid length 2, expected struct WithDefaults with 3 elements at line 1 column 2");
  EXPECT_EQ(text_error<WithDefaults>("[\"x\",1,null]"), "OK");
  // In the array form, null in the poster slot leaves the Optional empty, and the writer then
  // drops the member entirely.
  auto fav = json::from_text<Fav>(R"(["1","n","vod",null,"x"])");
  ASSERT_TRUE(fav);
  EXPECT_FALSE(fav->poster.has_value());
  EXPECT_EQ(json::to_json(*fav), R"({"id":"1","name":"n","type":"vod","playlist_id":"x"})");
}

TEST(JsonWriter, CompactAndPrettyBytes) {
  Fav f{"1", "N\"\\\n\x01é", "vod", std::string(""), "p"};
  EXPECT_EQ(json::to_json(f), "{\"id\":\"1\",\"name\":\"N\\\"\\\\\\n\\u0001é\",\"type\":\"vod\",\"poster\":\"\",\"playlist_id\":\"p\"}");
  std::vector<Fav> list{f};
  list[0].name = "n";
  // The pretty form indents by two spaces, puts ": " after keys, and writes empty containers as
  // "[]" and "{}" with no line break.
  EXPECT_EQ(json::to_pretty_json(list),
            "[\n  {\n    \"id\": \"1\",\n    \"name\": \"n\",\n    \"type\": \"vod\",\n    \"poster\": \"\",\n"
            "    \"playlist_id\": \"p\"\n  }\n]");
  EXPECT_EQ(json::to_pretty_json(std::vector<Fav>{}), "[]");
  EXPECT_EQ(json::to_pretty_json(std::map<std::string, Resume>{}), "{}");
  // A default-built record writes every field: the empty string, b's initializer, and null for the
  // empty Nullable.
  WithDefaults w;
  EXPECT_EQ(json::to_json(w), R"({"a":"","b":7,"c":null})");
}

TEST(JsonWriter, ShortestDoubles) {
  // Each double gets the shortest text that reads back as it. Whole values keep ".0" (12, 0,
  // 1e15), so they read back as floating point. 1e15 is written out in full but 1e16 in exponent
  // form; 0.00001 stays decimal while 1e-7 takes an exponent.
  const std::pair<double, const char*> cases[] = {
      {12, "12.0"}, {0, "0.0"}, {-0.0, "-0.0"}, {0.1, "0.1"}, {1e-7, "1e-7"}, {1e16, "1e16"},
      {1e15, "1000000000000000.0"}, {1.5e300, "1.5e300"}, {0.00001, "0.00001"}, {123.456, "123.456"},
      {-2.5, "-2.5"}, {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e308"},
      {9223372036854775808.0, "9.223372036854776e18"},
  };
  for (auto [d, s] : cases) EXPECT_EQ(json::format_double(d), s) << s;
}

// 18446744073709551615 is the largest u64 and is kept exactly; 1.0 stays a double and is written
// back as "1.0".
TEST(JsonValue, ExactIntegersAndRoundTrip) {
  auto v = json::parse(R"({"a":18446744073709551615,"b":-9223372036854775808,"c":1.0,"d":[true,null,"x"],"a":1})");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find("a")->as_u64(), 1u);  // a repeated key keeps its place and its last value
  EXPECT_EQ(v->find("b")->as_i64(), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(json::to_string(*v), R"({"a":1,"b":-9223372036854775808,"c":1.0,"d":[true,null,"x"]})");
  auto big = json::parse("18446744073709551615");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->as_u64(), std::numeric_limits<std::uint64_t>::max());
  // 2^64 no longer fits any integer type, so it is read as a double rather than refused.
  auto over = json::parse("18446744073709551616");
  ASSERT_TRUE(over);
  EXPECT_TRUE(over->type() == json::Value::Type::Double);
}

TEST(JsonValue, StringsAndEscapes) {
  auto v = json::parse(R"(["\u00e9\ud83d\ude00\/\t", "plain"])");
  ASSERT_TRUE(v) << v.error();
  EXPECT_EQ(v->as_array()[0].as_string(), "é😀/\t");
  // Bad input: escapes with a surrogate that has no partner, unknown escapes, raw control bytes,
  // bytes that are not UTF-8, unclosed strings, and exponents too large for a double.
  const Case bad[] = {
      {R"("\ud83d")", "unexpected end of hex escape at line 1 column 8"},
      {R"("\ude00")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\q")", "invalid escape at line 1 column 3"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"trux", "expected ident at line 1 column 4"},
      {"1e999", "number out of range at line 1 column 5"},
  };
  // The error text is read only after a failure.
  for (const auto& c : bad) {
    auto r = json::parse(c.input);
    EXPECT_FALSE(r) << c.input;
    if (!r) EXPECT_EQ(r.error(), c.expected) << c.input;
  }
}

TEST(JsonValue, DepthIsBounded) {
  // 100000 brackets would go far past the limit; reading stops at the 128th.
  std::string deep(100000, '[');
  auto r = json::parse(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "recursion limit exceeded at line 1 column 128");
  // 127 levels is the deepest accepted.
  std::string ok = std::string(127, '[') + std::string(127, ']');
  EXPECT_TRUE(json::parse(ok));
  // Skipping unknown members is bounded the same way.
  std::string nested = R"({"id":"1","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
  EXPECT_EQ(text_error<Fav>(nested), "recursion limit exceeded at line 1 column 141");
}

}  // namespace

namespace {

// The writer checks long runs eight bytes at a time; compare it with a byte-by-byte reference.
TEST(JsonWriter, EscapingMatchesByteByByteReference) {
  // Characters that need escaping (quote, backslash, control bytes including newline and tab), DEL
  // and a two-byte UTF-8 sequence that must pass unchanged, plus plain letters and digits.
  const char alphabet[] = "ab\"\\\x01\x1f \x7f\xc3\xa9zZ09\n\t";
  std::uint32_t seed = 12345;
  // A fixed seed, so every run builds the same strings and a failure can be repeated.
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int t = 0; t < 20000; ++t) {
    std::string s;
    // Lengths from 0 to 39, so strings both shorter and longer than eight bytes reach the writer.
    const int n = static_cast<int>(next() % 40);
    for (int k = 0; k < n; ++k)
      s += (next() % 4) ? static_cast<char>('a' + next() % 26) : alphabet[next() % (sizeof(alphabet) - 1)];
    std::string expected = "\"";
    for (unsigned char c : s) {
      switch (c) {
        case '"': expected += "\\\""; break;
        case '\\': expected += "\\\\"; break;
        case '\n': expected += "\\n"; break;
        case '\t': expected += "\\t"; break;
        default:
          if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            expected += buf;
          } else {
            expected += static_cast<char>(c);
          }
      }
    }
    expected += '"';
    std::string got;
    // Appends the quoted, escaped form of s to got.
    json::append_escaped(got, s);
    // Stops at the first mismatch, so one bad string does not produce thousands of failures.
    ASSERT_EQ(got, expected);
  }
}

}  // namespace

namespace {

TEST(JsonCodec, MapsKeepTheLastValueOfARepeatedKey) {
  // Read as a list of pairs, a repeated key keeps its first position but takes its last value: "b"
  // stays first, holding 3.
  auto ordered = json::from_text<std::vector<std::pair<std::string, int>>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(ordered);
  ASSERT_EQ(ordered->size(), 2u);
  EXPECT_EQ((*ordered)[0], (std::pair<std::string, int>{"b", 3}));
  EXPECT_EQ(json::to_json(*ordered), R"({"b":3,"a":2})");
  // A std::map also keeps the last value of a repeated key, but writes its keys in sorted order.
  auto sorted = json::from_text<std::map<std::string, int>>(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(sorted);
  EXPECT_EQ(json::to_json(*sorted), R"({"a":2,"b":3})");
  using IntMap = std::map<std::string, int>;
  // An array given for a map is a type error that names "a map".
  EXPECT_EQ(text_error<IntMap>("[]"), "invalid type: sequence, expected a map at line 1 column 0");
}

}  // namespace
