// The program's playlists for one end-to-end test: whatever earlier tests left is removed and one
// M3U playlist added, which the next page load makes the active one.
#pragma once

#include <string>

#include "e2e/session.h"

namespace e2e {

// "" when done, else the failing command's answer.
std::string use_only_m3u_playlist(Session& s, const std::string& name, const std::string& url);

}  // namespace e2e
