// The JSON forms of the catalogue records, and the ids they carry.
#include "playlist/catalogue.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string_view>
#include <vector>

#include "playlist/ids.h"

namespace {

using namespace playlist;

TEST(CatalogueJson, ChannelLeavesOutAbsentTextsButWritesNullStreamId) {
  Channel c;
  c.id = "i";
  c.name = "";
  c.stream_url = "u";
  c.playlist_id = "p";
  EXPECT_EQ(json::to_json(c), R"({"id":"i","name":"","stream_url":"u","playlist_id":"p","stream_id":null})");
  c.logo = "";
  c.group_title = "G";
  c.epg_channel_id = "e";
  c.stream_id = 18446744073709551615ull;
  EXPECT_EQ(json::to_json(c),
            R"({"id":"i","name":"","stream_url":"u","logo":"","group_title":"G","epg_channel_id":"e",)"
            R"("playlist_id":"p","stream_id":18446744073709551615})");
}

TEST(CatalogueJson, MovieKeepsEmptyTextsAndZeroDuration) {
  Movie m;
  m.id = "i";
  m.name = "N";
  m.stream_url = "u";
  m.playlist_id = "p";
  EXPECT_EQ(json::to_json(m), R"({"id":"i","name":"N","stream_url":"u","playlist_id":"p","stream_id":null})");
  m.poster = "a";
  m.backdrop = "b";
  m.plot = "c";
  m.year = "2020-01-02";
  m.rating = "7.5";
  m.genre = "g";
  m.duration = 0;
  m.stream_id = 5;
  m.container_extension = "";
  EXPECT_EQ(json::to_json(m),
            R"({"id":"i","name":"N","stream_url":"u","poster":"a","backdrop":"b","plot":"c","year":"2020-01-02",)"
            R"("rating":"7.5","genre":"g","duration":0,"playlist_id":"p","stream_id":5,"container_extension":""})");
}

TEST(CatalogueJson, SeriesDetailNestsItsHeadAndSeasons) {
  SeriesDetail d;
  d.series.id = "s";
  d.series.name = "Show";
  d.series.playlist_id = "p";
  EXPECT_EQ(json::to_json(d),
            R"({"series":{"id":"s","name":"Show","playlist_id":"p","series_id":null},"seasons":{}})");
  Episode e;
  e.id = "e1";
  e.title = "T";
  e.stream_url = "u";
  d.series.series_id = 9;
  d.seasons.push_back({"02", {e}});
  d.seasons.push_back({"1", {}});
  EXPECT_EQ(json::to_json(d),
            R"({"series":{"id":"s","name":"Show","playlist_id":"p","series_id":9},"seasons":{"02":[)"
            R"({"id":"e1","episode_num":0,"season":0,"title":"T","stream_url":"u"}],"1":[]}})");
}

TEST(CatalogueJson, TextIsEscapedOnlyWhereJsonNeedsIt) {
  Channel c;
  c.id = "i";
  c.name = "a\"b\\c\nd\x01 é ✓";
  c.stream_url = "u";
  c.playlist_id = "p";
  EXPECT_EQ(json::to_json(c),
            "{\"id\":\"i\",\"name\":\"a\\\"b\\\\c\\nd\\u0001 é ✓\",\"stream_url\":\"u\",\"playlist_id\":\"p\","
            "\"stream_id\":null}");
  auto back = json::parse(json::to_json(c));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->find("name")->as_string(), c.name);
}

