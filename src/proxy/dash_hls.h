// A DASH manifest read by the proxy and answered to a native player as HLS (internal to the proxy).
//
// libavformat's own DASH reader replays live windows, starts far from the live edge, loses bases
// that hold "&" and parses any manifest outside every bound, while its HLS reader plays the same
// media well. So a player never reads DASH: the proxy reads the manifest and answers with
//   - a master list: a variant for each video Representation (or, with no video, each audio one),
//     an audio rendition group holding each audio AdaptationSet, and in each the address of a
//     media list (list_address(key));
//   - a media list for each key: the Representation's segments in every Period (Periods after the
//     first joined by EXT-X-DISCONTINUITY), its initialization as EXT-X-MAP, byte ranges as
//     EXT-X-BYTERANGE, every segment address absolute and written by segment_address; or, where
//     a Period has an initialization and MPEG-TS carries every codec of the Representation's
//     @codecs (ts_remux.h) and a remux_address is given, each segment as the address of its
//     MPEG-TS remux (remux_address, naming the segment and the initialization with their byte
//     ranges) with neither EXT-X-MAP nor EXT-X-BYTERANGE; a static
//     manifest ends with EXT-X-ENDLIST, a dynamic one lists what its clock makes available at
//     `now` (availabilityStartTime, timeShiftBufferDepth, Period starts) with media sequence
//     numbers that name the same segment at every refresh.
// Segment forms: SegmentTemplate with $Number$, $Time$, $RepresentationID$, $Bandwidth$ (and
// width formats such as %05d), with or without a SegmentTimeline (repeats, r="-1" included);
// SegmentList; SegmentBase, whose sidx (indexRange) is read through fetch_index into byte ranges.
// BaseURL at every level, resolved as the URL standard says against the manifest's final address.
//
// Bounded: the manifest text is at most the proxy's list bound; what a list expands to (repeats,
// templates, Periods) is written only up to limits.max_list_bytes and limits.max_segments, past
// which the list is refused with an error instead of being built. The master names at most
// limits.max_representations lists (variants first, then audio renditions).
//
// Keys: "v-{id}" or "a-{id}" (video, audio) with the Representation's id percent-encoded, when the
// id is at most 64 bytes and unique among its kind in its Period; else its place, "v{set}.{rep}"
// (the set's place among the Period's sets of that kind, the Representation's in the set). The
// same manifest read again gives the same keys; media_list also takes a key whose id part was
// percent-decoded on the way. In later Periods a key names the Representation with the same id,
// else the one at the same place.
// Left out: text and image sets, Representations under ContentProtection (their own or their
// set's); a BaseURL of another scheme than http(s) (what it holds is found under the base above
// it, as the manifest rewrite does); segments whose address is not http(s) or that segment_address
// cannot give; a Period whose initialization it cannot give.
// Live: each segment is listed once its end is available, within timeShiftBufferDepth (5 minutes
// when the manifest gives none; never fewer than the last three segments of a Period);
// suggestedPresentationDelay is not applied, since a player already starts a few segments back
// from a list's end. Sequence numbers: $Number$ (startNumber + place in the timeline), plus 1000
// per millisecond of the Period's start (dash_segments.h).
//
// Threading: pure functions of their arguments; fetch_index is called on the caller's thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "proxy/path_address.h"

namespace proxy::dash {

struct Limits {
  std::size_t max_list_bytes = std::size_t(64) << 20;  // one written list
  std::size_t max_segments = 2'000'000;                // segments of one media list, all Periods
  std::size_t max_representations = 4096;              // Representations the master names
};

// The address of the media list for a key; key is ASCII, safe as a path segment.
using ListAddress = std::function<std::string(std::string_view key)>;
// The address a player is given for an absolute upstream address (the proxy's path form);
// nothing when it cannot be given one (another scheme, too long): the segment is then left out.
using SegmentAddress = std::function<std::optional<std::string>(std::string_view absolute)>;
// The address a player is given for a segment remuxed into MPEG-TS from the segment and its
// Period's initialization (absolute upstream addresses, each whole or a byte range); nothing when
// it cannot be given one: the segment is then left out.
using RemuxAddress = std::function<std::optional<std::string>(const AddressPart& segment, const AddressPart& init)>;
// The bytes [first, last] of an upstream address (a SegmentBase's index), or an error text.
using FetchIndex =
    std::function<core::Result<std::string>(std::string_view absolute, std::uint64_t first, std::uint64_t last)>;

// What the proxy needs to know of a manifest before it answers.
struct Summary {
  bool live = false;  // type="dynamic"
  // minimumUpdatePeriod, when given: how long a fetched manifest may be used again.
  std::optional<std::chrono::milliseconds> update_period;
};

// manifest: the manifest's text (UTF-8); address: its final upstream address (after redirects).
// Errors, for all three: the XML reader's ("DASH manifest is not well-formed XML", "... has a
// document type", "... is not in UTF-8", "... is nested deeper than 256 elements"), "DASH manifest
// has no MPD root", "DASH manifest is protected (DRM)" (every stream that could play is protected),
// "DASH manifest names no stream that can be played". media_list adds "DASH manifest no longer has
// the stream {key}", "DASH live manifest has no availabilityStartTime", those of dash_segments.h
// (limits, unreadable timing or templates) and fetch_index's own.
core::Result<Summary> summarize(std::string_view manifest, std::string_view address);

core::Result<std::string> master_list(std::string_view manifest, std::string_view address,
                                      const ListAddress& list_address, const Limits& limits = {});

// key: one the master named (a manifest read again may no longer have it: an error then).
core::Result<std::string> media_list(std::string_view manifest, std::string_view address, std::string_view key,
                                     std::chrono::system_clock::time_point now,
                                     const SegmentAddress& segment_address, const FetchIndex& fetch_index,
                                     const Limits& limits = {}, const RemuxAddress& remux_address = {});

}  // namespace proxy::dash
