// Test media made with Debian's ffmpeg at run time, and served over loopback http: the players
// open network addresses only, so every clip a test plays reaches them through a local host.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace testsupport {

// Runs ffmpeg quietly (no input from the terminal, files overwritten) with args; true if it ended well.
bool run_ffmpeg(std::vector<std::string> args);

// The answer for one request of those below: the file of dir named by the request's path.
HttpResponse stream_file_response(const std::filesystem::path& dir, const HttpRequest& req);

// Serves the files of dir under route (a prefix ending in '*'), by the request's file name, as a
// provider does: no CORS headers, the type by extension (.m3u8, .ts, .mkv, .mp4, .m3u), byte ranges for
// players that seek; 404 for a name that is no file there.
void serve_stream_files(HttpServer& host, const std::string& route, const std::filesystem::path& dir);

}  // namespace testsupport
