/*
 * Makes a test HLS stream by running ffmpeg as a child process and waiting for it to end, and
 * serves that stream's files over the test HTTP server, each read whole and found by the last part
 * of the requested path.
 */
#include "e2e/media.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <vector>

// posix_spawnp looks ffmpeg up on PATH, and the child gets this process's environment.
extern char** environ;

namespace e2e {

bool make_hls_stream(const std::filesystem::path& dir) {
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::vector<std::string> argv = {
      "ffmpeg", "-nostdin", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25",
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "30",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-g", "50",
      "-c:a", "aac", "-b:a", "64k", "-ac", "2",
      "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
      "-hls_segment_filename", (dir / "seg%03d.ts").string(), (dir / "index.m3u8").string()};
  // posix_spawnp wants mutable, null-terminated char* arguments; these point into argv, which must
  // outlive the call.
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  // True only when the spawn worked, the wait got this child back and ffmpeg exited with status 0;
  // an end by a signal counts as failure.
  return posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

testsupport::HttpResponse stream_file(const std::filesystem::path& dir, std::string_view request_path) {
  // Only the file name is kept, so /live/North/index.m3u8 and /live/West/index.m3u8 both map to
  // dir/index.m3u8, and no directory part of the request reaches dir.
  const std::filesystem::path file = dir / std::filesystem::path(request_path).filename();
  if (!std::filesystem::is_regular_file(file)) {
    testsupport::HttpResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    return missing;
  }
  const bool playlist = file.extension() == ".m3u8";
  return testsupport::HttpResponse::text(read_file(file), playlist ? "application/vnd.apple.mpegurl" : "video/mp2t");
}

}  // namespace e2e
