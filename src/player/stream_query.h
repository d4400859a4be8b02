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
// must pass.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace player {

// scheme: lower case. rest: the address after "scheme:". The rest with every size and wait over its
// bound lowered to it, when the query names only options of the scheme's table with values it
// allows (or there is none, or the scheme has no table); nothing when an option is refused.
std::optional<std::string> bounded_stream_query(std::string_view scheme, std::string_view rest);

}  // namespace player
