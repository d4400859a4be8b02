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
