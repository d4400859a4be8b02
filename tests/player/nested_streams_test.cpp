// What a stream leads a player to open beneath it, through the real command in the headless
// driver: a list naming addresses that would wait for connections or reach other services, and
// lists that never end. None may make the program listen, reach anything but the provider's http,
// or grow without bound; ordinary HLS still plays.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "clip.h"
#include "counting_service.h"
#include "driver_json.h"
#include "driver_player.h"
#include "proc_status.h"
#include "loopback.h"
#include "json/writer.h"
#include "support/driver_session.h"
#include "support/media_files.h"

namespace {

using clip::poll_until;
using testsupport::HttpResponse;

using driver_json::text_of;

// The driver's resident memory, and the most it has held since it started.
long long resident_bytes(pid_t pid) { return status_bytes(pid, "VmRSS:"); }
long long peak_resident_bytes(pid_t pid) { return status_bytes(pid, "VmHWM:"); }
// Memory allocated, touched or not.
long long virtual_bytes(pid_t pid) { return status_bytes(pid, "VmSize:"); }

// A chunked body that never ends: first, then line after line, up to 2 GB for a player that keeps
// reading (so a failing test still ends). sent counts what went out.
HttpResponse endless_body(std::atomic<long long>& sent, std::string first, std::string line, std::string type) {
  HttpResponse r;
  r.headers.push_back({"Content-Type", std::move(type)});
  r.chunked = true;
  r.stream = [&sent, first = std::move(first), line = std::move(line)](std::string& next) {
    next = sent == 0 ? first : std::string();
    while (next.size() < (64u << 10)) next += line;
    sent += static_cast<long long>(next.size());
    return sent < (2LL << 30);
  };
  return r;
}

class NestedStreams : public DriverPlayerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    serve_hls();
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
  EXPECT_TRUE(plays_continuously(2.0, 2));
  watch();
  EXPECT_FALSE(listened) << "the player listened for connections";
  EXPECT_FALSE(loopback::udp_taken(udp_port)) << "the player bound a nested udp address";
  EXPECT_EQ(other.calls(), 0) << "the player called a tcp service that is not the provider's http";
}

