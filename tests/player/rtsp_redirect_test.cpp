// An RTSP server that redirects every DESCRIBE to itself: real libmpv follows a bounded number
// of redirects, then the player ends idle, as after any stream that failed to open.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <string>
#include <thread>

#include "clip.h"
#include "fake_mpv.h"
#include "loopback.h"
#include "player/controls.h"
#include "player/load_guard.h"
#include "player/mpv_store.h"

namespace {

// Answers OPTIONS, and every other request with a 302 to its own address; counts connections.
class RedirectingRtspServer {
 public:
  RedirectingRtspServer() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    port_ = loopback::listen_anywhere(fd_, 64);
    thread_ = std::thread([this] { serve(); });
  }
  ~RedirectingRtspServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "rtsp://127.0.0.1:" + std::to_string(port_) + "/live"; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++connections_;
      answer(c);
      ::close(c);
    }
  }
  // One connection: requests until the client closes or goes quiet.
  void answer(int c) {
    std::string buf;
    char chunk[4096];
    for (int round = 0; round < 16 && !stop_; ++round) {
      pollfd p{c, POLLIN, 0};
      if (::poll(&p, 1, 2000) <= 0) return;
      const ssize_t n = ::recv(c, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      for (std::size_t end; (end = buf.find("\r\n\r\n")) != std::string::npos;) {
        const std::string req = buf.substr(0, end);
        buf.erase(0, end + 4);
        std::string cseq = "1";
        if (auto at = req.find("CSeq:"); at != std::string::npos)
          cseq = req.substr(at + 5, req.find("\r\n", at) - at - 5);
        const std::string reply =
            req.rfind("OPTIONS", 0) == 0
                ? "RTSP/1.0 200 OK\r\nCSeq:" + cseq + "\r\nPublic: DESCRIBE, SETUP, PLAY\r\n\r\n"
                : "RTSP/1.0 302 Moved\r\nCSeq:" + cseq + "\r\nLocation: " + url() + "\r\n\r\n";
        if (::send(c, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) return;
      }
    }
  }

  int fd_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

TEST(PlayerRtspRedirects, ARedirectLoopIsFollowedABoundedNumberOfTimes) {
  std::setlocale(LC_NUMERIC, "C");
  RedirectingRtspServer server;
  player::MpvStore store;
  fake::FakeShell shell{true};
  ASSERT_TRUE(player::create_player(store, shell, {"p", {0, 0, 640, 360}, true}));
  ASSERT_TRUE(player::load_url(store, "p", server.url()));
  // The first call comes before the player can have given up.
  ASSERT_TRUE(clip::poll_until([&] { return server.connections() > 0; }));
  ASSERT_TRUE(clip::poll_until([&] {
    return server.connections() > 16 * player::kMaxRtspRedirects || player::get_properties(store, "p").idle;
  }));
  const int at_end = server.connections();
  // The log reaches the guard, and its stop libavformat, some calls after the bound (on a busy
  // machine a few dozen at fifty a second); without the bound the calls never end.
  EXPECT_LE(at_end, 4 * player::kMaxRtspRedirects);
  EXPECT_TRUE(player::get_properties(store, "p").idle);
  // A new load is watched afresh, and the player is still usable.
  ASSERT_TRUE(player::load_url(store, "p", server.url()));
  ASSERT_TRUE(clip::poll_until([&] { return server.connections() > at_end; }));
  ASSERT_TRUE(player::destroy_player(store, shell, "p"));
  EXPECT_LE(server.connections(), 8 * player::kMaxRtspRedirects);
}

}  // namespace
