// Fragmented-MP4 media segments remuxed into MPEG-TS, in memory (internal to the proxy).
//
// libavformat 5.1's HLS reader cannot seek in fMP4 segments: on a seek it starts its byte stream
// again from 0, but the MP4 reader under it keeps the sample state of the old stream and runs off
// the end of the new data, so a film ends at once at any seek or resume point past what was read.
// Its MPEG-TS reader has no such state. So the HLS lists the proxy writes from DASH name segments
// in MPEG-TS wherever their codecs allow it (ts_carries), and the proxy makes each one from the
// provider's initialization section and media segment (ts_answer.h).
//
// The remux copies packets (no decoding): timestamps stay as the segment gives them (no shift to
// zero, no muxer delay), so consecutive segments join and a seek lands where the list says. H.264
// and HEVC go out in Annex B (the muxer's own bitstream filter), AAC as ADTS.
//
// Bounded: the input is at most kMaxRemuxInputBytes (the caller refuses more), the output at most
// kMaxRemuxOutputFactor times the input plus a margin, at most kMaxRemuxPackets packets. The
// input is read as a hostile provider's: the MP4 reader opens nothing beyond the bytes given (no
// external references, no protocol), and whatever does not read is an error value.
//
// The MP4 reader sizes some tables by the counts boxes claim: before it runs, every table box of
// the input must hold the entries it counts, and all of them together at most kMaxRemuxPackets.
//
// Errors: "segment could not be remuxed: {what}", where what is libavformat's reason, "it holds
// no stream MPEG-TS carries", "it holds no media", "its output is too large", "its tables
// count more entries than they hold" or "its initialization section does not end with its boxes".
//
// Threading: each call is independent and may run on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/mapped_text.h"
#include "core/result.h"

namespace proxy {

inline constexpr std::size_t kMaxRemuxInputBytes = std::size_t(64) << 20;
inline constexpr std::size_t kMaxRemuxOutputFactor = 4;
inline constexpr std::size_t kMaxRemuxPackets = 1'000'000;
// libavutil's bound on one allocation, set for the process at the first remux.
inline constexpr std::size_t kMaxLibavAllocation = std::size_t(128) << 20;

// Whether MPEG-TS carries every codec of an RFC 6381 list ("avc1.64001f,mp4a.40.2"): H.264
// (avc1, avc3), HEVC (hvc1, hev1), AAC and MPEG audio (mp4a), AC-3 (ac-3), E-AC-3 (ec-3) and Opus.
// False for an empty list or any other codec: those stay fMP4.
bool ts_carries(std::string_view codecs);

// init: the initialization section (ftyp, moov), may be empty for a self-initializing segment;
// segment: the media segment (moof, mdat, with styp or sidx before them). The MPEG-TS bytes of
// every audio and video stream MPEG-TS carries, in a buffer of their own mapping (it goes back to
// the system when freed).
core::Result<core::MappedText> remux_to_ts(std::string_view init, std::string_view segment);

}  // namespace proxy
