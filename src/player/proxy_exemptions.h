// The user's proxy exemptions, kept away from the players.
//
// libavformat reads the environment's "no_proxy" at every request and connects directly to a
// host it names, past the HTTP proxy it was given: a list naming such a host (a common value
// names 127.0.0.1 and localhost) would reach it past the local proxy. libavformat reads only the
// lower-case name; libcurl reads it first and "NO_PROXY" after it. The web view is given its
// proxies from the environment explicitly (platform/web_proxy.h).
#pragma once

namespace player {

// Moves "no_proxy" to "NO_PROXY" (its value replacing one already there, so libcurl's reading is
// unchanged). Call once at the start of the program, before any other thread runs: the
// environment is not safe to change while others read it.
void withdraw_proxy_exemptions();

}  // namespace player
