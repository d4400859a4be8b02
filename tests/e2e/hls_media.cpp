#include "e2e/hls_media.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

extern char** environ;

namespace e2e {

bool run_ffmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool make_hls_stream(const std::filesystem::path& dir, const std::string& size, int seconds) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return run_ffmpeg({
      "-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=25",
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", std::to_string(seconds),
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50",
      "-c:a", "aac", "-b:a", "64k", "-ac", "2",
      "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
      "-hls_segment_filename", (dir / "seg%03d.ts").string(), (dir / "index.m3u8").string()});
}

void serve_stream_files(testsupport::HttpServer& host, const std::string& route, const std::filesystem::path& dir) {
  host.route(route, [dir](const testsupport::HttpRequest& req) {
    const std::filesystem::path file = dir / std::filesystem::path(req.path).filename();
    if (!std::filesystem::is_regular_file(file)) return testsupport::HttpResponse{404, "Not Found", {}, ""};
    std::ifstream in(file, std::ios::binary);
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const bool playlist = file.extension() == ".m3u8";
    return testsupport::HttpResponse::text(std::move(body), playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
  });
}

}  // namespace e2e
