// Options a udp or srt channel's address may carry without harm, through the real command in the
// headless driver: the stream opens and plays as it did when libavformat read the address itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "loopback.h"
#include "support/media_files.h"

namespace {

using clip::poll_until;
using driver_json::text_of;

class ReceiverOptions : public DriverPlayerTest {
 protected:
  void SetUp() override { start_player(true); }
};

// A udp channel that names its own port as localport and a hop limit for what it would send:
// bound to the port the address names, it plays the MPEG-TS sent there.
TEST_F(ReceiverOptions, AUdpChannelWithTtlAndItsOwnPortPlays) {
  const std::filesystem::path ts = host_.dir() / "channel.ts";
  ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=30:size=160x120:rate=25", "-c:v",
                                       "mpeg2video", "-f", "mpegts", ts.string()}))
      << "ffmpeg could not make the stream";
  std::ifstream in(ts, std::ios::binary);
  const std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(stream.size(), 1316u);

  const std::uint16_t port = loopback::free_port(SOCK_DGRAM);
  const std::string p = std::to_string(port);
  auto a = load("udp://127.0.0.1:" + p + "?ttl=1&localport=" + p);
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return loopback::udp_taken(port); })) << "the stream was never opened";

  // Seven TS packets a datagram, about twice as fast as the stream plays, round and round.
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    const sockaddr_in to = loopback::address(port);
    const auto pace = std::chrono::microseconds(30'000'000 / 2 / (stream.size() / 1316 + 1));
    for (int round = 0; round < 4 && !stop; ++round)
      for (std::size_t at = 0; at < stream.size() && !stop; at += 1316) {
        const std::size_t n = std::min<std::size_t>(1316, stream.size() - at);
        ::sendto(fd, stream.data() + at, n, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        std::this_thread::sleep_for(pace);
      }
    ::close(fd);
  });
  double first = -1;
  const bool started = poll_until([&] { return (first = number("position")) >= 0; });
  const bool climbed = started && poll_until([&] { return number("position") >= first + 2.0; });
  stop = true;
  sender.join();
  ASSERT_TRUE(started) << text_of(last_);
  EXPECT_TRUE(climbed) << "from " << first << ": " << text_of(last_);
}

// An srt caller with maxbw=0 (its sending rate set by its input's): the player calls the address.
TEST_F(ReceiverOptions, AnSrtCallerWithMaxbwCallsItsAddress) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in at = loopback::address(0);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  socklen_t len = sizeof at;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
  auto a = load("srt://127.0.0.1:" + std::to_string(ntohs(at.sin_port)) + "?maxbw=0&mode=caller");
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  // Its handshake's first datagram.
  pollfd p{fd, POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 60'000), 1) << "the player never called";
  ::close(fd);
}

}  // namespace
