// The segment index box ("sidx") of an ISO BMFF file read into byte ranges with durations
// (internal to the proxy's DASH reader, for a SegmentBase's indexRange).
//
// Versions 0 and 1; media references only (a reference to a further index, as in a hierarchical
// index, is passed over: its bytes are skipped and nothing is listed for it). Bounded by the box
// itself: at most 65535 references, each checked against the bytes given. Pure function.
// Errors: "DASH segment index has no sidx box", "DASH segment index is cut short", "DASH segment
// index has a timescale of 0", "DASH segment index has no media references".
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace proxy::dash {

struct SidxReference {
  std::uint64_t offset = 0;  // the first byte in the file
  std::uint64_t size = 0;
  std::uint64_t duration = 0;  // in the index's timescale
};

struct Sidx {
  std::uint32_t timescale = 1;
  std::uint64_t earliest_presentation_time = 0;
  std::vector<SidxReference> references;
};

// bytes: read from the file at file_offset (the indexRange's first byte); the first sidx box among
// the boxes there is read; its references start first_offset bytes after the box's end.
core::Result<Sidx> read_sidx(std::string_view bytes, std::uint64_t file_offset);

}  // namespace proxy::dash
