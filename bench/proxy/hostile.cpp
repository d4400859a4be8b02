// The local proxy against hostile providers, on 127.0.0.1, with the program's default settings:
//
//   drip:    70 playlist requests to an upstream that sends its head and then one byte every
//            0.9 s; the page closes each after 1 s. Printed: the proxy's open connections and
//            threads 2 s and 10 s after the last close, and whether a good playlist is answered
//            within 10 s.
//   hostile: 16 playlists at once, each a 16 MB body of two-byte lines under a long address (its
//            rewritten text grows a hundredfold, up to the proxy's bound). Printed: the process's
//            peak resident memory above where it started (which also counts what the allocator
//            keeps after a free), the proxy's own count of the bytes it held at once, the
//            answers' statuses, and whether a good playlist is answered meanwhile.
//
// The upstream is the benchmark's own (loopback.h), so the numbers measure the proxy only.
#include <dirent.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loopback.h"
#include "net/url.h"
#include "proxy/server.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kDripRequests = 70;
constexpr int kDripBytes = 200;  // 3 minutes of drip, longer than anything the bench waits for
constexpr int kHostile = 16;
constexpr std::size_t kHostileBody = std::size_t(16) << 20;
const std::string kLongDir = "/" + std::string(1000, 'p');

std::atomic<bool> g_stop{false};
std::atomic<int> g_upstream_threads{0};  // the bench's own upstream, counted apart from the proxy

int thread_count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

using benchproxy::connect_loopback;
using benchproxy::page_request;
using benchproxy::send_all;

