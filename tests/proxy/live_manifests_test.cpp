// Live DASH manifests held for their update period: what a manifest says of its updates, how long
// an answer is held, for whom, and within which bounds.
#include "proxy/live_manifests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "proxy/stream_sessions.h"

namespace {

using namespace std::chrono_literals;
using proxy::LiveManifests;
using ms = std::chrono::milliseconds;

// Wraps the given root attributes in a minimal MPD whose single Period keeps every case's document
// the same apart from its root element.
std::string mpd(const std::string& root_attributes) {
  return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + root_attributes +
         "><Period><AdaptationSet/></Period></MPD>";
}

// Only the duration forms below are read: time parts must follow T, only seconds take a fraction,
// an empty time part or a bare number is refused, units must come in order, and a trailing space
// fails the whole text.
TEST(LiveManifestUpdates, DurationsReadAsTheReaderReadsThem) {
  const struct {
    const char* text;
    std::optional<ms> expected;
  } cases[] = {
      {"PT2S", ms(2000)},        {"PT0.5S", ms(500)},       {"PT1M30S", ms(90'000)},
      {"P1DT1H", ms(90'000'000)}, {"PT0S", ms(0)},           {"P0DT0H0M2.000S", ms(2000)},
      {"", std::nullopt},        {"2S", std::nullopt},      {"PT", std::nullopt},
      {"PT-2S", std::nullopt},   {"PT2", std::nullopt},     {"PTS", std::nullopt},
      {"PT2S1M", std::nullopt},  {"P2H", std::nullopt},     {"PT1.5M", std::nullopt},
      {"P400D", std::nullopt},   {"P1Y", std::nullopt},     {"PT2S ", std::nullopt},
  };
  // The streamed text names the failing case; an empty text prints as nothing.
  for (const auto& c : cases) EXPECT_EQ(proxy::xs_duration(c.text), c.expected) << c.text;
}

// Liveness comes from the root MPD's type alone, matched here regardless of case. Each hold is the
// update period kept between kMinHold and kMaxHold: 200 ms rises to kMinHold, a day falls to
// kMaxHold, and no period gives kMinHold. A static root still reports its period.
TEST(LiveManifestUpdates, TheRootSaysWhetherAManifestIsLiveAndForHowLong) {
  const struct {
    std::string doc;
    bool live;
    std::optional<ms> period;
    ms hold;
  } cases[] = {
      {mpd("type=\"dynamic\" minimumUpdatePeriod=\"PT4S\""), true, ms(4000), ms(4000)},
      {mpd("type=\"Dynamic\" minimumUpdatePeriod=\"PT0.2S\""), true, ms(200), proxy::kMinHold},
      {mpd("type=\"dynamic\""), true, std::nullopt, proxy::kMinHold},
      {mpd("type=\"dynamic\" minimumUpdatePeriod=\"P1D\""), true, ms(86'400'000), proxy::kMaxHold},
      {mpd("x:type=\"dynamic\" xmlns:x=\"urn:x\" type=\"static\""), true, std::nullopt, proxy::kMinHold},
      {mpd("type=\"static\" minimumUpdatePeriod=\"PT4S\""), false, ms(4000), ms(4000)},
      {mpd("mediaPresentationDuration=\"PT6S\""), false, std::nullopt, proxy::kMinHold},
      {"<html type=\"dynamic\"></html>", false, std::nullopt, proxy::kMinHold},
      {"#EXTM3U\n#EXT-X-TARGETDURATION:2\n", false, std::nullopt, proxy::kMinHold},
  };
  for (const auto& c : cases) {
    // The expected hold goes through hold_for on the whole result, so the hold depends on the
    // period alone, even for a manifest that is not live.
    const auto u = proxy::manifest_updates(c.doc);
    EXPECT_EQ(u.live, c.live) << c.doc;
    EXPECT_EQ(u.period, c.period) << c.doc;
    EXPECT_EQ(proxy::hold_for(u), c.hold) << c.doc;
  }
}

// Each test gets two open sessions and a fixed t0, so every time below is an exact offset and no
// answer depends on the real clock.
class HeldManifests : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = proxy::StreamSession::open();
    auto b = proxy::StreamSession::open();
    ASSERT_TRUE(a && b);
    one = std::move(*a);
    other = std::move(*b);
  }
  proxy::ByteBudget budget{std::size_t(64) << 20};
  LiveManifests held{budget};
  proxy::StreamSession one, other;
  const LiveManifests::Clock::time_point t0 = LiveManifests::Clock::now();
  // A period of three seconds lies between the bounds, so the answer is held for exactly 3 s after
  // t0.
  const std::string live = mpd("type=\"dynamic\" minimumUpdatePeriod=\"PT3S\"");
  const std::string address = "http://provider.test/live/manifest.mpd";
};

TEST_F(HeldManifests, ALiveAnswerGoesToItsStreamForItsPeriodAtMostOnceAGap) {
  EXPECT_TRUE(held.keep(one.token(), address, "application/dash+xml", live, t0));
  EXPECT_EQ(budget.held(), held.bytes());
  const auto first = held.find(one.token(), address, t0 + 100ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::string_view(first->body), live);
  EXPECT_EQ(first->content_type, "application/dash+xml");
  // It went out when it was made: a request right after waits for its turn, and the next one too.
  EXPECT_EQ(first->not_before, t0 + proxy::kRepeatGap);
  EXPECT_EQ(held.find(one.token(), address, t0 + 100ms)->not_before, t0 + 2 * proxy::kRepeatGap);
  EXPECT_EQ(held.find(one.token(), address, t0 + 2s)->not_before, t0 + 2s);
  // Another stream, another address, or the period passed: the provider is asked.
  EXPECT_FALSE(held.find(other.token(), address, t0 + 2s));
  EXPECT_FALSE(held.find(one.token(), address + "?x", t0 + 2s));
  // At exactly t0 + 3 s the hold has run out: the entry is dropped on this lookup, which is why
  // count and the budget read zero next.
  EXPECT_FALSE(held.find(one.token(), address, t0 + 3s));
  EXPECT_EQ(held.count(), 0u);
  EXPECT_EQ(budget.held(), 0u);
}

TEST_F(HeldManifests, OnlyLiveManifestsOfOpenStreamsAreHeld) {
  EXPECT_FALSE(held.keep(one.token(), address, "application/dash+xml", mpd("type=\"static\""), t0));
  EXPECT_FALSE(held.keep(one.token(), address, "text/plain", "#EXTM3U\n", t0));
  // With an empty token, keep returns true yet nothing is held, as the count shows.
  EXPECT_TRUE(held.keep("", address, "application/dash+xml", live, t0));
  EXPECT_EQ(held.count(), 0u);
  // A static answer for the same address replaces the live one held.
  EXPECT_TRUE(held.keep(one.token(), address, "application/dash+xml", live, t0));
  // The static answer is refused and also removes the live entry already held for that address.
  EXPECT_FALSE(held.keep(one.token(), address, "application/dash+xml", mpd("type=\"static\""), t0));
  EXPECT_FALSE(held.find(one.token(), address, t0));
  // An answer goes with its stream.
  EXPECT_TRUE(held.keep(one.token(), address, "application/dash+xml", live, t0));
  const std::string token = one.token();
  // Replacing the session with a default one ends it. The held answer and its bytes are gone on
  // the next find, with no explicit forget call.
  one = proxy::StreamSession();
  EXPECT_FALSE(held.find(token, address, t0));
  EXPECT_EQ(budget.held(), 0u);
}

TEST_F(HeldManifests, ALiveStreamsErrorAnswersGoOutAtMostOnceAGap) {
  // A stream's first miss goes at once. Each later miss is queued one kRepeatGap after the
  // stream's previous turn, not after the time it was asked.
  EXPECT_EQ(held.miss_turn(one.token(), t0), t0);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 10ms), t0 + proxy::kRepeatGap);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 20ms), t0 + 2 * proxy::kRepeatGap);
  // Each stream has its own turns; a quiet stream's next miss goes at once.
  EXPECT_EQ(held.miss_turn(other.token(), t0 + 20ms), t0 + 20ms);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 5s), t0 + 5s);
  // The streams followed are bounded: the oldest is forgotten.
  for (std::size_t i = 0; i < proxy::kMaxHeldManifests; ++i) held.miss_turn("stream" + std::to_string(i), t0);
  EXPECT_EQ(held.miss_turn(one.token(), t0 + 5s), t0 + 5s);
}

