// The wall around the players' threads.
//
// A stream decides what libavformat opens beneath it (variant and rendition lists, keys,
// redirects), and several of its protocols can be told by an address to wait for connections
// (tcp's and tls's "listen", RTMP's listen mode, HTTP's server mode). The players' options keep
// such addresses out (mpv_store.cpp), but the options depend on what each libavformat release
// reads from an address. The wall does not: a confined thread, and every thread it starts, is
// refused listen, accept, accept4, execve and execveat by the kernel (EPERM), and cannot lift
// that. libmpv starts all its threads from the one that creates the player, so creating the
// player on a confined thread confines all of it; the program's other threads are untouched.
// Nothing a player needs is refused: it calls out to providers, binds for udp and rtp
// reception, plays sound and decodes in hardware without any of these calls.
#pragma once

#include <functional>

#include "core/result.h"

namespace player {

// Runs work on a new confined thread and waits for it. "player confinement failed: {}" when the
// kernel refuses the filter (work does not run then).
core::Status run_confined(const std::function<void()>& work);

}  // namespace player