// The upstream: /drip.m3u8 drips, /good.m3u8 is a small playlist, anything under kLongDir is the
// 16 MB hostile playlist.
void serve_one(int fd) {
  const std::string head = benchproxy::read_head(fd);
  const std::string type = "Content-Type: application/vnd.apple.mpegurl\r\n";
  if (head.starts_with("GET /drip.m3u8")) {
    bool ok = send_all(fd, "HTTP/1.1 200 OK\r\n" + type + "Connection: close\r\n\r\n");
    for (int i = 0; ok && i < kDripBytes && !g_stop; ++i) {
      std::this_thread::sleep_for(900ms);
      ok = send_all(fd, "#");
    }
  } else if (head.starts_with("GET /good.m3u8")) {
    const std::string body = "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nseg1.ts\n";
    send_all(fd, "HTTP/1.1 200 OK\r\n" + type + "Content-Length: " + std::to_string(body.size()) +
                     "\r\nConnection: close\r\n\r\n" + body);
  } else if (head.starts_with("GET " + kLongDir)) {
    static const std::string piece = [] {
      std::string p;
      while (p.size() < (std::size_t(256) << 10)) p += "a\n";
      return p;
    }();
    // A list by its start, so the proxy holds and rewrites it rather than passing it through.
    static const std::string mark = "#EXTM3U\n";
    bool ok = send_all(fd, "HTTP/1.1 200 OK\r\n" + type + "Content-Length: " +
                               std::to_string(mark.size() + kHostileBody) +
                               "\r\nConnection: close\r\n\r\n" + mark);
    for (std::size_t sent = 0; ok && sent < kHostileBody; sent += piece.size())
      ok = send_all(fd, piece);
  } else {
    send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  ::close(fd);
}

std::string request(std::uint16_t proxy_port, const std::string& address) {
  return page_request(proxy_port, "/proxy?url=" + net::percent_encode(address));
}

// The status line of the answer to one request, "" when none came within the wait.
std::string status_of(std::uint16_t proxy_port, const std::string& address,
                      std::chrono::seconds wait, std::size_t* body_bytes = nullptr) {
  int fd = connect_loopback(proxy_port);
  if (fd < 0) return "";
  timeval tv{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  send_all(fd, request(proxy_port, address));
  // Only the head is kept: the body is counted, so that the bench's own memory stays out of the
  // process's figure.
  std::string all;
  std::size_t body = 0;
  std::size_t end = std::string::npos;
  std::vector<char> buf(1 << 16);
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    if (end != std::string::npos) {
      body += std::size_t(n);
      continue;
    }
    all.append(buf.data(), std::size_t(n));
    end = all.find("\r\n\r\n");
    if (end != std::string::npos) {
      body = all.size() - end - 4;
      all.resize(end + 4);
    }
  }
  ::close(fd);
  const std::size_t eol = all.find("\r\n");
  if (body_bytes) *body_bytes = body;
  return eol == std::string::npos ? "" : all.substr(0, eol);
}

void drip(const proxy::Server& server, const std::string& base) {
  const std::uint16_t px = server.port();
  const int threads_before = thread_count();
  std::vector<std::thread> pages;
  for (int i = 0; i < kDripRequests; ++i)
    pages.emplace_back([&] {
      int fd = connect_loopback(px);
      if (fd < 0) return;
      send_all(fd, request(px, base + "/drip.m3u8"));
      std::this_thread::sleep_for(1s);
      ::close(fd);
    });
  for (auto& t : pages) t.join();
  const auto closed = Clock::now();
  std::string good_status;
  double good_seconds = 0;
  std::atomic<bool> good_done{false};
  std::thread good([&] {
    good_status = status_of(px, base + "/good.m3u8", 10s);
    good_seconds = std::chrono::duration<double>(Clock::now() - closed).count();
    good_done = true;
  });
  for (int s : {2, 10}) {
    std::this_thread::sleep_until(closed + std::chrono::seconds(s));
    const int upstream = g_upstream_threads.load();
    const int proxy_threads = thread_count() - threads_before - upstream - (good_done ? 0 : 1);
    std::printf("proxy-hostile drip: %d s after the pages closed: %zu connections open, %d threads "
                "more than before (the proxy's; besides %d of the bench's upstream)\n",
                s, server.connections(), proxy_threads, upstream);
    std::fflush(stdout);
  }
  good.join();
  if (good_status.empty())
    std::printf("proxy-hostile drip: good playlist NOT answered within 10 s\n");
  else
    std::printf("proxy-hostile drip: good playlist answered \"%s\" in %.2f s\n",
                good_status.c_str(), good_seconds);
}

void hostile(const proxy::Server& server, const std::string& base) {
  const std::uint16_t px = server.port();
  benchproxy::PeakRss rss;
  std::mutex mu;
  std::map<std::string, int> statuses;
  const auto start = Clock::now();
  std::vector<std::thread> pages;
  for (int i = 0; i < kHostile; ++i)
    pages.emplace_back([&, i] {
      const std::string address = base + kLongDir + "/" + std::to_string(i) + ".m3u8";
      const std::string s = status_of(px, address, 120s);
      std::lock_guard l(mu);
      ++statuses[s.empty() ? "(no answer)" : s];
    });
  std::this_thread::sleep_for(200ms);
  std::size_t good_bytes = 0;
  const std::string good_status = status_of(px, base + "/good.m3u8", 60s, &good_bytes);
  const double good_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : pages) t.join();
  const double all_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const std::size_t growth = rss.stop();
  std::printf("proxy-hostile playlists: %d at once: peak resident memory +%.0f MB (above %.0f MB) "
              "in %.1f s\n",
              kHostile, double(growth) / (1 << 20), double(rss.before()) / (1 << 20), all_seconds);
  std::printf("proxy-hostile playlists: the proxy's own count of what it held at once: peak %.0f MB "
              "(its bound %zu MB)\n",
              double(server.peak_held_bytes()) / (1 << 20), proxy::Settings{}.max_held_bytes >> 20);
  for (const auto& [s, n] : statuses)
    std::printf("proxy-hostile playlists:   %2d answered \"%s\"\n", n, s.c_str());
  std::printf(
      "proxy-hostile playlists: good playlist meanwhile: \"%s\" (%zu body bytes) after %.2f s\n",
      good_status.c_str(), good_bytes, good_seconds);
}

}  // namespace

int main() {
  const auto rig = benchproxy::start_rig([](int fd) {
    ++g_upstream_threads;
    serve_one(fd);
    --g_upstream_threads;
  });
  if (!rig) return 1;
  const std::string base = "http://127.0.0.1:" + std::to_string(rig->upstream);
  auto& server = *rig->proxy;

  drip(server, base);
  // The drip ends; the bench then waits (bounded) for every connection before the next part.
  g_stop = true;
  for (int i = 0; i < 600 && server.connections() > 0; ++i) std::this_thread::sleep_for(100ms);
  hostile(server, base);
  std::fflush(stdout);
  // Whatever the proxy still serves ends with the process.
  std::_Exit(0);
}
