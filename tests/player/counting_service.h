// A tcp service on 127.0.0.1 that only counts who calls, for tests of what a stream may make a
// player reach.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

#include "loopback.h"

class CountingService {
 public:
  CountingService() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0)) {
    sockaddr_in a = loopback::address(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~CountingService() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Connections taken since the start (the socket is non-blocking: takes what is waiting).
  int calls() {
    for (int i = 0; i < 64; ++i) {
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) break;
      ::close(c);
      ++calls_;
    }
    return calls_;
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
  int calls_ = 0;
};

