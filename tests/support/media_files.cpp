/*
 * Makes test media once per build tree and serves folders of files over the loopback test server.
 * run_ffmpeg starts ffmpeg from the search path and waits for it. shared_media lets one process at
 * a time build a given recipe: it holds an exclusive flock on a per-recipe lock file, fills a
 * per-process scratch folder and renames it into place, so a waiting process only ever finds a
 * finished folder. stream_file_response answers one request from a folder, with single byte
 * ranges, and serve_stream_files ties it to a prefix route through a lambda that keeps its own
 * copy of the folder path.
 */
#include "support/media_files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <utility>

extern char** environ;

namespace testsupport {

bool run_ffmpeg(std::vector<std::string> args) {
  // argv[0] is the bare name "ffmpeg", which posix_spawnp looks up on PATH.
  args.insert(args.begin(), {"ffmpeg", "-nostdin", "-loglevel", "error", "-y"});
  std::vector<char*> argv;
  // These pointers point into the strings of args, so args must stay unchanged until the spawn has
  // returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  // True only when the spawn worked, the wait reaped that same child, and the child exited
  // normally with code 0. A child killed by a signal counts as a failure.
  return posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 && waitpid(pid, &status, 0) == pid &&
         WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::filesystem::path shared_media(const std::string& name, const std::string& recipe,
                                   const std::function<bool(const std::filesystem::path&)>& make) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // The folder sits beside the test binary's folder. For example, /b/tests/t gives /b/test-media.
  const fs::path root = exe.parent_path().parent_path() / "test-media";
  fs::create_directories(root, ec);
  if (ec) return {};
  char hash[17];
  // The recipe's std::hash is written as 16 zero-padded hex digits, so the stem reads "<name>-<16
  // hex>".
  std::snprintf(hash, sizeof hash, "%016zx", std::hash<std::string>{}(recipe));
  const std::string stem = name + "-" + hash;
  const fs::path dir = root / stem;
  const int lock = ::open((root / (stem + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return {};
  // Closing the file lets the lock go, also when this process dies while making the media.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{lock};
  // This blocks while another process holds the lock. The existence check comes after it, so only
  // the first holder makes the media and the later ones reuse it.
  if (::flock(lock, LOCK_EX) != 0) return {};
  if (fs::is_directory(dir, ec)) return dir;
  // The pid keeps each process's scratch folder apart. The remove_all clears what an earlier
  // killed run with the same pid left behind.
  const fs::path fresh = root / (stem + ".making-" + std::to_string(::getpid()));
  fs::remove_all(fresh, ec);
  if (!fs::create_directories(fresh, ec) || !make(fresh)) {
    fs::remove_all(fresh, ec);
    return {};
  }
  // The rename still runs under the lock, so a waiter sees either no folder or the whole one.
  fs::rename(fresh, dir, ec);
  if (ec) {
    fs::remove_all(fresh, ec);
    return {};
  }
  return dir;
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
  // Only the last component of the request path is used, so "/x/y/a.ts" reads dir/a.ts and nothing
  // below dir can be reached.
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
  // "bytes=100-" fills 1 field and "bytes=100-199" fills 2, while a missing header fills none. An
  // empty file skips the parse, so body.size() - 1 below is never taken on zero.
  const int fields = body.empty() ? 0 : std::sscanf(range.c_str(), "bytes=%zu-%zu", &first, &last);
  // A start at or past the end gets the whole file with 200 rather than an error.
  if (fields < 1 || first >= body.size()) {
    HttpResponse whole = HttpResponse::text(std::move(body), content_type(file));
    whole.headers.emplace_back("Accept-Ranges", "bytes");
    return whole;
  }
  // For a 1000-byte file, both "bytes=900-" and "bytes=900-5000" give last 999. That sends 100
  // bytes with "Content-Range: bytes 900-999/1000".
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
