#include "platform/page_recovery.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::recovery_address;

struct Case {
  const char* current;
  std::vector<std::string> earlier;
  const char* expected;
};

TEST(PageRecovery, ComesBackAtTheRouteOrWhereThePlayerWasOpenedFrom) {
  const Case cases[] = {
      {"morvellance://localhost/live", {}, "morvellance://localhost/live?reloaded=1"},
      {"morvellance://localhost/", {}, "morvellance://localhost/?reloaded=1"},
      {"morvellance://localhost", {}, "morvellance://localhost/?reloaded=1"},
      {"morvellance://localhost/series?tab=2#top", {}, "morvellance://localhost/series?tab=2&reloaded=1"},
      // A page that froze again before it took the flag carries it once.
      {"morvellance://localhost/epg?reloaded=1&x=1&reloaded=1", {}, "morvellance://localhost/epg?x=1&reloaded=1"},
      // The Player page's stream travelled in its history entry's state: back where it was opened.
      {"morvellance://localhost/player", {"morvellance://localhost/vod", "morvellance://localhost/"},
       "morvellance://localhost/vod?reloaded=1"},
      {"morvellance://localhost/player/", {"morvellance://localhost/player", "morvellance://localhost/series"},
       "morvellance://localhost/series?reloaded=1"},
      {"morvellance://localhost/player", {}, "morvellance://localhost/?reloaded=1"},
      {"morvellance://localhost/player", {"about:blank", "https://example.org/player"},
       "morvellance://localhost/?reloaded=1"},
      // Only our own page is ever loaded again.
      {"https://example.org/live", {}, "morvellance://localhost/?reloaded=1"},
      {"morvellance://localhost.example.org/live", {}, "morvellance://localhost/?reloaded=1"},
      {"", {}, "morvellance://localhost/?reloaded=1"},
      {"morvellance://localhost/playerx", {}, "morvellance://localhost/playerx?reloaded=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(recovery_address(c.current, c.earlier), c.expected) << c.current;
}

}  // namespace

namespace {

using platform::RecoveryPlan;
using Step = RecoveryPlan::Step;
using std::chrono::seconds;

// A page that fails again soon after each reload goes to the start page next, then is left alone;
// failures far apart are each a first one.
TEST(RecoveryPlan, APageThatKeepsFailingIsNotReloadedForEver) {
  const auto t0 = RecoveryPlan::Clock::time_point{} + seconds(1000);
  struct Failure {
    int at;  // seconds after t0
    Step expected;
  };
  const std::vector<std::vector<Failure>> runs = {
      // A page that freezes on every load: its route, the start page, then nothing more.
      {{0, Step::SameRoute}, {15, Step::StartPage}, {30, Step::Stop}, {45, Step::Stop}},
      // Failures an hour apart are unrelated.
      {{0, Step::SameRoute}, {3600, Step::SameRoute}, {7200, Step::SameRoute}},
      // Soon after counts from the last recovery: a long quiet spell starts over.
      {{0, Step::SameRoute}, {50, Step::StartPage}, {50 + 61, Step::SameRoute}, {50 + 61 + 10, Step::StartPage}},
  };
  for (std::size_t r = 0; r < runs.size(); ++r) {
    RecoveryPlan plan;
    for (const auto& f : runs[r]) EXPECT_EQ(plan.next(t0 + seconds(f.at)), f.expected) << "run " << r << " at " << f.at;
  }
  // Asked to try again after it stopped, the user gets the page back at its route first.
  RecoveryPlan plan;
  for (int i = 0; i < 3; ++i) plan.next(t0 + seconds(i));
  plan.reset();
  EXPECT_EQ(plan.next(t0 + seconds(5)), Step::SameRoute);
  EXPECT_EQ(platform::start_page_recovery_address(), "morvellance://localhost/?reloaded=1");
}

}  // namespace
