// The player's guard: what a player opens, file by file, and how often an RTSP stream may
// redirect it.
//
// Every file a player opens passes libmpv's "on_load" hook on the guard's client handle before
// anything is opened: the address the page gave (already checked and routed) and every entry of a
// list libmpv read itself. Each is checked and routed as the first (entry_route.h); a refused one
// fails without a connection. A file that failed to open through the proxy is asked for once more
// as a list at libmpv's "on_load_fail" hook (entry_route.h says why), at most kMaxListReads times
// per load.
//
// libavformat follows an RTSP server's redirects without a count: a server that answers every
// DESCRIBE with a redirect to itself is called again about fifty times a second for as long as
// the player lives. libavformat reports each redirect in its log, so the guard reads the
// player's log while an rtsp file is open and stops the stream after kMaxRtspRedirects
// redirects of one file: the player ends idle, as after any stream that failed to open, and the
// page offers its retry. http and https redirects are bounded by the local proxy's client, and
// libavformat's other protocols follow none.
//
// Threading: the guard's thread is the only reader of its client handle; begin_load() may be
// called from any thread. libmpv waits for the guard at each hook, so the thread does nothing
// else there. Ownership: the guard owns its client handle and thread; the player's termination
// (mpv_terminate_destroy) ends both, and the guard must outlive that call (declare it before the
// instance). A player given up without termination must give its guard up too.
#pragma once

#include <mpv/client.h>

#include <atomic>
#include <memory>
#include <thread>

#include "player/mpv_api.h"

namespace player {

inline constexpr int kMaxRtspRedirects = 8;

class LoadGuard {
 public:
  LoadGuard() = default;
  // Attaches to a player; an entry-point table without client handles (a test's fake) attaches
  // nothing.
  LoadGuard(const MpvEntryPoints& api, mpv_handle* player);
  LoadGuard(LoadGuard&&) noexcept = default;
  LoadGuard& operator=(LoadGuard&&) noexcept;
  ~LoadGuard();

  // A new address from the page is about to be loaded: its lists may be read afresh.
  void begin_load();
  // The player will not be terminated: the thread is left to the process.
  void leak();

  // What the guard's thread reads from (internal).
  struct State {
    const MpvEntryPoints* api = nullptr;
    mpv_handle* client = nullptr;
    std::atomic<int> list_reads{0};
  };

 private:
  void join();
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace player
