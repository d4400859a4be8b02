// The time values of a DASH manifest read as whole milliseconds (internal to the proxy's DASH
// reader): xs:duration (mediaPresentationDuration, Period@start, timeShiftBufferDepth ...) and
// xs:dateTime (availabilityStartTime).
//
// Integers throughout, so that a live clock reckoned from them does not drift; a value beyond the
// bounds below, or of any other form, reads as nothing and the caller treats the attribute as
// absent. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace proxy::dash {

// The longest duration read: 10,000 years (a manifest's "forever" still fits an int64 of ms with
// room for sums).
inline constexpr std::int64_t kMaxDurationMs = std::int64_t(10'000) * 366 * 86'400'000;

// "P1Y2M3DT4H5M6.789S" and its parts (a year counted as 365 days, a month as 30); seconds to the
// millisecond (further digits are dropped); a leading '-' or no part at all is no duration.
std::optional<std::int64_t> duration_ms(std::string_view text);

// "2026-12-17T08:00:00Z", with optional fractional seconds and a zone ("Z", "+01:00"; none is
// taken as UTC), as milliseconds since 1970-01-01T00:00:00Z; years 1 to 9999.
std::optional<std::int64_t> date_time_ms(std::string_view text);

}  // namespace proxy::dash
