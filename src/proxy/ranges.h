// Byte ranges through the proxy (internal to it), so that a player can seek in a film: the
// player's Range goes upstream, and a part's Content-Range and Accept-Ranges come back. Both sides
// are checked before they are passed on; what does not pass is not sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace proxy {

// The Range value to send upstream: one range of bytes ("bytes=F-", "bytes=F-L" with F <= L, or
// the last N bytes "bytes=-N"), numbers of at most 18 digits; nothing for any other value (several
// ranges, other units, text around), which is then not passed on, as a server ignores a Range it
// does not take.
std::optional<std::string> range_to_forward(std::string_view value);

// A part as Content-Range describes it: "bytes F-L/T" or "bytes F-L/*" (F <= L < T), or, for an
// unsatisfiable range, "bytes */T".
struct ContentRange {
  std::optional<std::uint64_t> first, last;  // both or neither
  std::optional<std::uint64_t> total;
  // The part's length (the whole range's, F to L); nothing for "bytes */T".
  std::optional<std::uint64_t> length() const;
  std::string text() const;  // as it goes to the player
};
std::optional<ContentRange> parse_content_range(std::string_view value);

// "bytes" or "none", as the upstream's Accept-Ranges says (in any case); nothing otherwise.
std::optional<std::string_view> accept_ranges(std::string_view value);

}  // namespace proxy
