// The bound on an RTSP stream's redirects.
//
// libavformat follows an RTSP server's redirects without a count: a server that answers every
// DESCRIBE with a redirect to itself is called again about fifty times a second for as long as
// the player lives. libavformat reports each redirect in its log, so the guard reads the
// player's log (through a client handle of its own, on its own thread) and stops the stream
// after kMaxRtspRedirects redirects of one load: the player ends idle, as after any stream that
// failed to open, and the page offers its retry. http and https redirects are bounded by the
// local proxy's client, and libavformat's other protocols follow none.
//
// Threading: the guard's thread is the only reader of its client handle; watch() may be called
// from any thread. Ownership: the guard owns its client handle and thread; the player's
// termination (mpv_terminate_destroy) ends both, and the guard must outlive that call (declare
// it before the instance). A player given up without termination must give its guard up too.
#pragma once

#include <mpv/client.h>

#include <atomic>
#include <memory>
#include <thread>

#include "player/mpv_api.h"

namespace player {

inline constexpr int kMaxRtspRedirects = 8;

class RedirectGuard {
 public:
  RedirectGuard() = default;
  // Attaches to a player; an entry-point table without client handles (a test's fake) attaches
  // nothing.
  RedirectGuard(const MpvEntryPoints& api, mpv_handle* player);
  RedirectGuard(RedirectGuard&&) noexcept = default;
  RedirectGuard& operator=(RedirectGuard&&) noexcept;
  ~RedirectGuard();

  // Reads the player's log only while an rtsp stream is loaded (the log costs time).
  void watch(bool rtsp);
  // The player will not be terminated: the thread is left to the process.
  void leak();

  // What the guard's thread reads from (internal).
  struct State {
    const MpvEntryPoints* api = nullptr;
    mpv_handle* client = nullptr;
  };

 private:
  void join();
  std::unique_ptr<State> state_;
  std::thread thread_;
};

}  // namespace player
