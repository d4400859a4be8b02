// What one stream's HLS lists cost the program, through the real command in the headless driver:
// libavformat's reader reads every variant and rendition list a master names when the stream
// opens and keeps all their segments. Masters naming many, long or repeated lists must not grow
// the program (they fail, or play with the lists that fit); masters as providers write them play.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "proc_status.h"

namespace {

using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpResponse;

const std::string kMpegurl = "application/vnd.apple.mpegurl";

// A media list of `segments` segments named as given (the i-th by segment(i)).
template <typename Name>
std::string media_list(int segments, Name segment) {
  std::string list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n";
  for (int i = 0; i < segments; ++i) list += "#EXTINF:2.0,\n" + segment(i) + "\n";
  return list + "#EXT-X-ENDLIST\n";
}

class LongLists : public DriverPlayerTest {
 protected:
  void SetUp() override { serve_hls(); }

  // The film's three segments over and over, named relative to /r/.
  static std::string film_list(int segments) {
    return media_list(segments, [](int i) { return "../hls/seg" + std::to_string(i % 3) + ".ts"; });
  }
  // A list of segments named "a.ts" (libavformat keeps no segment without an extension it
  // knows), 13.6 MB for 850,000 of them: within the proxy's bounds for a list and its rewritten
  // text.
  static std::string long_list(int segments) {
    return media_list(segments, [](int) { return std::string("a.ts"); });
  }
  std::string at(const std::string& path) { return host_.server().url(path); }
};

// Growth, measured from the resident memory of a fresh driver, that no master may cause.
constexpr long long kLimit = 320LL << 20;

TEST_F(LongLists, AMastersListsCostABoundedPart) {
  enum class Ends { Fails, Plays };
  struct Case {
    const char* name;
    std::string master;
    Ends ends;
  };
  // Real masters: three dozen variants and renditions of a thousand segments each; six long lists.
  host_.server().route("/r/thousand.m3u8", HttpResponse::text(film_list(1000), kMpegurl));
  host_.server().route("/r/long.m3u8", HttpResponse::text(film_list(40'000), kMpegurl));
  std::string dozens = "#EXTM3U\n";
  for (int i = 0; i < 12; ++i)
    dozens += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"r" + std::to_string(i) + "\",URI=\"" +
              at("/r/thousand.m3u8?r=" + std::to_string(i)) + "\"\n";
  for (int i = 0; i < 24; ++i)
    dozens += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(100'000 + i) + ",AUDIO=\"a\"\n" +
              at("/r/thousand.m3u8?v=" + std::to_string(i)) + "\n";
  std::string six_long = "#EXTM3U\n";
  for (int i = 0; i < 6; ++i)
    six_long += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(100'000 + i) + "\n" + at("/r/long.m3u8?v=" + std::to_string(i)) + "\n";

  // Hostile ones: long lists as variants or as renditions, one list named over and over, and
  // twelve thousand lists.
  host_.server().route("/x/long.m3u8", HttpResponse::text(long_list(850'000), kMpegurl));
  host_.server().route("/r/thousands.m3u8", HttpResponse::text(film_list(2000), kMpegurl));
  host_.server().route("/r/medium.m3u8", HttpResponse::text(film_list(100'000), kMpegurl));
  std::string long_variants = "#EXTM3U\n";
  for (int i = 0; i < 8; ++i)
    long_variants += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(100'000 + i) + "\n" + at("/x/long.m3u8?v=" + std::to_string(i)) + "\n";
  std::string long_renditions = "#EXTM3U\n";
  for (int i = 0; i < 4; ++i)
    long_renditions += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"r" + std::to_string(i) + "\",URI=\"" +
                       at("/x/long.m3u8?r=" + std::to_string(i)) + "\"\n";
  long_renditions += "#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"a\"\n" + at("/hls/index.m3u8") + "\n";
  std::string repeated = "#EXTM3U\n";
  for (int i = 0; i < 32; ++i)
    repeated += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(100'000 + i) + "\n" + at("/r/medium.m3u8") + "\n";
  std::string many = "#EXTM3U\n";
  for (int i = 0; i < 12'000; ++i)
    many += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(100'000 + i) + "\n/r/thousands.m3u8?v=" + std::to_string(i) + "\n";

  const Case cases[] = {
      {"three dozen variants and renditions", dozens, Ends::Plays},
      {"six lists of forty thousand segments", six_long, Ends::Plays},
      {"eight variants of 850,000 segments", long_variants, Ends::Fails},
      {"four renditions of 850,000 segments", long_renditions, Ends::Plays},
      {"one list of 100,000 segments named 32 times", repeated, Ends::Plays},
      {"twelve thousand variants", many, Ends::Fails},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.server().route("/master.m3u8", HttpResponse::text(c.master, kMpegurl));
    host_.server().clear_requests();
    start_player(false);
    MemoryGrowth growth(driver_->pid(), true);
    ASSERT_GT(growth.before(), 0);
    const auto grown = [&] { return growth.most() >= kLimit; };
    auto a = load(at("/master.m3u8"));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until(
        [&] {
          return grown() || (asked_for("/master.m3u8") && (flag("idle") || number("position") > 0.5));
        },
        std::chrono::seconds(120)))
        << text_of(last_);
    if (!grown()) {
      if (c.ends == Ends::Plays) {
        EXPECT_TRUE(plays_continuously(2.0, 2));
      } else {
        EXPECT_TRUE(flag("idle")) << "the stream did not fail: " << text_of(last_);
      }
    }
    EXPECT_LT(growth.most(), kLimit) << "the program grew by " << growth.most() / (1 << 20) << " MiB";
    driver_.reset();
  }
}

}  // namespace
