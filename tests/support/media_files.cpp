#include "support/media_files.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

extern char** environ;

namespace testsupport {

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

namespace {

std::string content_type(const std::filesystem::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".m3u8") return "application/vnd.apple.mpegurl";
  if (ext == ".ts") return "video/mp2t";
  if (ext == ".mkv") return "video/x-matroska";
  if (ext == ".mp4") return "video/mp4";
  if (ext == ".m3u") return "audio/x-mpegurl";
  return "application/octet-stream";
}

}  // namespace

HttpResponse stream_file_response(const std::filesystem::path& dir, const HttpRequest& req) {
  const std::filesystem::path file = dir / std::filesystem::path(req.path).filename();
  if (!std::filesystem::is_regular_file(file)) {
    HttpResponse missing;
    missing.status = 404;
    missing.reason = "Not Found";
    return missing;
  }
  std::ifstream in(file, std::ios::binary);
  std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // "Range: bytes=N-" (and "N-M") as players send it to seek; anything else gets the whole file.
  const std::string range = req.header("range");
  std::size_t first = 0, last = 0;
  const int fields = body.empty() ? 0 : std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last);
  if (fields < 1 || first >= body.size()) {
    HttpResponse whole = HttpResponse::text(std::move(body), content_type(file));
    whole.headers.emplace_back("Accept-Ranges", "bytes");
    return whole;
  }
  if (fields < 2 || last >= body.size()) last = body.size() - 1;
  const std::size_t total = body.size();
  HttpResponse part = HttpResponse::text(body.substr(first, last - first + 1), content_type(file));
  part.status = 206;
  part.reason = "Partial Content";
  part.headers.emplace_back("Accept-Ranges", "bytes");
  part.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                 std::to_string(total));
  return part;
}

void serve_stream_files(HttpServer& host, const std::string& route, const std::filesystem::path& dir) {
  host.route(route, [dir](const HttpRequest& req) { return stream_file_response(dir, req); });
}

}  // namespace testsupport
