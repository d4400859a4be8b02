// What a stream leads a player to open beneath it, through the real command in the headless
// driver: a list naming addresses that would wait for connections or reach other services, and
// lists that never end. None may make the program listen, reach anything but the provider's http,
// or grow without bound; ordinary HLS still plays.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clip.h"
#include "counting_service.h"
#include "driver_json.h"
#include "driver_player.h"
#include "loopback.h"
#include "json/writer.h"
#include "support/driver_session.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using testsupport::HttpResponse;

using driver_json::text_of;

// The driver's resident memory in bytes (0 when it cannot be read).
long long resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

class NestedStreams : public DriverPlayerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    const fs::path hls = host_.dir() / "hls";
    fs::create_directories(hls);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v",
                                         "mpeg2video", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                         "-hls_segment_filename", (hls / "seg%d.ts").string(),
                                         (hls / "index.m3u8").string()}))
        << "ffmpeg could not make the stream";
    testsupport::serve_stream_files(host_.server(), "/hls/*", hls);
    start_player(true);
  }
};

TEST_F(NestedStreams, NestedAddressesNeitherListenNorReachOtherServices) {
  CountingService other;
  const std::uint16_t tcp_port = loopback::free_port(SOCK_STREAM), tls_port = loopback::free_port(SOCK_STREAM),
                      rtmp_port = loopback::free_port(SOCK_STREAM), udp_port = loopback::free_port(SOCK_DGRAM);
  const std::string p = "127.0.0.1:";
  // Each bad address as a variant and as a rendition, the good variant last: once its list is
  // asked for, every one before it was met.
  const std::vector<std::string> bad = {
      "tcp://" + p + std::to_string(tcp_port) + "?listen=1",
      "tls://" + p + std::to_string(tls_port) + "?listen=1",
      "rtmp://" + p + std::to_string(rtmp_port) + "/app/x",
      "udp://" + p + std::to_string(udp_port),
      "tcp://" + p + std::to_string(other.port()),
  };
  std::string master = "#EXTM3U\n";
  for (std::size_t i = 0; i < bad.size(); ++i)
    master += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a" + std::to_string(i) + "\",NAME=\"x\",URI=\"" + bad[i] + "\"\n";
  for (const auto& b : bad) master += "#EXT-X-STREAM-INF:BANDWIDTH=100000\n" + b + "\n";
  master += "#EXT-X-STREAM-INF:BANDWIDTH=90000\n" + host_.server().url("/hls/index.m3u8") + "\n";
  host_.server().route("/master.m3u8", HttpResponse::text(master, "application/vnd.apple.mpegurl"));

  bool listened = false;
  const auto watch = [&] {
    listened = listened || loopback::listening(tcp_port) || loopback::listening(tls_port) || loopback::listening(rtmp_port);
    return !listened;
  };
  auto a = load(host_.server().url("/master.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return !watch() || asked_for("/hls/index.m3u8"); })) << "the good variant was never asked for";
  ASSERT_TRUE(poll_until([&] { return !watch() || number("position") > 0.5; })) << text_of(last_);
  EXPECT_FALSE(listened) << "the player listened for connections";
  EXPECT_FALSE(loopback::udp_taken(udp_port)) << "the player bound a nested udp address";
  EXPECT_EQ(other.calls(), 0) << "the player called a tcp service that is not the provider's http";
}

// A list that never ends: the stream fails, as an unavailable channel does, and the program does
// not grow with the list. An HLS media list, the M3U and PLS lists that libmpv reads itself, and a
// DASH manifest.
TEST_F(NestedStreams, AnEndlessListEndsTheStreamWithinABound) {
  std::atomic<long long> sent{0};
  const auto endless = [&](std::string first, std::string line, std::string type) {
    HttpResponse r;
    r.headers.push_back({"Content-Type", type});
    r.chunked = true;
    // Up to 2 GB for a player that keeps reading; a failing test still ends.
    r.stream = [&sent, first = std::move(first), line = std::move(line)](std::string& next) {
      next = sent == 0 ? first : std::string();
      while (next.size() < (64u << 10)) next += line;
      sent += static_cast<long long>(next.size());
      return sent < (2LL << 30);
    };
    return r;
  };
  const std::string segment = host_.server().url("/hls/seg0.ts");
  host_.server().route("/endless.m3u8", [&, segment](const testsupport::HttpRequest&) {
    return endless("#EXTM3U\n#EXT-X-TARGETDURATION:2\n", "#EXTINF:2.0,\n" + segment + "\n",
                   "application/vnd.apple.mpegurl");
  });
  host_.server().route("/endless.txt", [&, segment](const testsupport::HttpRequest&) {
    return endless("#EXTM3U\n", "#EXTINF:-1,x\n" + segment + "\n", "text/plain");
  });
  host_.server().route("/endless.pls", [&, segment](const testsupport::HttpRequest&) {
    return endless("[playlist]\n", "File1=" + segment + "\n", "audio/x-scpls");
  });
  host_.server().route("/endless.mpd", [&](const testsupport::HttpRequest&) {
    return endless("<MPD profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"static\"><Period>",
                   "<AdaptationSet/>", "application/dash+xml");
  });

  const long long before = resident_bytes(driver_->pid());
  ASSERT_GT(before, 0);
  for (const char* path : {"/endless.m3u8", "/endless.txt", "/endless.pls", "/endless.mpd"}) {
    SCOPED_TRACE(path);
    sent = 0;
    long long peak = before;
    auto a = load(host_.server().url(path));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until([&] { return asked_for(path); }));
    ASSERT_TRUE(poll_until(
        [&] {
          peak = std::max(peak, resident_bytes(driver_->pid()));
          return flag("idle");
        },
        std::chrono::seconds(120)))
        << "the stream never ended; " << sent.load() << " bytes sent, " << (peak - before) << " bytes grown";
    EXPECT_LT(peak - before, 96LL << 20) << "the program grew with the list";
  }
  // The player is still usable: ordinary HLS plays.
  auto a = load(host_.server().url("/hls/index.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return number("position") > 0.5; })) << text_of(last_);
}

// libmpv knows its stream readers by their lower-case names; a provider's capitals still play.
TEST_F(NestedStreams, ASchemeInCapitalsPlays) {
  std::string url = host_.server().url("/hls/index.m3u8");
  url.replace(0, 4, "HTTP");
  auto a = load(url);
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return number("position") > 0.5; })) << text_of(last_);
}

}  // namespace
