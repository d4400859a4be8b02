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
// through the proxy): http and tcp beneath it, crypto for AES-128 segments and data for inline
// keys, every http request sent to the local proxy as to an HTTP proxy (libavformat's
// http_proxy, which its HLS reader hands on to each request it makes), so whatever a
// list names, rewritten or not, is asked of the proxy and passes its check, route and bounds.
// https and tls are left out: libavformat would tunnel them past the proxy's reading, so an https
// address the rewrite did not turn into the proxy's fails. Under the other schemes nothing
// beneath may reach the network but rtsp's transports (tcp, udp, rtp). rtmp, rtmps, rtsp, srt,
// udp and rtp are top-level schemes only; nested, some of them wait for connections (RTMP reads
// the players' network time-out as a listen time-out).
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

// The container formats libavformat may read, at the top and in every HLS segment (it copies the
// list): those IPTV, video on demand and radio use. HLS; MPEG-TS; MP4/MOV (fMP4
// segments too); Matroska/WebM; FLV (live_flv is libavformat's name for an FLV stream from an
// nginx RTMP server); MPEG-PS; AVI; raw AAC, MP3, AC-3, E-AC-3, H.264 and HEVC (audio-only HLS,
// elementary streams over udp, Shoutcast); Ogg (Vorbis, Opus and FLAC: Icecast), raw FLAC, WAV and
// ASF (WMA and WMV, older radio and video on demand); WebVTT (HLS subtitle renditions). Nothing
// else is probed for: other readers do what no stream needs, such as the game-music reader that
// inflates a gzip body whole into memory, or lists and descriptions that open further addresses
// (concat, SDP, ...), images and subtitles alone. Never DASH: libavformat's DASH reader replays
// live windows, starts far from the live edge and reads any manifest outside every bound, so the
// proxy reads DASH itself and answers a player with HLS (proxy/dash_answer.h); a DASH manifest
// anywhere else (an HLS "segment") is read by nothing.
#define MORV_STREAM_FORMATS \
  "hls,mpegts,mov,matroska,flv,live_flv,mpeg,avi,aac,mp3,ac3,eac3,h264,hevc,ogg,flac,wav,asf,webvtt"

// What libavformat's HLS reader is told for every stream: start at the live edge, and read a
// segment whatever its address is named. Its segment-extension check refuses segments with no
// extension, a script and its query (seg.php?n=1), a disguise (.jpg, .png: restreamed channels)
// and TS named as another container (.aac), as providers name them; the stream then did not play
// at all. The check stands in for bounds that hold here already: a segment is read only in the
// formats above, opened only through the protocols below, and every request goes to the proxy.
// What a segment's reader would open beneath it (a segment that is itself a list) libavformat
// refuses whatever the check says.
#define MORV_HLS_OPTIONS "live_start_index=-1,extension_picky=0,"

// libmpv's "demuxer-lavf-o" for http streams, after their http_proxy (stream_route): the HLS
// options above and the nested protocols.
inline constexpr std::string_view kNestedHttpOptions =
    MORV_HLS_OPTIONS "protocol_whitelist=[http,tcp,crypto,data],format_whitelist=[" MORV_STREAM_FORMATS "]";
// The same for udp, rtp, srt and rtmp, which need nothing beneath them: libmpv reads their
// packets through its stream layer. A body such a stream carries that reads as a list opens
// nothing.
inline constexpr std::string_view kNestedOptions =
    MORV_HLS_OPTIONS "protocol_whitelist=[crypto,data],format_whitelist=[" MORV_STREAM_FORMATS "]";
// The same for rtsp, whose demuxer opens its transports through this list and is itself a format.
inline constexpr std::string_view kNestedRtspOptions =
    "protocol_whitelist=[tcp,udp,rtp],format_whitelist=[" MORV_STREAM_FORMATS ",rtsp]";

#undef MORV_HLS_OPTIONS
#undef MORV_STREAM_FORMATS

struct StreamRoute {
  std::string address;          // what libmpv is asked to load
  std::string demuxer_options;  // "demuxer-lavf-o" for this load
};

// address: a checked stream address (lower-case scheme). proxy_port: the local proxy's port.
StreamRoute stream_route(const std::string& address, std::uint16_t proxy_port);

// True for the addresses stream_route sends through the proxy.
bool goes_through_proxy(std::string_view address);

// The local proxy as an HTTP proxy ("http://127.0.0.1:{port}/"): libmpv's "http-proxy" and
// libavformat's http_proxy.
std::string proxy_address(std::uint16_t proxy_port);

// libmpv's "http-header-fields" for a load: the page's origin, which the proxy requires, and the
// stream session's line when there is one (session_field: "" for none).
std::string stream_header_fields(std::string_view session_field = {});

}  // namespace player
