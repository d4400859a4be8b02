// What the proxy benchmarks share: a minimal upstream server of the benchmark's own on 127.0.0.1
// (so the numbers measure the proxy, not the upstream), plain sockets to reach it and the proxy,
// and the process's resident memory.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "proxy/server.h"

namespace benchproxy {

inline std::size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

// The process's peak resident memory above where it stood when made, sampled every 2 ms.
class PeakRss {
 public:
  PeakRss() : before_(rss_bytes()), peak_(before_), sampler_([this] { sample(); }) {}
  ~PeakRss() { stop(); }
  PeakRss(const PeakRss&) = delete;
  PeakRss& operator=(const PeakRss&) = delete;

  std::size_t before() const { return before_; }
  // Stops sampling; the growth in bytes.
  std::size_t stop() {
    if (!done_.exchange(true)) sampler_.join();
    return peak_.load() - before_;
  }

 private:
  void sample() {
    while (!done_) {
      peak_ = std::max(peak_.load(), rss_bytes());
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  const std::size_t before_;
  std::atomic<std::size_t> peak_;
  std::atomic<bool> done_{false};
  std::thread sampler_;
};

inline bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t w = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (w <= 0) return false;
    data.remove_prefix(std::size_t(w));
  }
  return true;
}

inline sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

// The head of the request the upstream is sent (up to 64 KiB).
inline std::string read_head(int fd) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    head.append(buf, std::size_t(n));
  }
  return head;
}

// A connected socket, or -1.
inline int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in a = loopback(port);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Listens on 127.0.0.1 and runs serve(fd) for every connection on a thread of its own (serve
// closes fd). Returns the port, or 0 when nothing could listen. Runs until the process ends.
template <class Serve>
std::uint16_t start_upstream(Serve serve) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = loopback(0);
  socklen_t len = sizeof a;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::listen(fd, 256) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    return 0;
  std::thread([fd, serve] {
    for (;;) {
      int conn = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (conn >= 0) std::thread(serve, conn).detach();
    }
  }).detach();
  return ntohs(a.sin_port);
}

// An upstream (start_upstream) and a proxy with the program's default settings beside it.
struct Rig {
  std::uint16_t upstream = 0;
  std::unique_ptr<proxy::Server> proxy;
};

// A proxy with the default settings, or nothing (the reason printed).
inline std::unique_ptr<proxy::Server> default_proxy() {
  auto started = proxy::Server::start(proxy::Settings{});
  if (started) return std::move(started.value());
  std::fprintf(stderr, "%s\n", started.error().c_str());
  return nullptr;
}

// Nothing when either cannot start (the reason printed).
template <class Serve>
std::optional<Rig> start_rig(Serve serve) {
  Rig rig;
  rig.upstream = start_upstream(serve);
  if (rig.upstream == 0) {
    std::perror("upstream listen");
    return std::nullopt;
  }
  rig.proxy = default_proxy();
  if (!rig.proxy) return std::nullopt;
  return rig;
}

// A GET of target (through the proxy: "/proxy?url=..."), with the Host and Origin the page sends.
inline std::string page_request(std::uint16_t port, const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nOrigin: morvellance://localhost\r\n\r\n";
}

}  // namespace benchproxy
