// The segments of one Representation in one Period (internal to the proxy's DASH reader): its
// segment elements joined level over level (Period, AdaptationSet, Representation; attribute by
// attribute, a timeline or a list of addresses whole), its addresses resolved against its base,
// and, live, what the clock makes available.
//
// Times stay integers of the Representation's timescale (128-bit where they are multiplied), so
// neither a long Period nor a long live stream drifts. A run of segments (a template's duration,
// an S with its repeats) is cut to the Period and to the live window by arithmetic, never walked:
// r="100000000" or a template over a hundred years costs what the segments listed cost, and a
// list that would name more than the limits allow is refused before it is built.
//
// Live: a segment is available once its end is reached (availabilityStartTime + Period start +
// its end), and listed while that lies within the time-shift window before `now` (widened to the
// last three segments when it is shorter). Its sequence
// number is its $Number$ (startNumber + its place in the timeline), so that a window sliding with
// a writer that moves startNumber along keeps each segment's number; a $Time$ template that writes
// no startNumber and segments of one length numbers them by time (time / length) instead. A
// Period's start (ms) times 1000 is added to its numbers, so that they grow from one Period to the
// next and a list whose first Period has left moves its numbers forward, never back.
//
// Errors: "DASH media list would have more than {n} segments", "DASH media list larger than {n}
// bytes", "DASH manifest has a segment timescale of 0", "DASH manifest has a segment timing that
// does not read", "DASH manifest has a segment template that cannot be read", "DASH manifest gives
// no segments for a Representation", "DASH manifest gives no duration for a Period", and
// fetch_index's and read_sidx's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "proxy/dash_hls.h"
#include "proxy/dash_model.h"

namespace proxy::dash {

struct Segment {
  std::string address;  // absolute; empty when it resolves to nothing fetchable (left out)
  std::optional<ByteRange> range;
  std::uint64_t duration = 0;  // in timescale
  std::uint64_t timescale = 1;
  std::int64_t sequence = 0;
};

struct PeriodSegments {
  std::optional<SegmentUrl> init;  // media: an absolute address (empty: none fetchable)
  std::vector<Segment> segments;
};

// Where the live clock stands (only for a dynamic manifest).
struct LiveClock {
  std::int64_t now_ms = 0;                 // since 1970, UTC
  std::int64_t availability_start_ms = 0;  // likewise
  std::int64_t window_ms = 0;              // the time-shift window
};

// What the whole list has left to spend; each call takes its share.
struct ListBudget {
  std::size_t segments = 0;
  std::size_t bytes = 0;
  Limits limits;
};

core::Result<PeriodSegments> period_segments(const Manifest& m, std::size_t period, std::size_t set,
                                             std::size_t representation, const std::optional<LiveClock>& clock,
                                             const FetchIndex& fetch_index, ListBudget& budget);

// A template with its identifiers put in ($RepresentationID$, $Number$, $Bandwidth$, $Time$ with
// an optional %0<width>d of up to 32 digits, $$); nothing for one that does not read.
std::optional<std::string> expand_template(std::string_view templ, std::string_view representation_id,
                                           std::uint64_t bandwidth, std::uint64_t number, std::uint64_t time);

}  // namespace proxy::dash
