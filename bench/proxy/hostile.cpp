// The local proxy against hostile providers, on 127.0.0.1, with the program's default settings:
//
//   drip:    70 playlist requests to an upstream that sends its head and then one byte every
//            0.9 s; the page closes each after 1 s. Printed: the proxy's open connections and the
//            process's threads 2 s and 10 s after the last close, and whether a good playlist is
//            answered within 10 s.
//   hostile: 16 playlists at once, each a 16 MB body of two-byte lines under a long address (its
//            rewritten text grows a hundredfold, up to the proxy's bound). Printed: the process's
//            peak resident memory above where it started, the answers' statuses, and whether a
//            good playlist is answered meanwhile.
//
// The upstream is a minimal server of this program, so the numbers measure the proxy only.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

std::size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

int thread_count() {
  int n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d))
      if (e->d_name[0] != '.') ++n;
    ::closedir(d);
  }
  return n;
}

bool send_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return false;
    p += w;
    n -= std::size_t(w);
  }
  return true;
}
bool send_all(int fd, const std::string& s) { return send_all(fd, s.data(), s.size()); }

int listen_loopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 256) != 0)
    return -1;
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The upstream: /drip.m3u8 drips, /good.m3u8 is a small playlist, anything under kLongDir is the
// 16 MB hostile playlist.
void serve_one(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, std::size_t(n));
  }
  const std::string type = "Content-Type: application/vnd.apple.mpegurl\r\n";
  if (head.starts_with("GET /drip.m3u8")) {
    bool ok = send_all(fd, "HTTP/1.1 200 OK\r\n" + type + "Connection: close\r\n\r\n");
    for (int i = 0; ok && i < kDripBytes && !g_stop; ++i) {
      std::this_thread::sleep_for(900ms);
      ok = send_all(fd, "#", 1);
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
    bool ok = send_all(fd, "HTTP/1.1 200 OK\r\n" + type + "Content-Length: " +
                               std::to_string(kHostileBody) + "\r\nConnection: close\r\n\r\n");
    for (std::size_t sent = 0; ok && sent < kHostileBody; sent += piece.size())
      ok = send_all(fd, piece);
  } else {
    send_all(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  }
  ::close(fd);
}

std::string request(std::uint16_t proxy_port, const std::string& address) {
  return "GET /proxy?url=" + net::percent_encode(address) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
         std::to_string(proxy_port) + "\r\nOrigin: morvellance://localhost\r\n\r\n";
}

// The status line of the answer to one request, "" when none came within the wait.
std::string status_of(std::uint16_t proxy_port, const std::string& address,
                      std::chrono::seconds wait, std::size_t* body_bytes = nullptr) {
  int fd = connect_loopback(proxy_port);
  if (fd < 0) return "";
  timeval tv{static_cast<time_t>(wait.count()), 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  send_all(fd, request(proxy_port, address));
  std::string all;
  std::vector<char> buf(1 << 16);
  const auto deadline = Clock::now() + wait;
  while (Clock::now() < deadline) {
    ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) break;
    all.append(buf.data(), std::size_t(n));
  }
  ::close(fd);
  const std::size_t eol = all.find("\r\n");
  if (body_bytes) {
    const std::size_t end = all.find("\r\n\r\n");
    *body_bytes = end == std::string::npos ? 0 : all.size() - end - 4;
  }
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
    std::printf("proxy-hostile drip: %d s after the pages closed: %zu connections open, %d threads "
                "more than before (the proxy's; besides %d of the bench's upstream)\n",
                s, server.connections(), thread_count() - threads_before - upstream - (good_done ? 0 : 1), upstream);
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
  const std::size_t before = rss_bytes();
  std::atomic<bool> sampling{true};
  std::atomic<std::size_t> peak{before};
  std::thread sampler([&] {
    while (sampling) {
      peak = std::max(peak.load(), rss_bytes());
      std::this_thread::sleep_for(2ms);
    }
  });
  std::mutex mu;
  std::map<std::string, int> statuses;
  const auto start = Clock::now();
  std::vector<std::thread> pages;
  for (int i = 0; i < kHostile; ++i)
    pages.emplace_back([&, i] {
      const std::string s = status_of(px, base + kLongDir + "/" + std::to_string(i) + ".m3u8", 120s);
      std::lock_guard l(mu);
      ++statuses[s.empty() ? "(no answer)" : s];
    });
  std::this_thread::sleep_for(200ms);
  std::size_t good_bytes = 0;
  const std::string good_status = status_of(px, base + "/good.m3u8", 60s, &good_bytes);
  const double good_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  for (auto& t : pages) t.join();
  const double all_seconds = std::chrono::duration<double>(Clock::now() - start).count();
  sampling = false;
  sampler.join();
  std::printf("proxy-hostile playlists: %d at once: peak resident memory +%.0f MB (above %.0f MB) "
              "in %.1f s\n",
              kHostile, double(peak.load() - before) / (1 << 20), double(before) / (1 << 20),
              all_seconds);
  for (const auto& [s, n] : statuses)
    std::printf("proxy-hostile playlists:   %2d answered \"%s\"\n", n, s.c_str());
  std::printf("proxy-hostile playlists: good playlist meanwhile: \"%s\" (%zu body bytes) after %.2f s\n",
              good_status.c_str(), good_bytes, good_seconds);
}

}  // namespace

int main() {
  std::uint16_t up_port = 0;
  int up_fd = listen_loopback(up_port);
  if (up_fd < 0) {
    std::perror("upstream listen");
    return 1;
  }
  std::thread([up_fd] {
    for (;;) {
      int fd = ::accept4(up_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++g_upstream_threads;
      std::thread([fd] {
        serve_one(fd);
        --g_upstream_threads;
      }).detach();
    }
  }).detach();
  const std::string base = "http://127.0.0.1:" + std::to_string(up_port);

  auto started = proxy::Server::start(proxy::Settings{});
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  auto& server = *started.value();

  drip(server, base);
  // The drip ends; the bench then waits (bounded) for every connection before the next part.
  g_stop = true;
  for (int i = 0; i < 600 && server.connections() > 0; ++i) std::this_thread::sleep_for(100ms);
  hostile(server, base);
  std::fflush(stdout);
  // Whatever the proxy still serves ends with the process.
  std::_Exit(0);
}
