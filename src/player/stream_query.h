// Which options the address of a udp, rtp or srt stream may carry.
//
// libavformat reads these protocols' settings from the address itself, and some of them would
// have the player bind ports the address does not name, send, wait for peers to call in, or hold
// buffers of any size (a udp ring of a few gigabytes filled while the player is paused). Only the
// options a channel address needs pass, each within bounds (stream_query.cpp). A size or wait
// written larger than its bound is lowered to it rather than refused: providers' multicast
// addresses commonly ask for a ring far larger than needed (fifo_size=1000000), and the channel
// plays as well with the bounded one.
//
// The query is read as libavformat reads it (av_find_info_tag): the whole text after the first
// "?", a "#" included; pairs separated by "&", the key up to the first "=", keys compared case
// for case, nothing percent-decoded. libavformat takes the first of repeated keys; here every one
// must pass. A value is judged as libavformat reads it too: only its first 255 bytes (1023 for
// rtp), leading zeros and all; a number goes on written plainly (no leading zeros), so that what
// libavformat reads is the value judged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace player {

// One option of a scheme's table, for checks of what libavformat reads from a kept query: a
// number it reads within [low, high] (own_port: and equal to the port the address names), or a
// text it reads as written.
struct StreamOption {
  bool number = false;
  bool own_port = false;
  std::int64_t low = 0;
  std::int64_t high = 0;
};
// Nothing for a key the scheme's table does not keep (scheme: lower case).
std::optional<StreamOption> stream_option(std::string_view scheme, std::string_view key);

// scheme: lower case. rest: the address after "scheme:". The rest with every size and wait over its
// bound lowered to it, when the query names only options of the scheme's table with values it
// allows (or there is none, or the scheme has no table); nothing when an option is refused.
std::optional<std::string> bounded_stream_query(std::string_view scheme, std::string_view rest);

}  // namespace player
