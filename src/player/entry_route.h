// What a player opens for each file it loads: the address the page gave it, or an entry of a list
// libmpv read by itself. Both pass the same address check (stream_address.h) and route
// (stream_route.h); the player's guard (load_guard.h) applies this at libmpv's "on_load" hook,
// before anything is opened.
//
// The players read containers through libavformat only (mpv_store.cpp: demuxer=lavf), so a list
// that is not HLS fails to open (a DASH manifest reaches a player as HLS the proxy writes). Lists
// were playable channel addresses before (a radio's PLS, a plain M3U of one stream), so such a file
// is asked for once more, as a list: through the proxy's list address, which answers only a body
// whose first bytes are a list's, bounded and rewritten like any list, and read by libmpv's list
// reader alone. Its entries come back here as new files. An HLS list is not answered there: a
// stream libavformat could not read fails as the stream it is, not as a list of its segments played
// one by one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace player {

// How many times one load may be read again as a list, nested lists included: a list that names
// itself would otherwise be fetched for ever.
inline constexpr int kMaxListReads = 4;

struct EntryOpen {
  bool refused = false;          // not a stream address: nothing may be opened for it
  std::string address;           // what libmpv opens
  std::string demuxer_options;   // "demuxer-lavf-o" for this file
  bool rtsp = false;             // the RTSP redirect guard reads the log for this file
};

// address: what libmpv is about to open (its "stream-open-filename"). proxy_port: the local
// proxy's port (0 while it has none: an http entry is then refused).
EntryOpen route_entry(std::string_view address, std::uint16_t proxy_port);

// The proxy's list address for a file that failed to open, when it went through the proxy.
std::optional<std::string> list_address(std::string_view address, std::uint16_t proxy_port);

// What libmpv is told to open instead of a refused entry: a scheme no stream reader knows, so the
// entry fails at once without a connection, as any entry that cannot be played.
inline constexpr std::string_view kRefusedEntry = "refused://";

}  // namespace player
