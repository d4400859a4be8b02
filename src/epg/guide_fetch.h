// Downloading one guide document and reading it as it arrives.
//
// The download gives up on a server that does not connect within connect_timeout, sends less
// than low_speed_bytes per second for low_speed_time, or has not finished within total_time (a
// server that keeps a trickle going forever would otherwise hold the guide page until the text
// cap is reached, hours later). Failures answer exactly one of the four texts of guide_body.h:
// before the answer's head "Failed to fetch EPG XML", while the body arrives "Failed to read EPG
// response", and the body's own faults as GuideBody words them; past total_time the first two are
// followed by ": not finished within {total_time}".
//
// Programmes reach the sink while the body is still arriving; on a failure the caller must throw
// away what it was given. The body is inflated and checked on the calling thread while the reader
// and the sink run on a thread of their own (one programme at a time, in document order, and never
// after fetch_guide has returned). A malformed document is no failure: the programmes before the fault
// count, and the warning comes back with the result (written by the caller, once, when the fetch
// succeeded).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/result.h"
#include "epg/xmltv.h"

namespace epg {

// The whole download's bound. Large real guides are some hundreds of megabytes (compressed ones
// less) and a slow line still gives about 1 MiB/s: 1 GiB at that speed takes 17 min, so 20 min
// keeps such a guide with room to spare, while a guide page held by a server that never ends
// waits no longer than that.
inline constexpr std::chrono::minutes kGuideTotalTime{20};
static_assert(kGuideTotalTime >= std::chrono::seconds(1024));  // 1 GiB at 1 MiB/s

struct FetchLimits {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds total_time{kGuideTotalTime};  // from the start to the body's end
  long low_speed_bytes = 1024;
  std::chrono::seconds low_speed_time{60};
  std::uint64_t max_text_bytes = std::uint64_t(2) << 30;  // the text after decompression
  std::size_t max_programmes = 3'000'000;
};

struct FetchedGuide {
  std::size_t programmes = 0;
  std::optional<ParseWarning> warning;
};

// expect_text, when given, is told once, as soon as the body's first bytes are in and before the
// sink is first called, how many bytes of text the body will probably give (from its length and kind; 0 when unknown), so that the
// caller can size its buffers once instead of growing them step by step.
core::Result<FetchedGuide> fetch_guide(const std::string& url, const FetchLimits& limits,
                                       const XmltvReader::Sink& sink,
                                       const std::function<void(std::uint64_t)>& expect_text = {});

}  // namespace epg