TEST(CatalogueIds, StableIdsAreUuidShapedAndKeyedByEveryPart) {
  const std::regex v5("^[0-9a-f]{8}-[0-9a-f]{4}-5[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  const std::string a = stable_id("pl-1", IdKind::Movie, "42");
  EXPECT_TRUE(std::regex_match(a, v5)) << a;
  EXPECT_EQ(a, stable_id("pl-1", IdKind::Movie, "42"));
  std::set<std::string> distinct = {
      a,
      stable_id("pl-2", IdKind::Movie, "42"),
      stable_id("pl-1", IdKind::Channel, "42"),
      stable_id("pl-1", IdKind::Series, "42"),
      stable_id("pl-1", IdKind::Episode, "42"),
      stable_id("pl-1", IdKind::Movie, "43"),
      // The same bytes split differently between the parts.
      stable_id("pl-14", IdKind::Movie, "2"),
      stable_id("pl-1", IdKind::Movie, ""),
      stable_id("", IdKind::Movie, "pl-1"),
  };
  EXPECT_EQ(distinct.size(), 9u);
}

TEST(CatalogueIds, StableIdsKeepTheirValues) {
  // Favourites and resume keys already saved hold these ids: they must never change.
  struct Case {
    std::string_view playlist;
    IdKind kind;
    std::string key;
    std::string_view id;
  };
  const Case cases[] = {
      {"pl-1", IdKind::Movie, "42", "4fd26bdb-3628-5d6a-832e-1dde5b9f0c74"},
      {"3f2c9a1e-0b7d-4c55-9e21-7a8b6c5d4e3f", IdKind::Channel, "http://host.example:8080/live/u/p/101.ts",
       "adce47c0-64dd-52fb-8fa3-0e502fd826fb"},
      {"pl", IdKind::Episode, std::string(130, 'x'), "5fc146ac-90d1-5228-a915-fcd92c926ec1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stable_id(c.playlist, c.kind, c.key), c.id) << c.key;
    // The batch form gives the same ids, one after another from the same prefix.
    const StableIds ids(c.playlist, c.kind);
    for (int i = 0; i < 2; ++i) {
      char out[StableIds::kChars];
      ids.write(c.key, out);
      EXPECT_EQ(std::string_view(out, sizeof out), c.id);
      EXPECT_EQ(ids(c.key), c.id);
    }
  }
}

TEST(CatalogueIds, NameUuidMatchesTheStandardDerivation) {
  // The DNS name space and "python.org": a published version-5 example.
  const std::string dns("\x6b\xa7\xb8\x10\x9d\xad\x11\xd1\x80\xb4\x00\xc0\x4f\xd4\x30\xc8", 16);
  EXPECT_EQ(name_uuid(dns, "python.org"), "886313e1-3b8a-5372-9b90-0c9aee199e5d");
  // Longer than one hash block, so the multi-block path is exercised too.
  EXPECT_EQ(name_uuid(dns, std::string(100, 'a')).size(), 36u);
}

TEST(CatalogueIds, RandomUuidsAreVersion4AndFresh) {
  const std::regex v4("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    std::string u = uuid_v4();
    EXPECT_TRUE(std::regex_match(u, v4)) << u;
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Real lists repeat a stream under two groups and panels repeat ids: within one answer every
// record gets its own id, the first of a key keeps its stable id, and a second fetch of the same
// list gives the same ids again.
// The ids one answer gives the records of these keys, in order.
std::vector<std::string> answer_ids(const std::vector<std::string>& keys, UniqueIds::BitsFn bits = &UniqueIds::id_bits) {
  UniqueIds unique("pl", IdKind::Channel, bits);
  std::vector<std::string> out;
  for (const auto& k : keys) {
    std::string id = stable_id("pl", IdKind::Channel, k);
    unique.make_unique(k, id);
    out.push_back(id);
  }
  return out;
}

TEST(CatalogueIds, RepeatsWithinOneAnswerGetDistinctIds) {
  const std::vector<std::string> keys = {"a", "b", "a", "a", "b", "c"};
  auto fetch = [&] { return answer_ids(keys); };
  const auto ids = fetch();
  EXPECT_EQ(ids, fetch());
  EXPECT_EQ(ids[0], stable_id("pl", IdKind::Channel, "a"));
  EXPECT_EQ(ids[1], stable_id("pl", IdKind::Channel, "b"));
  EXPECT_EQ(ids[5], stable_id("pl", IdKind::Channel, "c"));
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), keys.size());
  // The repeats' ids are kept by favourites and resume keys too: they must never change.
  EXPECT_EQ(ids[2], "bd508af8-e7c2-54aa-b665-99a47accdc30");
  EXPECT_EQ(ids[3], "62644c71-c56a-5422-938b-bbccd8e9373b");
  for (const auto& id : ids) {
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(id[14], '5');
  }
  // A repeat's id is not the first id of any other key, such as the key with the count appended.
  for (const char* other : {"a1", "a:1", "a/1", "1"})
    EXPECT_NE(ids[2], stable_id("pl", IdKind::Channel, other)) << other;
  // An id that is not a stable id (a panel's own) is left as it is.
  UniqueIds unique("pl", IdKind::Channel);
  std::string panel_id = "17", again = "17";
  unique.make_unique("17", panel_id);
  unique.make_unique("17", again);
  EXPECT_EQ(again, "17");
}

// The table of ids handed out is laid out by their first 64 bits; ids that share them must still
// be told apart by the rest, and an id whose bits are all zero (the empty slot's mark) is still
// counted. Forced here through the bits hook: every answer must come out exactly as with the
// real bits.
std::string g_zero_id;
UniqueIds::Bits same_prefix(const char* id) {
  const auto b = UniqueIds::id_bits(id);
  return {42, b.prefix ^ b.rest};
}
UniqueIds::Bits zero_for_one(const char* id) {
  if (std::string_view(id, StableIds::kChars) == g_zero_id) return {};
  return UniqueIds::id_bits(id);
}

TEST(CatalogueIds, IdsWithCollidingPrefixesStayApart) {
  std::vector<std::string> keys;
  // Enough distinct keys for the table to grow several times, with repeats far apart.
  for (int i = 0; i < 3000; ++i) keys.push_back("k" + std::to_string(i % 2400));
  for (const char* k : {"a", "b", "a", "k7", "a", "b"}) keys.push_back(k);
  g_zero_id = stable_id("pl", IdKind::Channel, "a");
  const auto real = answer_ids(keys);
  EXPECT_EQ(std::set<std::string>(real.begin(), real.end()).size(), keys.size());
  EXPECT_EQ(real[0], stable_id("pl", IdKind::Channel, "k0"));
  EXPECT_NE(real[2400], real[0]);
  EXPECT_EQ(real[3000], stable_id("pl", IdKind::Channel, "a"));
  EXPECT_EQ(real[3002], "bd508af8-e7c2-54aa-b665-99a47accdc30");
  EXPECT_EQ(real[3004], "62644c71-c56a-5422-938b-bbccd8e9373b");
  EXPECT_EQ(answer_ids(keys, &same_prefix), real);
  EXPECT_EQ(answer_ids(keys, &zero_for_one), real);
}

}  // namespace
