// Test streams for the end-to-end tests, made by ffmpeg at run time.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace e2e {

// Runs ffmpeg quietly (no input from the terminal, files overwritten) with args; true if it ended well.
bool run_ffmpeg(std::vector<std::string> args);

// An HLS stream (H.264 and AAC in 2 s segments, a test picture and a tone) as dir/index.m3u8
// with dir/seg000.ts and on; dir is emptied first. size is ffmpeg's "WxH". False if ffmpeg failed.
bool make_hls_stream(const std::filesystem::path& dir, const std::string& size = "640x360", int seconds = 30);

// Serves the files of dir under route (a prefix ending in '*'), by the request's file name, as a
// provider does: playlists and transport-stream segments, no CORS headers; 404 for anything else.
void serve_stream_files(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir);

// Serves a stream made by make_hls_stream as a live channel does: its playlist (index.m3u8) is a
// window of `window` segments without an end, which moves on in real time from the first request
// and stands still at the last segment; the segments as serve_stream_files serves them.
void serve_live_stream(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir,
                       int window = 3);

}  // namespace e2e
