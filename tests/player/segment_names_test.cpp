// HLS whose segments are named as providers name them, played by the real player in the headless
// driver through the proxy: with no extension, as a script with a query, disguised as an image or
// a page (restreamed channels), TS named as AAC; on demand and live, loaded by the page or as the
// entry of a channel list (through the players' load hook). The formats libavformat may read and
// the proxy it must ask bound what a segment can be, whatever its name: each stream plays as one,
// across its segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

// One-second segments: a stream that plays segment by segment restarts every second.
constexpr double kSegment = 1.0;
constexpr int kSegments = 40;
// A live list names this many segments, the newest first out three seconds before the load.
constexpr int kWindow = 5;

struct Naming {
  const char* what;
  const char* pattern;  // the segment's address relative to its list, from its number
  const char* type;     // the Content-Type its server sends
};

std::string segment_name(const char* pattern, int n) {
  char name[64];
  std::snprintf(name, sizeof name, pattern, n);
  return name;
}

// The list of segments first..last; live lists have no end.
std::string media_list(const char* pattern, int first, int last, bool live) {
  std::string list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                     std::to_string(first) + "\n";
  if (!live) list += "#EXT-X-PLAYLIST-TYPE:VOD\n";
  for (int i = first; i <= last; ++i) list += "#EXTINF:1.000000,\n" + segment_name(pattern, i) + "\n";
  return live ? list : list + "#EXT-X-ENDLIST\n";
}

class SegmentNames : public DriverPlayerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    segments_ = host_.dir() / "ts";
    fs::create_directories(segments_);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                                         "testsrc=duration=" + std::to_string(kSegments) + ":size=160x120:rate=25",
                                         "-c:v", "mpeg2video", "-g", "25", "-f", "hls", "-hls_time", "1",
                                         "-hls_playlist_type", "vod", "-hls_segment_filename",
                                         (segments_ / "seg%d.ts").string(), (segments_ / "index.m3u8").string()}))
        << "ffmpeg could not make the stream";
    start_player(true);
  }

  // Serves the stream under prefix: its list at prefix + "index.m3u8" (live: a window that moves
  // on a segment every second from now), and segment n at prefix + its name by naming, with
  // naming's type.
  void serve(const std::string& prefix, const Naming& naming, bool live) {
    const auto start = std::chrono::steady_clock::now();
    host_.server().route(prefix + "*", [dir = segments_, naming, live, start](const HttpRequest& req) {
      if (fs::path(req.path).filename() == "index.m3u8") {
        if (!live) return HttpResponse::text(media_list(naming.pattern, 0, kSegments - 1, false),
                                             "application/vnd.apple.mpegurl");
        const auto out = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
        const int newest = std::min<int>(kSegments - 1, 2 + static_cast<int>(out.count()));
        return HttpResponse::text(media_list(naming.pattern, std::max(0, newest - kWindow + 1), newest, true),
                                  "application/vnd.apple.mpegurl");
      }
      // The segment's number: the query's n for the script, else the digits of the file name.
      const std::string n = req.param("n").empty() ? fs::path(req.path).filename().string() : req.param("n");
      HttpRequest renamed = req;
      renamed.path = "/seg" + std::to_string(std::atoi(n.c_str())) + ".ts";
      HttpResponse r = testsupport::stream_file_response(dir, renamed);
      for (auto& [name, value] : r.headers)
        if (name == "Content-Type") value = naming.type;
      return r;
    });
  }

  fs::path segments_;
};

TEST_F(SegmentNames, HlsPlaysAsOneStreamWhateverItsSegmentsAreNamed) {
  const Naming namings[] = {
      {"no extension", "seg/%03d", "application/octet-stream"},
      {"a script with a query", "seg.php?n=%03d", "video/mp2t"},
      {"disguised as a JPEG image", "%03d.jpg", "image/jpeg"},
      {"disguised as a PNG image", "%03d.png", "image/png"},
      {"disguised as a page", "%03d.html", "text/html"},
      {"TS named as AAC", "%03d.aac", "audio/aac"},
  };
  struct Way {
    const char* what;
    bool live;
    bool listed;  // the page loads a channel list naming the stream
  };
  const Way ways[] = {{"on demand", false, false}, {"live", true, false}, {"live, a list's entry", true, true}};
  int stream = 0;
  for (const auto& way : ways) {
    for (const auto& naming : namings) {
      SCOPED_TRACE(std::string(way.what) + ", " + naming.what);
      const std::string prefix = "/s" + std::to_string(stream++) + "/";
      serve(prefix, naming, way.live);
      host_.server().route(prefix + "channels.m3u", HttpResponse::text("#EXTM3U\n#EXTINF:-1,Channel\n" +
                                                                           host_.server().url(prefix + "index.m3u8") + "\n",
                                                                       "audio/x-mpegurl"));
      host_.server().clear_requests();
      auto a = load(host_.server().url(prefix + (way.listed ? "channels.m3u" : "index.m3u8")));
      ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
      // Once the list is asked for, the stream before it has ended: what is read is this one.
      ASSERT_TRUE(poll_until([&] { return asked_for(prefix + "index.m3u8"); }));
      // A stream that fails ends idle: the next case need not wait for it to climb.
      if (!poll_until([&] { return number("position") > 0 || flag("idle"); }) || flag("idle")) {
        ADD_FAILURE() << "the stream did not start; " << text_of(last_);
        continue;
      }
      EXPECT_TRUE(plays_continuously(kSegment, 4));
    }
  }
}

}  // namespace
