// DASH manifests held per stream: how long, for whom, and within which bounds.
#include "proxy/held_manifests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "proxy/stream_sessions.h"

namespace {

using namespace std::chrono_literals;
using proxy::HeldManifests;
using ms = std::chrono::milliseconds;

TEST(HeldManifestHold, ALiveManifestIsHeldForItsPeriodWithinBounds) {
  const struct {
    std::optional<ms> period;
    ms hold;
  } cases[] = {
      {std::nullopt, proxy::kMinHold}, {ms(0), proxy::kMinHold},      {ms(200), proxy::kMinHold},
      {ms(3000), ms(3000)},            {ms(86'400'000), proxy::kMaxLiveHold},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy::hold_for(c.period), c.hold) << (c.period ? c.period->count() : -1);
}

class HeldManifestsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = proxy::StreamSession::open();
    auto b = proxy::StreamSession::open();
    ASSERT_TRUE(a && b);
    one = std::move(*a);
    other = std::move(*b);
  }
  proxy::ByteBudget budget{std::size_t(256) << 20};
  HeldManifests held{budget};
  proxy::StreamSession one, other;
  const HeldManifests::Clock::time_point t0 = HeldManifests::Clock::now();
  const std::string manifest = "<MPD type=\"dynamic\"><Period/></MPD>";
  const std::string address = "http://provider.test/live/manifest.mpd?a=1&x=1";
  const std::string final_address = "http://cdn.provider.test/live/manifest.mpd";
};

TEST_F(HeldManifestsTest, ALiveManifestGoesToItsStreamForItsHold) {
  ASSERT_TRUE(held.keep_manifest(one.token(), address, final_address, manifest, ms(3000), t0));
  EXPECT_EQ(budget.held(), held.bytes());
  auto found = held.manifest(one.token(), address, t0 + 2s);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->text(), manifest);
  EXPECT_EQ(found->address(), final_address);
  // Another stream, another address (its query too), or the hold passed: nothing.
  EXPECT_FALSE(held.manifest(other.token(), address, t0));
  EXPECT_FALSE(held.manifest(one.token(), "http://provider.test/live/manifest.mpd?a=1", t0));
  EXPECT_FALSE(held.manifest(one.token(), address, t0 + 3s));
  EXPECT_EQ(held.count(), 0u);
  // The text still read by a connection keeps its bytes in the budget until it is let go.
  auto reading = held.manifest(one.token(), address, t0);
  EXPECT_FALSE(reading);
  EXPECT_GT(budget.held(), 0u);
  EXPECT_EQ(budget.held(), found->text().size() + address.size() + 2 + final_address.size() + one.token().size());
  found.reset();
  EXPECT_EQ(budget.held(), 0u);
}

TEST_F(HeldManifestsTest, AStaticManifestAndItsIndexLastAsLongAsTheirStream) {
  ASSERT_TRUE(held.keep_manifest(one.token(), address, final_address, manifest, std::nullopt, t0));
  held.keep_index(one.token(), "http://cdn.provider.test/film.mp4", 100, 199, std::string(100, 'i'), t0);
  EXPECT_TRUE(held.manifest(one.token(), address, t0 + 24h));
  auto index = held.index(one.token(), "http://cdn.provider.test/film.mp4", 100, 199, t0 + 24h);
  ASSERT_TRUE(index);
  EXPECT_EQ(index->text(), std::string(100, 'i'));
  EXPECT_FALSE(held.index(one.token(), "http://cdn.provider.test/film.mp4", 100, 198, t0));
  EXPECT_FALSE(held.index(other.token(), "http://cdn.provider.test/film.mp4", 100, 199, t0));
  EXPECT_GT(budget.held(), 0u);
  // Read again, the manifest replaces what was held.
  held.keep_manifest(one.token(), address, final_address, manifest + " ", std::nullopt, t0);
  EXPECT_EQ(held.count(), 2u);
  EXPECT_EQ(held.manifest(one.token(), address, t0)->text(), manifest + " ");
  // Its stream ended, all of it goes, and its bytes go back once nothing reads them.
  one = proxy::StreamSession();
  held.forget_ended();
  EXPECT_EQ(held.count(), 0u);
  EXPECT_EQ(held.bytes(), 0u);
  // The index's bytes, its key ("i {first}-{last} {address}") and its stream's token.
  EXPECT_EQ(budget.held(), 100 + std::string_view("i 100-199 http://cdn.provider.test/film.mp4").size() + 32);
  index.reset();
  EXPECT_EQ(budget.held(), 0u);
  // Nothing is held for no stream.
  EXPECT_FALSE(held.keep_manifest("", address, final_address, manifest, std::nullopt, t0));
}

TEST_F(HeldManifestsTest, BoundedInCountBytesAndBudget) {
  for (std::size_t i = 0; i < proxy::kMaxHeldEntries + 5; ++i)
    held.keep_manifest(one.token(), address + std::to_string(i), final_address, manifest, std::nullopt, t0);
  EXPECT_EQ(held.count(), proxy::kMaxHeldEntries);
  // The oldest made room.
  EXPECT_FALSE(held.manifest(one.token(), address + "0", t0));
  EXPECT_TRUE(held.manifest(one.token(), address + std::to_string(proxy::kMaxHeldEntries + 4), t0));

  HeldManifests large_held(budget);
  const std::string over(proxy::kMaxHeldEntryBytes, ' ');
  EXPECT_FALSE(large_held.keep_manifest(one.token(), address, final_address, over, std::nullopt, t0));
  const std::string large(proxy::kMaxHeldEntryBytes / 2, ' ');
  for (int i = 0; i < 20; ++i)
    large_held.keep_manifest(one.token(), address + std::to_string(i), final_address, large, std::nullopt, t0);
  EXPECT_LE(large_held.bytes(), proxy::kMaxHeldTotalBytes);
  EXPECT_GT(large_held.count(), 0u);

  // A budget without room holds nothing.
  proxy::ByteBudget full(100);
  HeldManifests starved(full);
  EXPECT_FALSE(starved.keep_manifest(one.token(), address, final_address, manifest, std::nullopt, t0));
  EXPECT_EQ(starved.count(), 0u);
  EXPECT_EQ(full.held(), 0u);
}

TEST_F(HeldManifestsTest, ALiveStreamsErrorAnswersGoOutAtMostOnceAGap) {
  EXPECT_EQ(held.miss_turn(one.token(), t0), t0);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 10ms), t0 + proxy::kRepeatGap);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 20ms), t0 + 2 * proxy::kRepeatGap);
  // Each stream has its own turns; a quiet stream's next miss goes at once.
  EXPECT_EQ(held.miss_turn(other.token(), t0 + 20ms), t0 + 20ms);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 5s), t0 + 5s);
  // The streams followed are bounded: the oldest is forgotten.
  for (std::size_t i = 0; i < proxy::kMaxHeldEntries; ++i) held.miss_turn("stream" + std::to_string(i), t0);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 5s), t0 + 5s);
}

}  // namespace
