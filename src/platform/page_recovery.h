// Where the shell loads the page again after its web process froze or died, and the flag that
// tells the new document so (the page then says once that it was reloaded and drops the flag).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The query parameter the reloaded page reads (ui/src/lib/reloadNotice.ts).
inline constexpr std::string_view kReloadedFlag = "reloaded";

// current: the address the view showed; earlier: the view's earlier history entries, nearest first.
// The page comes back at the route it was on. The Player page cannot: what it plays travelled in
// its history entry's state, which a fresh load does not have, so it falls back to the page it was
// opened from (the nearest earlier entry of ours that is not the Player page), else the start page.
// An address not of our page gives the start page. The answer carries the reload flag once.
std::string recovery_address(std::string_view current, const std::vector<std::string>& earlier);

// The start page, with the reload flag.
std::string start_page_recovery_address();

// What the shell does about a page that froze or whose process died, so that a page which freezes
// again on every load does not hold the user in a loop of reloads: the first time it loads the
// page again where it was; when the page it loaded fails again soon after, it loads the start page
// instead; when that fails soon after as well, it loads nothing more and says so in the window
// until the user asks to try again.
class RecoveryPlan {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Step { SameRoute, StartPage, Stop };
  // How soon after a recovery a new failure counts as the same fault coming back.
  static constexpr Clock::duration kSoonAfter = std::chrono::seconds(60);

  // The step for a failure seen at now.
  Step next(Clock::time_point now);
  // The user asked to try again: the next failure starts afresh.
  void reset();

 private:
  std::optional<Clock::time_point> last_;
  int in_a_row_ = 0;
};

}  // namespace platform
