// What a live HLS list's init sections cost the program, through the real command in the headless
// driver: libavformat's reader adds an init section for every EXT-X-MAP of a live list at every
// reading and keeps them all until the stream ends. A list naming a long, distinct one before each
// segment must not grow the program past the stream's list bound (the stream fails once it is
// reached, and what it held goes back when it ends); one repeating the same MAP before each segment
// costs as one MAP and plays on.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "proc_status.h"
#include "proxy/stream_lists.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

constexpr long long kMiB = 1LL << 20;
constexpr int kMediaSeconds = 150;
// Segments a list names: each reading of a list with a long MAP before each adds some 9 MB that
// the reader keeps, so the bound is reached within a quarter of a minute of one-second readings.
constexpr int kWindow = 3000;
const std::string kPad(3000, 'p');

class InitSections : public DriverPlayerTest {
 protected:
  enum class Maps { Distinct, Repeated };

  void SetUp() override {
    const fs::path dir = host_.dir() / "fm";
    fs::create_directories(dir);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                                         "testsrc=duration=" + std::to_string(kMediaSeconds) + ":size=160x120:rate=25",
                                         "-c:v", "mpeg4", "-g", "25", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                                         "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                                         "-hls_segment_filename", (dir / "seg%d.m4s").string(),
                                         (dir / "made.m3u8").string()}))
        << "ffmpeg could not make the stream";
    // A one-second segment comes out every second; eight are out when the channel is first read.
    const std::time_t start = std::time(nullptr) - 8;
    host_.server().route("/fm/*", [dir, start](const HttpRequest& req) {
      const std::string name = fs::path(req.path).filename().string();
      if (name != "live.m3u8") return testsupport::stream_file_response(dir, req);
      const long long out = std::min<long long>(kMediaSeconds, std::time(nullptr) - start);
      const std::string maps = req.param("maps");
      // Numbered so that the window's last segments are the media's; those before it name the first.
      const long long first = out - kWindow;
      std::string list = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                         std::to_string(kWindow + first) + "\n";
      list.reserve(kWindow * (kPad.size() + 80));
      // "top": one MAP for all, as packagers write it; "repeated": the same before each segment;
      // "distinct": one of its own before each.
      if (maps == "top") list += "#EXT-X-MAP:URI=\"init.mp4?pad=" + kPad + "\"\n";
      for (long long i = first; i < out; ++i) {
        if (maps != "top") list += "#EXT-X-MAP:URI=\"init.mp4?pad=" + kPad;
        if (maps == "distinct") list += "&n=" + std::to_string(i);
        if (maps != "top") list += "\"\n";
        list += "#EXTINF:1.000000,\nseg" + std::to_string(std::max<long long>(0, i)) + ".m4s\n";
      }
      return HttpResponse::text(std::move(list), "application/vnd.apple.mpegurl");
    });
  }

  // Whether the stream has ended: the player holds a stream that ended paused on its last picture
  // (nothing else pauses it here), or stands idle when it never opened.
  bool ended() { return flag("idle") || flag("paused"); }

  std::size_t readings() {
    std::size_t n = 0;
    for (const auto& r : host_.server().requests()) n += r.path == "/fm/live.m3u8";
    return n;
  }
};

// Growth from the resident memory of a driver with its player made that a stream may cause: a
// list whose init sections are kept, up to the bound, and the player's own buffers and decoders
// beside it; a list that costs one init section, its readings and the player's buffers alone.
constexpr long long kBoundLimit = static_cast<long long>(proxy::kMaxStreamListBytes) + 96 * kMiB;
constexpr long long kFlatLimit = 64 * kMiB;
// What may stay once the player is gone: the allocator's own and the driver's caches.
constexpr long long kLeftLimit = 48 * kMiB;

TEST_F(InitSections, ALiveListsMapsStayWithinTheStreamsBound) {
  struct Case {
    const char* name;
    const char* maps;
    bool plays;
    long long limit;
  };
  const Case cases[] = {
      {"a long MAP of its own before each segment: the stream fails at the bound", "distinct", false, kBoundLimit},
      {"the same long MAP before each segment costs one and plays", "repeated", true, kFlatLimit},
      {"one MAP at the top plays as before", "top", true, kFlatLimit},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.server().clear_requests();
    start_player(true);
    MemoryGrowth growth(driver_->pid());
    ASSERT_GT(growth.before(), 0);
    const auto grown = [&] { return growth.most() >= c.limit; };
    auto a = load(host_.server().url(std::string("/fm/live.m3u8?maps=") + c.maps));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    // Kept, each reading's MAPs reach the bound within some fifteen readings; one MAP a reading
    // leaves the program where it was after a dozen.
    ASSERT_TRUE(poll_until([&] { return grown() || ended() || (c.plays && readings() >= 12); }, std::chrono::seconds(120)))
        << text_of(last_);
    if (!grown()) {
      if (c.plays) {
        EXPECT_FALSE(ended()) << "the stream ended after " << readings() << " readings";
        EXPECT_TRUE(plays_continuously(1.0, 2));
      } else {
        EXPECT_TRUE(ended()) << "the stream did not fail: " << text_of(last_);
      }
    }
    std::printf("%s: %zu readings, grew by %lld MiB at most\n", c.name, readings(), growth.most() / kMiB);
    EXPECT_LT(growth.most(), c.limit) << "the program grew by " << growth.most() / kMiB << " MiB";
    // Once the player is gone, what its reader held goes back to the system.
    driver_->call("mpv_destroy", R"({"playerId":"p"})");
    poll_until([&] { return growth.now() <= kLeftLimit; }, std::chrono::seconds(5));
    std::printf("%s: %lld MiB above the start after the player ended\n", c.name, growth.now() / kMiB);
    EXPECT_LE(growth.now(), kLeftLimit);
    driver_.reset();
  }
}

}  // namespace
