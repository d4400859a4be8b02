// How a player opens an address that passed the check (stream_address.h), and what libavformat
// may open beneath it.
//
// http and https streams are opened through the local proxy (proxy/server.h), as the page's own
// players are: it holds every playlist up to its bound and rewrites it so that each address the
// player reads next (variants, renditions, segments, keys) is the proxy's own, checked again on
// each hop, and names of other schemes are not handed on. An endless or oversized list thus ends
// the stream as failed instead of growing the program. The players send the page's origin, which
// the proxy requires (mpv_store.cpp sets it).
//
// Beneath a stream, libavformat may open only what that stream's kind needs. Under http (HLS
// through the proxy): http, https, tls and tcp beneath them, crypto for AES-128 segments and
// data for inline keys. Under rtsp: its transports (tcp, udp, rtp). rtmp, rtmps, rtsp, srt, udp
// and rtp are top-level schemes only; nested, some of them wait for connections (RTMP reads the
// players' network time-out as a listen time-out).
//
// Each load through the proxy has a stream session of its own (proxy/stream_sessions.h), named in
// the header fields the player sends with every request of that stream, nested ones included:
// the proxy then fetches it as libmpv did itself (cookies kept for the stream, certificates not
// checked).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace player {

// libmpv's "demuxer-lavf-o" for streams other than rtsp: HLS starts at the live edge, and the
// nested protocols above.
inline constexpr std::string_view kNestedHttpOptions =
    "live_start_index=-1,protocol_whitelist=[http,https,tls,tcp,crypto,data]";
// The same for rtsp, whose demuxer opens its transports through this list.
inline constexpr std::string_view kNestedRtspOptions = "protocol_whitelist=[tcp,udp,rtp]";

struct StreamRoute {
  std::string address;          // what libmpv is asked to load
  std::string_view demuxer_options;  // "demuxer-lavf-o" for this load
};

// address: a checked stream address (lower-case scheme). proxy_port: the local proxy's port.
StreamRoute stream_route(const std::string& address, std::uint16_t proxy_port);

// True for the addresses stream_route sends through the proxy.
bool goes_through_proxy(std::string_view address);

// libmpv's "http-header-fields" for a load: the page's origin, which the proxy requires, and the
// stream session's line when there is one (session_field: "" for none).
std::string stream_header_fields(std::string_view session_field = {});

}  // namespace player