TEST_F(HeldManifests, BoundedInCountBytesAndBudget) {
  // Five over the bound leaves exactly kMaxHeldManifests entries, the first ones kept being the
  // first evicted.
  for (std::size_t i = 0; i < proxy::kMaxHeldManifests + 5; ++i)
    held.keep(one.token(), address + std::to_string(i), "application/dash+xml", live, t0);
  EXPECT_EQ(held.count(), proxy::kMaxHeldManifests);
  // The oldest made room.
  EXPECT_FALSE(held.find(one.token(), address + "0", t0));
  EXPECT_TRUE(held.find(one.token(), address + std::to_string(proxy::kMaxHeldManifests + 4), t0));

  LiveManifests other_held(budget);
  // Past the per-entry bound on its own, this manifest is answered true yet not held.
  const std::string big = mpd("type=\"dynamic\"") + std::string(proxy::kMaxHeldManifestBytes, ' ');
  EXPECT_TRUE(other_held.keep(one.token(), address, "application/dash+xml", big, t0));
  EXPECT_EQ(other_held.count(), 0u);
  const std::string large = mpd("type=\"dynamic\"") + std::string(proxy::kMaxHeldManifestBytes / 2, ' ');
  // Twenty half-size entries overrun the total bound, so older ones are evicted to stay within it,
  // while at least one stays. A content type of "x" is accepted here.
  for (int i = 0; i < 20; ++i) other_held.keep(one.token(), address + std::to_string(i), "x", large, t0);
  EXPECT_LE(other_held.bytes(), proxy::kMaxHeldTotalBytes);
  EXPECT_GT(other_held.count(), 0u);

  // A budget without room holds nothing.
  proxy::ByteBudget full(100);
  // A 100-byte budget cannot take even the small live manifest, so keep succeeds without holding
  // anything and the budget is left empty.
  LiveManifests starved(full);
  EXPECT_TRUE(starved.keep(one.token(), address, "application/dash+xml", live, t0));
  EXPECT_EQ(starved.count(), 0u);
  EXPECT_EQ(full.held(), 0u);
}

}  // namespace
