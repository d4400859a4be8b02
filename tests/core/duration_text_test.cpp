// Time bounds as the error texts name them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/duration_text.h"

namespace {

// Each bound is written in the largest unit that divides it exactly: 90 s is no whole minute and
// 1500 ms no whole second, so both stay as they are, and zero is written in seconds.
TEST(DurationText, TheLargestUnitThatStatesItExactly) {
  using namespace std::chrono_literals;
  const std::pair<std::chrono::milliseconds, std::string> cases[] = {
      {20min, "20 min"}, {60s, "1 min"}, {90s, "90 s"}, {30s, "30 s"},
      {300ms, "300 ms"}, {1500ms, "1500 ms"}, {0ms, "0 s"},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(core::duration_text(d), want) << d.count();
}

}  // namespace
