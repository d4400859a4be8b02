// A DASH manifest read into the model the proxy's DASH reader answers from (internal to the proxy):
// Periods, their AdaptationSets and Representations, each level's first BaseURL resolved against
// the one above it, and each level's segment elements (SegmentTemplate, SegmentList, SegmentBase)
// as written, for segments() (dash_segments.h) to join level over level.
//
// The reader is strict where the proxy's manifest rewrite is (xml_reader.h: well-formed, no
// document type, UTF-8, a depth bound) and lenient with what the manifest says: an attribute
// whose value does not read (a number beyond 2^62, a negative one, a time of another form) is
// taken as absent. Element names are matched without their prefix and letter case, attribute
// names without their prefix. What the model holds is in proportion to the manifest's text.
//
// Errors: "DASH manifest is not well-formed XML", "... has a document type", "... is not in
// UTF-8", "... is nested deeper than 256 elements", "DASH manifest has no MPD root".
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace proxy::dash {

// The largest number read from an attribute: sums and products of a few stay inside 128 bits
// and, divided back, inside 64.
inline constexpr std::uint64_t kMaxNumber = std::uint64_t(1) << 62;

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// One S of a SegmentTimeline: t absent continues from the segment before; r = -1 repeats up to
// the next S@t or the Period's end (live: the clock).
struct TimelineEntry {
  std::optional<std::uint64_t> t;
  std::uint64_t d = 0;
  std::int64_t r = 0;
};

struct SegmentUrl {
  std::string media;  // as written (decoded); empty: the Representation's base itself
  std::optional<ByteRange> range;
};

// The attributes and children of one SegmentTemplate, SegmentList or SegmentBase, each present only
// when written, so that a lower level overrides a higher one attribute by attribute.
struct SegmentLevel {
  std::optional<std::uint64_t> timescale, duration, start_number, end_number, presentation_time_offset;
  bool bad_number = false;  // a timing attribute that was written but did not read
  std::optional<std::string> media, initialization;   // SegmentTemplate
  std::optional<ByteRange> index_range;               // SegmentBase@indexRange
  // Initialization child: its sourceURL (empty: the base) and range, when it has one.
  bool has_init = false;
  std::string init_source;
  std::optional<ByteRange> init_range;
  std::shared_ptr<std::vector<TimelineEntry>> timeline;
  std::shared_ptr<std::vector<SegmentUrl>> urls;  // SegmentList
};

// A level's segment elements (Period, AdaptationSet, Representation). Held apart, since most
// levels have none and a manifest may have tens of thousands of levels.
struct SegmentElements {
  std::unique_ptr<SegmentLevel> base, list, templ;
};

enum class MediaKind { Video, Audio, Text, Image };

struct Representation {
  std::string id;
  std::uint64_t bandwidth = 0;
  std::optional<std::uint64_t> width, height;
  std::string codecs, mime_type;
  bool is_protected = false;
  std::optional<std::string> base;  // absolute http(s) address; nothing: none can be had
  SegmentElements segments;
};

struct AdaptationSet {
  MediaKind kind = MediaKind::Video;
  std::string lang;
  std::string codecs;  // the set's own, when its Representations have none
  bool is_protected = false;
  std::optional<std::string> base;
  SegmentElements segments;
  std::vector<Representation> representations;
};

struct Period {
  std::string id;
  // Where it starts on the presentation's timeline: its written start, else where the one before
  // ends (0 for the first). It ends after its written duration, else at the next Period's start,
  // else (the last one) at the presentation's end; nothing when none is known.
  std::int64_t start_ms = 0;
  std::optional<std::int64_t> end_ms;
  std::optional<std::string> base;
  SegmentElements segments;
  std::vector<AdaptationSet> sets;
};

struct Manifest {
  bool live = false;
  std::optional<std::int64_t> availability_start_ms;  // since 1970, UTC
  std::optional<std::int64_t> presentation_duration_ms, time_shift_buffer_ms, min_update_period_ms,
      suggested_delay_ms;
  std::vector<Period> periods;
};

// address: the manifest's final address, the start of every BaseURL chain.
core::Result<Manifest> read_manifest(std::string_view text, std::string_view address);

}  // namespace proxy::dash
