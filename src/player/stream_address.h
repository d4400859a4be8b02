// Which stream addresses may reach a player.
//
// A provider chooses every address a player opens, and libmpv opens far more than network
// streams, all refused here: local files and playlists (by path or the file scheme), composing
// schemes (edl, appending), generated inputs whose filters read and write files (av, lavfi),
// and addresses handed to an external downloader (ytdl). Only network stream addresses pass,
// by scheme:
//   http, https   progressive files, HLS and MPEG-TS over HTTP: what nearly every provider serves
//   rtmp, rtmps   RTMP live feeds, still relayed by panels for some channels
//   rtsp          camera and some operator live feeds
//   rtp, udp      multicast IPTV on operators' networks (udp://@239.x.x.x:port)
//   srt           contribution-grade live feeds that some panels pass through
// libmpv reads each of these through libavformat's network protocols; the players' creation
// options (mpv_store.cpp) keep what such a stream may open in turn to the same network protocols.
//
// The address is trimmed of surrounding blanks first; a control character anywhere in it, a
// missing "//" after the scheme or any other scheme is refused with "unsupported stream address",
// and so is a udp, rtp or srt address whose query names an option a channel does not need or a
// value out of bounds (stream_query.h: an srt listener, a udp ring of gigabytes). The scheme of
// the answer is in lower case, as libmpv knows it.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace player {

inline constexpr const char* kUnsupportedStreamAddress = "unsupported stream address";

// The trimmed address when it may be played; the error text above otherwise.
core::Result<std::string> checked_stream_address(std::string_view address);

}  // namespace player
