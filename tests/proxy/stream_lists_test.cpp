// What a player's HLS reader holds for a stream's lists, as the proxy counts it.
#include "proxy/stream_lists.h"

#include "proxy/rewrite.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using proxy::kEntryBytes;
using proxy::kInitSectionBytes;
using proxy::kListBytes;
using proxy::kOpenedListBytes;
using proxy::kSegmentBytes;
using proxy::kStringBytes;
using proxy::ListCost;

constexpr std::uint16_t kPort = 41234;
const std::string kList = "http://cdn.example.com/live/index.m3u8";
// A path-form proxy address, as rewritten lists write them, of http://cdn.example.com/{path}.
std::string D(const std::string& path) { return "http://127.0.0.1:41234/d/http%3A%2F%2Fcdn.example.com/" + path; }
// What the reader keeps of an address of that length.
std::size_t str(std::size_t length) { return length + kStringBytes; }
std::size_t segment(const std::string& address, std::size_t key = 0) { return kSegmentBytes + str(address.size()) + key; }

struct CostCase {
  const char* name;
  std::string list;
  std::size_t held;  // beyond kListBytes and the list's address
  std::size_t kept;
  std::vector<std::string> named;
};

TEST(ListCost, CountsWhatTheReaderKeeps) {
  const std::string s1 = D("a/1.ts"), s2 = D("a/2.ts?t=1"), key = D("k.bin"), map = D("init.mp4");
  const std::string longest(5000, 'x');
  const CostCase cases[] = {
      {"segments", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n" + s1 + "\n#EXTINF:2,\n" + s2 + "\n#EXT-X-ENDLIST\n",
       kOpenedListBytes + segment(s1) + segment(s2), 0, {}},
      {"a key's address is copied into each segment after it",
       "#EXTM3U\n#EXTINF:2,\n" + s1 + "\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key + "\",IV=0x1\n#EXTINF:2,\n" + s1 +
           "\n#EXTINF:2,\n" + s2 + "\n",
       kOpenedListBytes + segment(s1) + segment(s1, str(key.size())) + segment(s2, str(key.size())), 0, {}},
      {"sample AES too", "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"" + key + "\"\n#EXTINF:2,\n" + s1 + "\n",
       kOpenedListBytes + segment(s1, str(key.size())), 0, {}},
      {"a method the reader cuts to SAMPLE-AES", "#EXTM3U\n#EXT-X-KEY:METHOD=SAMPLE-AES-CTR,URI=\"" + key + "\"\n#EXTINF:2,\n" + s1 + "\n",
       kOpenedListBytes + segment(s1, str(key.size())), 0, {}},
      {"the last URI counts", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key + "\",URI=\"" + D("k") + "\"\n#EXTINF:2,\n" + s1 + "\n",
       kOpenedListBytes + segment(s1, str(D("k").size())), 0, {}},
      {"no key after METHOD=NONE",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key + "\"\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\n" + s1 + "\n",
       kOpenedListBytes + segment(s1), 0, {}},
      {"a key without an address takes the list's, up to a line", "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128\n#EXTINF:2,\n" + s1 + "\n",
       kOpenedListBytes + segment(s1, str(4095)), 0, {}},
      {"addresses are cut where the reader cuts its lines",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + D(longest) + "\"\n#EXTINF:2,\n" + D(longest) + "\n",
       kOpenedListBytes + kSegmentBytes + str(4095) + str(4095), 0, {}},
      {"a map is kept for the stream's life", "#EXTM3U\n#EXT-X-MAP:URI=\"" + map + "\"\n#EXTINF:2,\n" + s1 + "\n",
       kOpenedListBytes + segment(s1), kInitSectionBytes + str(map.size()), {}},
      {"a map under a key keeps a copy of the key's address",
       "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key + "\",IV=0x1\n#EXT-X-MAP:URI=\"" + map + "\"\n#EXTINF:2,\n" + s1 +
           "\n#EXT-X-MAP:URI=\"" + D(longest) + "\"\n",
       kOpenedListBytes + segment(s1, str(key.size())),
       kInitSectionBytes + str(map.size()) + str(key.size()) + kInitSectionBytes + str(4095) + str(key.size()), {}},
      {"an address without EXTINF is no segment", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" + s1 + "\n", 0, 0, {}},
      {"a master's entries",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"" + D("en.m3u8") +
           "\"\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"main\"\n#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\n" +
           D("hi.m3u8?q=1") + "\n#EXT-X-STREAM-INF:BANDWIDTH=2\n\n" + D("hi.m3u8?q=1") + "\n",
       0, 4 * kEntryBytes + D("en.m3u8").size() + 2 * D("hi.m3u8?q=1").size(),
       {"http://cdn.example.com/en.m3u8", "http://cdn.example.com/hi.m3u8?q=1", "http://cdn.example.com/hi.m3u8?q=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ListCost cost = proxy::list_cost(c.list, kList, kPort);
    EXPECT_EQ(cost.held, kListBytes + kList.size() + c.held);
    EXPECT_EQ(cost.kept, c.kept);
    EXPECT_EQ(cost.named, c.named);
  }
}

TEST(ListCost, StopsOncePastEnough) {
  std::string master = "#EXTM3U\n";
  for (int i = 0; i < 1000; ++i) master += "#EXT-X-STREAM-INF:BANDWIDTH=1\n" + D("v" + std::to_string(i) + ".m3u8") + "\n";
  const ListCost cost = proxy::list_cost(master, kList, kPort, 10 * kEntryBytes);
  EXPECT_GT(cost.held + cost.kept, 10 * kEntryBytes);
  EXPECT_LT(cost.named.size(), 12u) << "names were made past the bound";
}

// A live list with a MAP before each of its segments: reading after reading the reader keeps
// them all, so the stream's lists grow until the list is refused; a list whose MAPs repeat the
// one in effect is rewritten to name it once, and costs one.
TEST(ListCost, ALiveListsInitSectionsAddUpAtEveryReading) {
  const std::string upstream = "http://cdn.example.com/live/";
  const auto live_list = [&](bool distinct) {
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
    for (int i = 0; i < 50; ++i)
      list += "#EXT-X-MAP:URI=\"init.mp4?pad=" + std::string(300, 'p') + (distinct ? "&n=" + std::to_string(i) : "") +
              "\"\n#EXTINF:1,\ns" + std::to_string(i) + ".m4s\n";
    auto rewritten = proxy::rewrite_playlist(list, upstream + "index.m3u8", kPort);
    EXPECT_TRUE(rewritten.ok());
    return proxy::list_cost(rewritten.ok() ? std::string_view(*rewritten) : "", kList, kPort);
  };
  const ListCost distinct = live_list(true), repeated = live_list(false);
  const std::size_t map = D("live/init.mp4?pad=").size() + 300;
  EXPECT_EQ(repeated.kept, kInitSectionBytes + str(map)) << "repeated, a MAP costs as one";
  ASSERT_GE(distinct.kept, 50 * (kInitSectionBytes + str(map)));

  // Room for two readings held at once and five readings' init sections.
  proxy::StreamLists lists(2 * distinct.held + 5 * distinct.kept);
  int readings = 0;
  while (readings < 100 && lists.take(kList, distinct)) ++readings;
  EXPECT_EQ(readings, 5);
  EXPECT_EQ(lists.bytes(), distinct.held + 5 * distinct.kept) << "the last reading's segments, every reading's maps";
}

// A list of `held` bytes naming `named`.
ListCost cost(std::size_t held, std::vector<std::string> named = {}, std::size_t kept = 0) {
  return {held, kept, std::move(named)};
}

TEST(StreamLists, ListsAreTakenUpToTheBoundAndNoFurther) {
  proxy::StreamLists lists(1000);
  EXPECT_TRUE(lists.take("a", cost(600)));
  EXPECT_FALSE(lists.take("b", cost(401)));
  EXPECT_EQ(lists.bytes(), 600u) << "a refused list is not counted";
  EXPECT_TRUE(lists.take("b", cost(400)));
  EXPECT_EQ(lists.bytes(), 1000u);
}

TEST(StreamLists, AListReadAgainReplacesWhatWasReadOnceBothFit) {
  proxy::StreamLists lists(1000);
  ASSERT_TRUE(lists.take("live", cost(400)));
  EXPECT_TRUE(lists.take("live", cost(500)));
  EXPECT_EQ(lists.bytes(), 500u);
  // The reader holds the old list while it reads the new one.
  EXPECT_FALSE(lists.take("live", cost(501)));
  EXPECT_EQ(lists.bytes(), 500u) << "a refused list leaves the one held";
  EXPECT_TRUE(lists.take("live", cost(100)));
  EXPECT_EQ(lists.bytes(), 100u);
}

TEST(StreamLists, AListIsHeldOnceForEachEntryNamingIt) {
  proxy::StreamLists lists(10'000);
  // The master is read twice (once to find its kind): its entries are counted twice, but name
  // each list only as often as one reading does.
  for (int reading = 0; reading < 2; ++reading)
    ASSERT_TRUE(lists.take("master", cost(10, {"v", "v", "v", "w"}, 100)));
  EXPECT_EQ(lists.bytes(), 10u + 200u);
  for (int copy = 0; copy < 3; ++copy) ASSERT_TRUE(lists.take("v", cost(1000)));
  EXPECT_EQ(lists.bytes(), 210u + 3000u) << "three entries, three copies";
  ASSERT_TRUE(lists.take("v", cost(1000)));
  EXPECT_EQ(lists.bytes(), 3210u) << "read again, a copy is replaced";
  ASSERT_TRUE(lists.take("w", cost(1000)));
  ASSERT_TRUE(lists.take("w", cost(2000)));
  EXPECT_EQ(lists.bytes(), 3210u + 2000u);
}

TEST(StreamLists, EntriesStayAndListsNamingThemselvesGrowToTheBound) {
  proxy::StreamLists lists(10'000);
  // A live list naming variants adds them at every reading.
  ASSERT_TRUE(lists.take("live", cost(100, {}, 1000)));
  ASSERT_TRUE(lists.take("live", cost(100, {}, 1000)));
  EXPECT_EQ(lists.bytes(), 2100u);
  // A list naming itself is read once more for each time it names itself.
  int readings = 0;
  while (readings < 100 && lists.take("loop", cost(500, {"loop"}))) ++readings;
  EXPECT_EQ(readings, (10'000 - 2100) / 500);
  EXPECT_FALSE(lists.take("live", cost(100, {}, 1000)));
}

}  // namespace