// A list that never ends: the stream fails, as an unavailable channel does, and the program does
// not grow with the list. An HLS media list, M3U and PLS lists, and a DASH manifest.
TEST_F(NestedStreams, AnEndlessListEndsTheStreamWithinABound) {
  std::atomic<long long> sent{0};
  const auto endless = [&](std::string first, std::string line, std::string type) {
    return endless_body(sent, std::move(first), std::move(line), std::move(type));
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
  EXPECT_TRUE(plays_continuously(2.0, 2));
}

// libmpv knows its stream readers by their lower-case names; a provider's capitals still play.
TEST_F(NestedStreams, ASchemeInCapitalsPlays) {
  std::string url = host_.server().url("/hls/index.m3u8");
  url.replace(0, 4, "HTTP");
  auto a = load(url);
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  EXPECT_TRUE(plays_continuously(2.0, 2));
}

// The lists libmpv would read by itself (a shortcut file, PLS and Reference lists written without
// numbers, an M3U list in UTF-16, a list without a header known only by its address, libmpv's own
// edit list known by its first line), each naming an address no check has seen: an srt listener,
// a tcp service, an endless HLS list read past the proxy. The player opens none of them, ends
// idle, and plays an ordinary channel after.
TEST_F(NestedStreams, ListsLibmpvWouldReadOpenNothing) {
  CountingService other;
  std::atomic<long long> sent{0};
  const std::string segment = host_.server().url("/hls/seg0.ts");
  host_.server().route("/endless-entry.m3u8", [&, segment](const testsupport::HttpRequest&) {
    return endless_body(sent, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n", "#EXTINF:2.0,\n" + segment + "\n",
                        "application/vnd.apple.mpegurl");
  });
  const auto utf16le = [](const std::string& ascii) {
    std::string out = "\xff\xfe";
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
  };
  struct Kind {
    const char* path;
    const char* type;
    std::function<std::string(const std::string&)> body;
  };
  const Kind kinds[] = {
      {"/shortcut.url", "text/plain", [](const std::string& e) { return "[InternetShortcut]\r\nURL=" + e + "\r\n"; }},
      {"/list.pls", "audio/x-scpls", [](const std::string& e) { return "[playlist]\nFile=" + e + "\n"; }},
      {"/reference", "text/plain", [](const std::string& e) { return "[Reference]\nRef=" + e + "\n"; }},
      {"/utf16", "text/plain", [&](const std::string& e) { return utf16le("#EXTM3U\n" + e + "\n"); }},
      {"/x.m3u", "text/plain", [](const std::string& e) { return e + "\n"; }},
      // libmpv's edit list, its entry written with its length so that "=" and "," stay in it.
      {"/edit", "text/plain",
       [](const std::string& e) { return "# mpv EDL v0\n%" + std::to_string(e.size()) + "%" + e + "\n"; }},
  };

  const long long before = resident_bytes(driver_->pid());
  ASSERT_GT(before, 0);
  for (const auto& kind : kinds) {
    for (int target = 0; target < 3; ++target) {
      const std::uint16_t srt_port = loopback::free_port(SOCK_DGRAM);
      const std::string entry = target == 0   ? "srt://127.0.0.1:" + std::to_string(srt_port) + "?mode=listener"
                                : target == 1 ? "tcp://127.0.0.1:" + std::to_string(other.port())
                                              : host_.server().url("/endless-entry.m3u8");
      SCOPED_TRACE(std::string(kind.path) + " naming " + entry);
      host_.server().clear_requests();
      host_.server().route(kind.path, HttpResponse::text(kind.body(entry), kind.type));
      const int calls_before = other.calls();
      long long peak = before;
      bool bound = false, called = false, read = false;
      const auto harmed = [&] {
        bound = bound || loopback::udp_taken(srt_port);
        called = called || other.calls() > calls_before;
        read = read || asked_past_proxy("/endless-entry.m3u8");
        peak = std::max(peak, resident_bytes(driver_->pid()));
        return bound || called || read || peak - before >= (96LL << 20);
      };
      auto a = load(host_.server().url(kind.path));
      ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
      ASSERT_TRUE(poll_until([&] { return harmed() || (asked_for(kind.path) && flag("idle")); })) << text_of(last_);
      harmed();
      EXPECT_FALSE(bound) << "the player bound the srt listener's port";
      EXPECT_FALSE(called) << "the player called a tcp service";
      EXPECT_FALSE(read) << "the player read an entry's list past the proxy";
      EXPECT_LT(peak - before, 96LL << 20) << "the program grew with an entry";
      EXPECT_TRUE(flag("idle")) << text_of(last_);
    }
  }
  auto a = load(host_.server().url("/hls/index.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  EXPECT_TRUE(plays_continuously(2.0, 2));
}

// A gzip body of zeros: one deflated MiB, full-flushed so that copies of it stand alone, repeated
// mib times. About a kilobyte per MiB it inflates to.
std::string gzip_of_zeros(unsigned mib) {
  const std::string zeros(1u << 20, '\0');
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string block(1u << 16, '\0'), tail(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(block.data());
  z.avail_out = static_cast<uInt>(block.size());
  deflate(&z, Z_FULL_FLUSH);
  block.resize(block.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = static_cast<uInt>(tail.size());
  deflate(&z, Z_FINISH);  // the last, empty, block
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);

  const uLong block_crc = crc32(0, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(zeros.size()));
  uLong crc = 0;
  std::string out("\x1f\x8b\x08\0\0\0\0\0\0\x03", 10);
  for (unsigned i = 0; i < mib; ++i) {
    out += block;
    crc = crc32_combine(crc, block_crc, static_cast<z_off_t>(zeros.size()));
  }
  out += tail;
  const std::uint32_t size = static_cast<std::uint32_t>(static_cast<std::uint64_t>(mib) << 20);
  for (std::uint32_t v : {static_cast<std::uint32_t>(crc), size})
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  return out;
}

// A gzip body is no stream: served as MPEG-TS, or as the first segment of an HLS list, it is not
// inflated by a reader that holds all of it (a megabyte here becomes a gigabyte of zeros).
TEST_F(NestedStreams, AnInflatingBodyStaysWithinTheMemoryBound) {
  const std::string bomb = gzip_of_zeros(1024);
  ASSERT_GT(bomb.size(), 1000u);
  host_.server().route("/bomb.ts", HttpResponse::text(bomb, "video/mp2t"));
  host_.server().route("/bomb.m3u8", HttpResponse::text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                                        "#EXTINF:2.0,\n" + host_.server().url("/bomb.ts") + "\n"
                                                        "#EXTINF:2.0,\n" + host_.server().url("/hls/seg1.ts") + "\n"
                                                        "#EXTINF:2.0,\n" + host_.server().url("/hls/seg2.ts") + "\n"
                                                        "#EXT-X-ENDLIST\n",
                                                        "application/vnd.apple.mpegurl"));
  for (const char* path : {"/bomb.ts", "/bomb.m3u8"}) {
    SCOPED_TRACE(path);
    host_.server().clear_requests();
    const long long before = resident_bytes(driver_->pid()), peak_before = peak_resident_bytes(driver_->pid());
    ASSERT_GT(before, 0);
    long long peak = before;
    auto a = load(host_.server().url(path));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until([&] { return asked_for("/bomb.ts"); }));
    // It ends, or plays what follows the body.
    ASSERT_TRUE(poll_until(
        [&] {
          peak = std::max(peak, resident_bytes(driver_->pid()));
          return peak - before >= (96LL << 20) || flag("idle") || number("position") > 0.5;
        },
        std::chrono::seconds(120)))
        << text_of(last_);
    // A growth that came and went between two looks still shows in the driver's high-water mark.
    const long long grown = std::max(peak - before, peak_resident_bytes(driver_->pid()) - peak_before);
    EXPECT_LT(grown, 96LL << 20) << "the program grew by " << (grown >> 20) << " MiB (" << ((peak - before) >> 20) << " MiB seen)";
  }
  host_.server().clear_requests();
  auto a = load(host_.server().url("/hls/index.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  // The list before may still play: once this one is asked for, it has ended.
  ASSERT_TRUE(poll_until([&] { return asked_for("/hls/index.m3u8"); }));
  EXPECT_TRUE(plays_continuously(2.0, 2));
}

// A udp address asking for a receive ring of gigabytes is refused before it reaches libmpv.
// The address that grew a paused player by a gigabyte asks for a udp ring of 1.9 GB: it plays
// with libavformat's own ring instead, which is allocated when the stream opens.
TEST_F(NestedStreams, AUdpRingOfGigabytesIsKeptToItsBound) {
  const std::uint16_t port = loopback::free_port(SOCK_DGRAM);
  const long long before = virtual_bytes(driver_->pid());
  ASSERT_GT(before, 0);
  auto a = load("udp://127.0.0.1:" + std::to_string(port) + "?fifo_size=10000000&overrun_nonfatal=1");
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return loopback::udp_taken(port); })) << "the stream was never opened";
  // The ring comes right after the socket; a ring of the asked size would show within moments.
  EXPECT_FALSE(poll_until([&] { return virtual_bytes(driver_->pid()) - before > (1LL << 30); },
                          std::chrono::seconds(2)))
      << "the player took a udp ring of the size the address asked for";
}

}  // namespace
