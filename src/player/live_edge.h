// How far forward a live stream can be sought.
//
// libavformat's DASH reader turns a seek target past the newest segment into a segment number past
// it. With a segment template it asks for that number and, refused, for each next one at once,
// running ahead of the stream for good; with a timeline it reads the newest segment, and libmpv
// then drops every frame until the target's time comes round at the stream's own pace. Either way
// the picture stands still, for as long as the target lies ahead or for good. A live stream is
// read at a steady distance behind its newest segment: it has reached the furthest position it was
// seen playing at, moved on by the clock since, or the end of what the player has read, whichever
// is later. A target past that is sought there instead.
//
// Positions are libmpv's ("time-pos"); each stream has its own (reset with each load). A position
// that is no number is not taken.
#pragma once

#include <chrono>
#include <optional>

namespace player {

class LiveEdge {
 public:
  using Clock = std::chrono::steady_clock;

  void reset() { lead_.reset(); }
  // The stream played at `position` at `now`.
  void saw(double position, Clock::time_point now);
  // Target, or where the stream has reached by `now` when the target lies beyond it; `buffered`
  // is the end of what the player holds read (ignored when it is no number).
  double clamp(double target, double buffered, Clock::time_point now) const;

 private:
  // The furthest position seen, less the clock's seconds then.
  std::optional<double> lead_;
};

}  // namespace player
