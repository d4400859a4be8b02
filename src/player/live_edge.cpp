#include "player/live_edge.h"

#include <algorithm>
#include <cmath>

namespace player {

namespace {

double seconds(LiveEdge::Clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

void LiveEdge::saw(double position, Clock::time_point now) {
  if (!std::isfinite(position)) return;
  const double lead = position - seconds(now);
  lead_ = lead_ ? std::max(*lead_, lead) : lead;
}

double LiveEdge::clamp(double target, double buffered, Clock::time_point now) const {
  std::optional<double> edge;
  if (lead_) edge = *lead_ + seconds(now);
  if (std::isfinite(buffered)) edge = edge ? std::max(*edge, buffered) : buffered;
  return edge && target > *edge ? *edge : target;
}

}  // namespace player
