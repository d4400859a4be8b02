// Test streams for the end-to-end tests, made by ffmpeg at run time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/http_server.h"
#include "support/media_files.h"

namespace e2e {

using testsupport::run_ffmpeg;
using testsupport::serve_stream_files;

// An HLS stream (H.264 and AAC in 2 s segments, a test picture and a tone) as dir/index.m3u8
// with dir/seg000.ts and on; dir is emptied first. size is ffmpeg's "WxH". False if ffmpeg failed.
bool make_hls_stream(const std::filesystem::path& dir, const std::string& size = "640x360", int seconds = 30);

// The address of a media file on a loopback host that lives for the whole run, as a provider
// serves a film: the players open network addresses only.
std::string served_file(const std::filesystem::path& file);

// A still picture of one colour (ffmpeg's colour name, "WxH") for seconds, one frame a second, as
// dir/name (an MPEG-TS file), to be served with serve_stream_files. False if ffmpeg failed.
bool make_still_clip(const std::filesystem::path& dir, const std::string& name, const std::string& colour,
                     const std::string& size, int seconds);

// Serves a stream made by make_hls_stream as a live channel does: its playlist (index.m3u8) is a
// window of `window` segments without an end, which moves on in real time from the first request
// and stands still at the last segment; the segments as serve_stream_files serves them.
void serve_live_stream(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir,
                       int window = 3);

}  // namespace e2e
