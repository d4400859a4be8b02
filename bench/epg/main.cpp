// The guide benchmark, on one generated guide (plain and gzip), all in this one run:
//  1. fetch_epg end to end through the real dispatcher, from an XMLTV host on 127.0.0.1 serving
//     the gzip file, against `gzip -dc` of the same file;
//  2. the reader alone on the plain file (read in pieces, programmes handed to a sink that keeps
//     nothing) against `xmllint --stream --noout`;
//  3. the reader's peak memory on the whole file and on its first quarter, each in a child process
//     of its own: flat means the two are about the same and far below the document's size.
//
// Usage: bench_epg <guide.xml> <guide.xml.gz>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_handle.h"
#include "app/dispatcher.h"
#include "app/task_pool.h"
#include "epg/epg_cache.h"
#include "epg/xmltv.h"
#include "json/value.h"
#include "platform/headless/headless_shell.h"
#include "support/http_server.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv with stdout (and, for quiet tools, stderr) to /dev/null; seconds, or -1 on failure.
double time_command(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  auto t0 = Clock::now();
  pid_t pid;
  if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&fa);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return seconds_since(t0);
}

struct ReaderRun {
  double seconds = 0;
  std::size_t programmes = 0;
  long peak_kb = 0;
};

// Child mode: the reader over the first `limit` bytes of the file, in pieces of 256 KiB as a
// download hands them over; prints seconds and programmes.
int reader_child(const char* path, std::size_t limit) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) return 2;
  std::vector<char> buf(256 << 10);
  std::size_t count = 0, done = 0;
  epg::XmltvReader reader([&](epg::EpgProgramme&&) { ++count; });
  auto t0 = Clock::now();
  while (done < limit) {
    ssize_t n = read(fd, buf.data(), std::min(buf.size(), limit - done));
    if (n <= 0) break;
    done += std::size_t(n);
    reader.feed(std::string_view(buf.data(), std::size_t(n)));
  }
  reader.finish();
  double s = seconds_since(t0);
  // The high-water mark of this process's own memory (rusage would count what exec replaced).
  long hwm_kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) hwm_kb = std::stol(line.substr(6));
  std::printf("%.6f %zu %ld\n", s, count, hwm_kb);
  return 0;
}

// The reader in a fresh process of its own, so that its peak memory is its own.
ReaderRun reader_in_child(const std::string& path, std::size_t limit) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  std::string self = "/proc/self/exe", mode = "--reader", p = path, l = std::to_string(limit);
  char* args[] = {self.data(), mode.data(), p.data(), l.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  pid_t pid;
  if (posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, args, environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  char out[128] = {};
  (void)!read(fds[0], out, sizeof out - 1);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ReaderRun r;
  std::sscanf(out, "%lf %zu %ld", &r.seconds, &r.programmes, &r.peak_kb);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--reader") return reader_child(argv[2], std::stoull(argv[3]));
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <guide.xml> <guide.xml.gz>\n", argv[0]);
    return 2;
  }
  const std::string plain_path = argv[1], gz_path = argv[2];
  const std::size_t plain_size = std::size_t(std::ifstream(plain_path, std::ios::binary | std::ios::ate).tellg());
  const int runs = 2;

  // ---- 1. fetch_epg end to end ----
  auto gz = std::make_shared<const std::string>(read_file(gz_path));
  testsupport::HttpServer host;
  host.route("/guide.xml.gz", [gz](const testsupport::HttpRequest&) {
    testsupport::HttpResponse r;
    r.headers = {{"Content-Type", "application/gzip"}, {"Content-Length", std::to_string(gz->size())}};
    auto at = std::make_shared<std::size_t>(0);
    r.stream = [gz, at](std::string& next) {
      std::size_t n = std::min<std::size_t>(256 << 10, gz->size() - *at);
      next.assign(*gz, *at, n);
      *at += n;
      return *at < gz->size();
    };
    return r;
  });

  double fetch_best = 1e9, gunzip_best = 1e9;
  std::size_t answer_bytes = 0;
  for (int i = 0; i < runs; ++i) {
    gunzip_best = std::min(gunzip_best, time_command({"gzip", "-dc", gz_path}));
    platform::HeadlessShell shell;
    app::TaskPool pool;
    app::AppHandle app{shell, pool};
    app.manage(std::make_shared<epg::EpgCache>());
    auto promise = std::make_shared<std::promise<app::Reply>>();
    auto future = promise->get_future();
    json::Object args;
    args.emplace_back("sourceUrl", json::Value(host.url("/guide.xml.gz")));
    auto t0 = Clock::now();
    app::dispatch_command(app, app::Call{"fetch_epg", json::Value(std::move(args)), false,
                                         [promise](app::Reply r) { promise->set_value(std::move(r)); }});
    app::Reply reply = future.get();
    double s = seconds_since(t0);
    if (!reply.ok) {
      std::fprintf(stderr, "fetch_epg failed: %s\n", reply.body.c_str());
      return 1;
    }
    answer_bytes = reply.text().size();
    fetch_best = std::min(fetch_best, s);
  }

  // ---- 2. the reader alone ----
  double reader_best = 1e9, xmllint_best = 1e9;
  ReaderRun whole;
  for (int i = 0; i < runs; ++i) {
    whole = reader_in_child(plain_path, plain_size);
    reader_best = std::min(reader_best, whole.seconds);
    xmllint_best = std::min(xmllint_best, time_command({"xmllint", "--stream", "--noout", plain_path}));
  }
  // ---- 3. flat memory ----
  ReaderRun quarter = reader_in_child(plain_path, plain_size / 4);

  std::printf("guide: %.1f MB plain, %.1f MB gzip, %zu programmes\n", plain_size / 1e6, gz->size() / 1e6,
              whole.programmes);
  std::printf("fetch_epg end to end: %.2f s (answer %.1f MB); gzip -dc: %.2f s; ratio %.2f (goal <= 2)\n",
              fetch_best, answer_bytes / 1e6, gunzip_best, fetch_best / gunzip_best);
  std::printf("reader alone: %.2f s (%.0f MB/s); xmllint --stream: %.2f s; xmllint/reader %.2f (goal > 1)\n",
              reader_best, plain_size / 1e6 / reader_best, xmllint_best, xmllint_best / reader_best);
  std::printf("reader peak memory: %.1f MB on the whole document, %.1f MB on its first quarter; "
              "whole/quarter %.2f (goal: flat, under 64 MB)\n",
              whole.peak_kb / 1024.0, quarter.peak_kb / 1024.0, double(whole.peak_kb) / double(quarter.peak_kb));
  return 0;
}
