// Test media made with Debian's ffmpeg at run time, and served over loopback http: the players
// open network addresses only, so every clip a test plays reaches them through a local host.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/http_server.h"

namespace testsupport {

// Runs ffmpeg quietly (no input from the terminal, files overwritten) with args; true if it ended well.
bool run_ffmpeg(std::vector<std::string> args);

// Media that take ffmpeg seconds to make, made once per build tree and shared by the test
// processes that need them (every test runs in a process of its own): the folder
// <build>/test-media/<name>-<hash of recipe>, filled by make (which answers whether it succeeded).
// recipe names everything make does, so a changed recipe makes a folder of its own. The first
// process to ask makes it while the others wait on its lock file; a folder is made beside its place
// and renamed there only once whole. Empty when it could not be made.
std::filesystem::path shared_media(const std::string& name, const std::string& recipe,
                                   const std::function<bool(const std::filesystem::path&)>& make);

// The answer for one request of those below: the file of dir named by the request's path.
HttpResponse stream_file_response(const std::filesystem::path& dir, const HttpRequest& req);

// Serves the files of dir under route (a prefix ending in '*'), by the request's file name, as a
// provider does: no CORS headers, the type by extension (.m3u8, .ts, .mkv, .mp4, .m3u), byte ranges for
// players that seek; 404 for a name that is no file there.
void serve_stream_files(HttpServer& host, const std::string& route, const std::filesystem::path& dir);

}  // namespace testsupport
