// A 200 MB body fetched through the local proxy against the same body fetched directly from the
// same upstream, both on 127.0.0.1 and in this one run: throughput ratio, time to first byte and
// the process's memory growth while the proxy streams.
//
// The upstream is a minimal server of this program that sends one static buffer over and over
// (so the numbers measure the proxy, not the upstream): "/len" with a Content-Length, "/chunked"
// without one.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "net/url.h"
#include "proxy/server.h"

namespace {

using Clock = std::chrono::steady_clock;

// 200 MiB sent in 256 KiB pieces, which is 800 pieces per body.
constexpr std::size_t kBody = std::size_t(200) << 20;
constexpr std::size_t kPiece = 256 << 10;
constexpr int kRuns = 3;
constexpr int kFirstByteSamples = 30;

using benchproxy::page_request;
using benchproxy::send_all;

// Every path gets the same body; only a request line beginning "GET /chunked" switches the framing
// to chunked, any other path gets a Content-Length.
void serve_one(int fd) {
  static const std::string piece(kPiece, 'x');
  const std::string head = benchproxy::read_head(fd);
  const bool chunked = head.find("GET /chunked") == 0;
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n";
  answer += chunked ? "Transfer-Encoding: chunked\r\n"
                    : "Content-Length: " + std::to_string(kBody) + "\r\n";
  answer += "Connection: close\r\n\r\n";
  bool ok = send_all(fd, answer);
  char size[32];
  // The chunk-size line is the piece size in hex: 262144 bytes gives "40000\r\n".
  int size_len = std::snprintf(size, sizeof size, "%zx\r\n", kPiece);
  for (std::size_t sent = 0; ok && sent < kBody; sent += kPiece) {
    if (chunked) ok = send_all(fd, std::string_view(size, std::size_t(size_len)));
    ok = ok && send_all(fd, piece);
    if (chunked) ok = ok && send_all(fd, "\r\n");
  }
  // The terminating zero chunk is sent only when every piece went out, so a broken connection
  // never looks like a complete body.
  if (ok && chunked) send_all(fd, "0\r\n\r\n");
  ::close(fd);
}

struct Fetch {
  double seconds = 0;
  double first_byte_ms = 0;
  std::size_t body = 0;
};

// One GET over a fresh connection; with first_byte_only it stops at the first body byte.
Fetch fetch(std::uint16_t port, const std::string& target, bool first_byte_only) {
  // One buffer per thread, reused across fetches, so the timed loop does not allocate it.
  static thread_local std::vector<char> buf(kPiece);
  Fetch f;
  const auto start = Clock::now();
  int fd = benchproxy::connect_loopback(port);
  if (fd < 0) return f;
  send_all(fd, page_request(port, target));
  std::string head;
  bool in_body = false;
  for (;;) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    std::size_t got = std::size_t(n);
    // Bytes that arrive in the same recv as the end of the head already belong to the body: if
    // head is 150 bytes with the blank line ending at 120, got becomes 30.
    if (!in_body) {
      head.append(buf.data(), got);
      std::size_t end = head.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      in_body = true;
      got = head.size() - (end + 4);
      if (got == 0) continue;
    }
    // Time to first byte is stamped when the first body bytes are counted and includes connect and
    // request; with first_byte_only the loop then stops and the connection closes.
    if (f.body == 0)
      f.first_byte_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    f.body += got;
    if (first_byte_only) break;
  }
  f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  ::close(fd);
  return f;
}

double best_throughput(std::uint16_t port, const std::string& target, std::size_t expected) {
  double best = 0;
  for (int i = 0; i < kRuns; ++i) {
    Fetch f = fetch(port, target, false);
    if (f.body < expected) {
      std::fprintf(stderr, "short body: %zu of %zu bytes from %s\n", f.body, expected,
                   target.c_str());
      std::exit(1);
    }
    // Bytes over whole-request seconds; 200 MiB in 0.25 s is 838860800 B/s, printed as 800 MB/s
    // after dividing by 1 << 20.
    best = std::max(best, double(f.body) / f.seconds);
  }
  return best;
}

double median_first_byte(std::uint16_t port, const std::string& target) {
  std::vector<double> ms;
  // With 30 samples sorted, index 15 picks the upper of the two middle values.
  for (int i = 0; i < kFirstByteSamples; ++i) ms.push_back(fetch(port, target, true).first_byte_ms);
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main() {
  const auto rig = benchproxy::start_rig(serve_one);
  if (!rig) return 1;
  const std::uint16_t up_port = rig->upstream;
  auto& server = *rig->proxy;
  const std::uint16_t px = server.port();
  const std::string base = "http://127.0.0.1:" + std::to_string(up_port);
  auto via = [&](const char* path) { return "/proxy?url=" + net::percent_encode(base + path); };

  std::printf("proxy: %zu MB body on 127.0.0.1, best of %d runs\n", kBody >> 20, kRuns);
  for (const char* path : {"/len", "/chunked"}) {
    // The direct run comes first and outside the sampler, so the memory growth covers only the
    // proxied runs; it counts the whole process, client side included.
    const double direct = best_throughput(up_port, path, kBody);
    benchproxy::PeakRss rss;
    const double proxied = best_throughput(px, via(path), kBody);
    const double growth_mb = double(rss.stop()) / (1 << 20);
    std::printf(
        "proxy %-8s throughput: direct %.0f MB/s, proxy %.0f MB/s, ratio %.2f (goal >= 0.80); "
        "memory growth %.1f MB (goal < 32)\n",
        path + 1, direct / (1 << 20), proxied / (1 << 20), proxied / direct, growth_mb);
  }
  // Time to first byte is measured on /len only.
  const double ttfb_direct = median_first_byte(up_port, "/len");
  const double ttfb_proxy = median_first_byte(px, via("/len"));
  std::printf(
      "proxy time to first byte (median of %d): direct %.3f ms, proxy %.3f ms, +%.3f ms "
      "(goal <= 5 ms)\n",
      kFirstByteSamples, ttfb_direct, ttfb_proxy, ttfb_proxy - ttfb_direct);
  return 0;
}
