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
    port_ = loopback::listen_anywhere(fd_, 16);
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

