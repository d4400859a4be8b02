// The guide store's programme half: programmes grouped by channel out of the fetch's answer text,
// and the blocks that hold them let go of as later fetches replace their channels.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "epg/epg_cache.h"

namespace {

// An answer body of programme objects "{<channel><n>}" joined by commas, noted in a batch the way
// the fetch notes them; `order` is the channels of the programmes in document order.
struct Answer {
  std::string text;
  epg::GuideBatch batch;
};

Answer answer_of(const std::vector<std::string>& order) {
  Answer a;
  int n = 0;
  for (const auto& channel : order) {
    if (!a.text.empty()) a.text += ',';
    const std::size_t from = a.text.size();
    a.text += "{" + channel + std::to_string(n++) + "}";
    a.batch.add(channel, from, a.text.size() - from);
  }
  return a;
}

epg::GuideBlock block_of(const std::vector<std::string>& order, const std::string& source = "http://guide.test/a.xml") {
  Answer a = answer_of(order);
  epg::GuideBlock block = std::move(a.batch).build(a.text);
  block.source = std::make_shared<const std::string>(source);
  return block;
}

TEST(GuideBatch, GroupsEachChannelsProgrammesInDocumentOrder) {
  struct Case {
    std::vector<std::string> order;
    std::vector<std::pair<std::string, std::string>> expected;
  };
  const Case cases[] = {
      {{"a"}, {{"a", "{a0}"}}},
      {{"a", "a", "a"}, {{"a", "{a0},{a1},{a2}"}}},
      {{"a", "a", "b", "b"}, {{"a", "{a0},{a1}"}, {"b", "{b2},{b3}"}}},
      {{"a", "b", "a", "b", "a"}, {{"a", "{a0},{a2},{a4}"}, {"b", "{b1},{b3}"}}},
      {{"a", "a", "b", "a", "a"}, {{"a", "{a0},{a1},{a3},{a4}"}, {"b", "{b2}"}}},
  };
  for (const auto& c : cases) {
    epg::EpgCache cache;
    epg::GuideBlock block = block_of(c.order);
    std::size_t joined = 0;
    for (const auto& [id, text] : c.expected) joined += text.size();
    EXPECT_EQ(block.text->live, joined);
    EXPECT_EQ(block.channels.size(), c.expected.size());
    cache.apply(std::move(block));
    for (const auto& [id, text] : c.expected) EXPECT_EQ(cache.programmes_json(id), "[" + text + "]") << id;
    EXPECT_EQ(cache.programmes_json("A"), "[]");
  }
}

TEST(EpgCache, ABlockIsLetGoOfOnceItsChannelsAreMostlyReplaced) {
  epg::EpgCache cache;
  epg::GuideBlock first = block_of({"a", "a", "b", "c", "d"});
  std::weak_ptr<epg::GuideText> first_text = first.text;
  cache.apply(std::move(first));

  // Half or more still in use: kept as it is.
  cache.apply(block_of({"a"}));
  EXPECT_FALSE(first_text.expired());
  // Most replaced: the rest moves out and the block is freed.
  cache.apply(block_of({"b", "c"}));
  EXPECT_TRUE(first_text.expired());
  EXPECT_EQ(cache.programmes_json("a"), "[{a0}]");
  EXPECT_EQ(cache.programmes_json("b"), "[{b0}]");
  EXPECT_EQ(cache.programmes_json("c"), "[{c1}]");
  EXPECT_EQ(cache.programmes_json("d"), "[{d4}]");

  // Every channel replaced: freed at once.
  epg::GuideBlock again = block_of({"x", "y"});
  std::weak_ptr<epg::GuideText> again_text = again.text;
  cache.apply(std::move(again));
  cache.apply(block_of({"y", "x", "x"}));
  EXPECT_TRUE(again_text.expired());
  EXPECT_EQ(cache.programmes_json("x"), "[{x1},{x2}]");
  EXPECT_EQ(cache.programmes_json("y"), "[{y0}]");
}

// Forgetting an address drops the channels whose lists came from it, whichever block now holds
// them, and lets go of what nothing holds any more.
TEST(EpgCache, ForgettingAnAddressDropsTheChannelsItGave) {
  const std::string a = "http://guide.test/a.xml", b = "http://guide.test/b.xml";
  epg::EpgCache cache;
  epg::GuideBlock first = block_of({"a", "b", "c", "d"}, a);
  std::weak_ptr<epg::GuideText> first_text = first.text;
  cache.apply(std::move(first));
  // Most of the first block replaced: its "c" and "d" move to a block of their own, still A's.
  cache.apply(block_of({"a", "b", "e"}, b));
  EXPECT_TRUE(first_text.expired());

  cache.forget_source("http://guide.test/A.xml");  // no such address: byte for byte
  cache.forget_source(a);
  for (const char* gone : {"c", "d"}) EXPECT_EQ(cache.programmes_json(gone), "[]") << gone;
  EXPECT_EQ(cache.programmes_json("a"), "[{a0}]");
  EXPECT_EQ(cache.programmes_json("e"), "[{e2}]");

  epg::GuideBlock last = block_of({"x"}, a);
  std::weak_ptr<epg::GuideText> last_text = last.text;
  cache.apply(std::move(last));
  cache.forget_source(b);
  cache.forget_source(a);
  EXPECT_TRUE(last_text.expired());
  for (const char* gone : {"a", "b", "e", "x"}) EXPECT_EQ(cache.programmes_json(gone), "[]") << gone;
}

}  // namespace
