// Where the shell loads the page again after its web process froze or died, and the flag that
// tells the new document so (the page then says once that it was reloaded and drops the flag).
#pragma once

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

}  // namespace platform
