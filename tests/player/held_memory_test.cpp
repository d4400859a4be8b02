// The proxy's byte budget bounds the program's memory, not only its own accounts: during bursts
// of coded list bombs, and of long lists it reads as Latin-1 or UTF-16 and rewrites, the process's
// resident memory (VmRSS) stays within what the budget allows, and once they are over it falls
// back near where it started (freed bodies, decoder windows and rewritten texts go back to the
// system). The real program's backend in the command driver, its proxy asked by many
// pages at once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "clip.h"
#include "json/value.h"
#include "net/url.h"
#include "proc_status.h"
#include "proxy/raw_client.h"
#include "support/coded.h"
#include "support/driver_session.h"
#include "support/http_server.h"

namespace {

constexpr std::size_t kMiB = std::size_t(1) << 20;
// The program's budget for held bodies and decoders (proxy::Settings::max_held_bytes).
constexpr std::size_t kBudget = 256 * kMiB;

std::size_t resident_bytes(pid_t pid) { return static_cast<std::size_t>(status_bytes(pid, "VmRSS:")); }

// The most resident memory the process had while it was watched.
class PeakWatch {
 public:
  explicit PeakWatch(pid_t pid) : pid_(pid), thread_([this] {
    while (!stop_) {
      peak_ = std::max<std::size_t>(peak_, resident_bytes(pid_));
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }) {}
  ~PeakWatch() { stop(); }
  std::size_t stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  pid_t pid_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> peak_{0};
  std::thread thread_;
};

TEST(HeldMemory, FollowsTheBudgetThroughBurstsOfCodedBombsAndReturnsAfter) {
  clip::TempDir home;
  testsupport::DriverSession driver({"XDG_DATA_HOME=" + (home.path() / "data").string(), "HOME=" + home.path().string()});
  ASSERT_TRUE(driver.running());
  // The proxy's port is published once it listens.
  json::Value port_answer;
  const json::Value* port = nullptr;
  for (int i = 0; i < 400 && !(port && port->is_number()); ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    port_answer = driver.call("get_proxy_port", "{}");
    port = port_answer.is_object() ? port_answer.find("ok") : nullptr;
  }
  ASSERT_TRUE(port && port->is_number());
  const auto proxy_port = static_cast<std::uint16_t>(port->as_number());

  // Lists far past the list bound (16 MiB) from some tens of kilobytes each; brotli with a 16 MiB
  // window, which its decoder fills.
  const std::string bomb = "#EXTM3U\n" + std::string(44 * kMiB, '#');
  testsupport::HttpServer up;
  const auto coded = [](std::string body, const char* coding) {
    testsupport::HttpResponse r;
    r.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}, {"Content-Encoding", coding}};
    r.body = std::move(body);
    return r;
  };
  up.route("/gzip/*", coded(testsupport::gzip_coded(bomb), "gzip"));
  up.route("/br/*", coded(testsupport::brotli_coded(bomb, 5, 24), "br"));
  // Lists within the list bound, held whole, read into UTF-8 and rewritten: 8 MiB of Latin-1, and
  // of UTF-16.
  std::string latin1 = "#EXTM3U\n";
  while (latin1.size() < 8 * kMiB) latin1 += "#EXTINF:2,Caf\xE9\nhttp://cdn.example/a/seg.ts\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string_view(latin1).substr(0, 4 * kMiB)) utf16 += {c, '\0'};
  up.route("/latin1/*", coded(testsupport::gzip_coded(latin1), "gzip"));
  up.route("/utf16/*", coded(testsupport::gzip_coded(utf16), "gzip"));
  up.route("/small.m3u8", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:2,\nseg0.ts\n", "application/vnd.apple.mpegurl"));

  const auto ask = [&](const std::string& path) {
    const std::string req = "GET /proxy?url=" + net::percent_encode(up.url(path)) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                            std::to_string(proxy_port) + "\r\nOrigin: morvellance://localhost\r\n\r\n";
    // A busy machine may take its time over a wave: a page waits longer than a player would.
    proxytest::Conn c(proxy_port);
    timeval wait{120, 0};
    ::setsockopt(c.fd(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    if (!c.ok() || !c.send(req)) return proxytest::Answer{};
    return proxytest::parse_answer(c.read_all());
  };
  // The proxy has served a list once: its threads and client are made.
  ASSERT_EQ(ask("/small.m3u8").status_line, "HTTP/1.1 200 OK");
  const std::size_t start = resident_bytes(driver.pid());
  ASSERT_GT(start, 0u);

  struct Wave {
    const char* coding;
    std::size_t pages;
  };
  const Wave waves[] = {{"gzip", 64}, {"br", 48},    {"latin1", 48}, {"gzip", 64},
                        {"br", 48},   {"utf16", 48}, {"gzip", 64},   {"br", 48}};
  const std::string busy = "HTTP/1.1 503 Service Unavailable", over = "HTTP/1.1 502 Bad Gateway",
                    ok = "HTTP/1.1 200 OK";
  PeakWatch watch(driver.pid());
  for (std::size_t w = 0; w < std::size(waves); ++w) {
    SCOPED_TRACE("wave " + std::to_string(w));
    std::vector<proxytest::Answer> answers(waves[w].pages);
    std::vector<std::thread> pages;
    for (std::size_t i = 0; i < answers.size(); ++i)
      pages.emplace_back([&, i] {
        answers[i] = ask(std::string("/") + waves[w].coding + "/" + std::to_string(w) + "-" + std::to_string(i) + ".m3u8");
      });
    for (auto& t : pages) t.join();
    const std::string_view kind = waves[w].coding;
    for (const auto& a : answers) {
      if (kind == "gzip" || kind == "br") {
        EXPECT_TRUE(a.status_line == busy || a.status_line == over) << a.status_line << " " << a.body;
        if (a.status_line == over) {
          EXPECT_EQ(a.body, "proxy error: playlist larger than 16777216 bytes");
        }
        continue;
      }
      EXPECT_TRUE(a.status_line == busy || a.status_line == ok) << a.status_line << " " << a.body.substr(0, 200);
      // Read whole and rewritten: its addresses lead to the proxy.
      if (a.status_line == ok) {
        EXPECT_TRUE(a.body.starts_with("#EXTM3U\n#EXTINF:2,Caf\xEF\xBF\xBD\nhttp://127.0.0.1:") ||
                    a.body.starts_with("#EXTM3U\n#EXTINF:2,Caf\xC3\xA9\nhttp://127.0.0.1:"))
            << a.body.substr(0, 200);
      }
    }
  }
  const std::size_t peak = watch.stop();
  // Once the bursts are over, what they took goes back (a connection's thread ends a moment after
  // its answer).
  std::size_t after = resident_bytes(driver.pid());
  for (int i = 0; i < 200 && after > start + 48 * kMiB; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    after = resident_bytes(driver.pid());
  }
  std::printf("resident at start %zu MiB, peak %zu MiB, after %zu MiB\n", start / kMiB, peak / kMiB, after / kMiB);
  // The budget, and what is not counted in it: each connection's stack and transfer buffers.
  EXPECT_LE(peak, start + kBudget + 64 * kMiB);
  EXPECT_LE(after, start + 48 * kMiB);
}

}  // namespace
