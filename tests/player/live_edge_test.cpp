// How far forward a live stream may be sought: the furthest it was seen playing, moved on with the
// clock, or the end of what is read, whichever is later; targets behind that stay as they are.
#include "player/live_edge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

using player::LiveEdge;
using namespace std::chrono_literals;

TEST(LiveEdge, TargetsPastWhereTheStreamHasReachedAreBroughtBack) {
  const LiveEdge::Clock::time_point t0{100s};
  const double none = std::nan("");
  struct Case {
    const char* name;
    std::vector<std::pair<double, LiveEdge::Clock::duration>> seen;  // position, when after t0
    double target;
    double buffered;
    LiveEdge::Clock::duration at;
    double expected;
  } cases[] = {
      {"nothing known", {}, 50, none, 0s, 50},
      {"read to 12", {}, 50, 12, 0s, 12},
      {"seen, clock moved on", {{10, 0s}}, 50, none, 5s, 15},
      {"behind the edge", {{10, 0s}}, 12, none, 5s, 12},
      {"a skip back does not pull the edge back", {{10, 0s}, {1, 2s}}, 50, none, 5s, 15},
      {"the furthest sight counts", {{10, 0s}, {14, 2s}}, 50, none, 5s, 17},
      {"read further than seen", {{10, 0s}}, 50, 20, 5s, 20},
      {"seen further than read", {{10, 0s}}, 50, 11, 5s, 15},
      {"no number is no sight", {{none, 0s}, {INFINITY, 0s}}, 50, none, 5s, 50},
      {"backwards stays", {{10, 0s}}, 0, 12, 1s, 0},
  };
  for (const auto& c : cases) {
    LiveEdge edge;
    for (const auto& [position, after] : c.seen) edge.saw(position, t0 + after);
    EXPECT_DOUBLE_EQ(edge.clamp(c.target, c.buffered, t0 + c.at), c.expected) << c.name;
  }
}

TEST(LiveEdge, ANewStreamForgetsTheLast) {
  const LiveEdge::Clock::time_point t0{100s};
  LiveEdge edge;
  edge.saw(40, t0);
  edge.reset();
  EXPECT_DOUBLE_EQ(edge.clamp(50, std::nan(""), t0 + 1s), 50);
  edge.saw(3, t0);
  EXPECT_DOUBLE_EQ(edge.clamp(50, std::nan(""), t0 + 1s), 4);
}

}  // namespace
