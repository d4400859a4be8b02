// Media for end-to-end tests: a small HLS stream made with ffmpeg, and files read back whole.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "support/http_server.h"

namespace e2e {

// A 30 s HLS stream (H.264 and AAC in 2 s segments, 640x360) as dir/index.m3u8; dir is emptied
// first. False when ffmpeg failed.
bool make_hls_stream(const std::filesystem::path& dir);

// The file's bytes, or "" when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The answer for a request of one of the stream's files in dir (by the path's last part), as an
// IPTV host sends it: no CORS headers; 404 for anything else.
testsupport::HttpResponse stream_file(const std::filesystem::path& dir, std::string_view request_path);

}  // namespace e2e
