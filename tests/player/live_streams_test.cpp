// Live streams through the real commands in the headless driver: a live stream reaches the page
// with no length (null) whatever its container, a film keeps its own, and a live DASH channel's
// manifest is asked for no more often than the manifest's update period, also while the player
// seeks in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "live_channels.h"
#include "proxy/held_manifests.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class LiveStreams : public DriverPlayerTest {
 protected:
  bool length_is_null() {
    const json::Value* d = property("duration");
    return d && d->is_null();
  }
  // Waits until the position has climbed by at least `by` seconds past `from`.
  bool plays_past(double from, double by = 1.0) {
    return poll_until([&] { return number("position") >= from + by; });
  }
  // A new player "p": nothing of the last stream's position or length is left to read.
  void fresh_player(bool live) {
    driver_->call("mpv_destroy", R"({"playerId":"p"})");
    auto created = driver_->call("mpv_create", std::string(R"({"playerId":"p","x":0,"y":0,"width":640,"height":360,"live":)") +
                                                   (live ? "true" : "false") + "}");
    ASSERT_NE(created.find("ok"), nullptr) << text_of(created);
  }
  // Where the position began to climb as playing does, for two seconds on end, without a jump on
  // the way (a seek taken late jumps); nothing when it did not within limit.
  std::optional<double> plays_on(std::chrono::seconds limit) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point since;
    double start = -1, last = -1;
    std::optional<double> found;
    poll_until([&] {
      const double at = number("position");
      const auto now = Clock::now();
      if (start < 0 || at < last || at > last + 0.75) {
        start = at;
        since = now;
      }
      last = at;
      if (now - since >= 2s && at >= start + 1.5) found = start;
      return found.has_value();
    }, limit);
    return found;
  }
};

// The files of dir as a provider without ranges sends them: "chunked" with Transfer-Encoding
// chunked, "closed" with neither a length nor chunks (the body ends with the connection), "whole"
// with a Content-Length but a whole answer to any range.
testsupport::Handler sent_without_ranges(const fs::path& dir, const std::string& how) {
  return [dir, how](const HttpRequest& req) {
    auto bytes = std::make_shared<const std::string>(read_file(dir / fs::path(req.path).filename()));
    if (how == "whole") return HttpResponse::text(*bytes, "application/octet-stream");
    HttpResponse r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    r.chunked = how == "chunked";
    r.stream = [bytes, sent = std::size_t(0)](std::string& next) mutable {
      const std::size_t n = std::min<std::size_t>(65536, bytes->size() - sent);
      next.assign(*bytes, sent, n);
      sent += n;
      return sent < bytes->size();
    };
    return r;
  };
}

// A film keeps its length however its server sends it: with no Content-Length (chunked, or up to
// the close) or with one but no ranges. libmpv cannot seek in such a stream past what it has read
// and kept (its demuxer cache, 50 MiB ahead and 25 MiB behind in a film's player); these films
// are read whole at once, so seeks forward and back land.
TEST_F(LiveStreams, AFilmKeepsItsLengthHoweverItsServerSendsIt) {
  const std::vector<std::string> picture = {"-f", "lavfi", "-i", "testsrc=duration=20:size=160x120:rate=25",
                                            "-c:v", "mpeg4", "-g", "25"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> args = picture;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
  };
  // An mp4 read front to back has its index first, as a provider's streamable mp4 has.
  ASSERT_FALSE(host_.make("film.mp4", with({"-movflags", "+faststart"})).empty()) << "ffmpeg could not make the film";
  ASSERT_FALSE(host_.make("film.mkv", picture).empty()) << "ffmpeg could not make the film";
  ASSERT_FALSE(host_.make("film.ts", with({"-f", "mpegts"})).empty()) << "ffmpeg could not make the film";
  for (const char* how : {"chunked", "closed", "whole"})
    host_.server().route(std::string("/") + how + "/*", sent_without_ranges(host_.dir(), how));
  start_player(false);

  for (const char* how : {"chunked", "closed", "whole"}) {
    for (const char* name : {"film.mp4", "film.mkv", "film.ts"}) {
      SCOPED_TRACE(std::string(how) + " " + name);
      fresh_player(false);
      auto a = load(host_.server().url(std::string("/") + how + "/" + name));
      ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
      ASSERT_TRUE(plays_past(0)) << text_of(last_);
      ASSERT_TRUE(poll_until([&] { return std::abs(number("duration") - 20) < 0.5; })) << text_of(last_);

      // Each seek lands soon: a refused one would leave the position too far from the target for
      // that long (the film is a few seconds in before the first, past 15 s before the second).
      for (const double to : {15.0, 3.0}) {
        const auto seek = driver_->call("mpv_seek", R"({"playerId":"p","position":)" + std::to_string(to) + "}");
        ASSERT_NE(seek.find("ok"), nullptr) << text_of(seek);
        ASSERT_TRUE(poll_until(
            [&] {
              const double at = number("position");
              return at >= to + 0.5 && at < to + 4;
            },
            10s))
            << "seek to " << to << ": " << text_of(last_);
      }
      EXPECT_NEAR(number("duration"), 20, 0.5) << text_of(last_);
    }
  }
}

// rtmp and rtsp channels have no size and no end, and libavformat can seek in both: in a live
// player they have no length.
TEST_F(LiveStreams, RtmpAndRtspChannelsHaveNoLength) {
  live_channels::RtmpChannel rtmp;
  ASSERT_TRUE(rtmp.listening()) << "ffmpeg did not listen for rtmp";
  ASSERT_FALSE(host_.make("channel.ts", {"-f", "lavfi", "-i", "testsrc=duration=60:size=160x120:rate=25", "-c:v",
                                         "mpeg2video", "-f", "mpegts"})
                   .empty())
      << "ffmpeg could not make the stream";
  live_channels::RtspChannel rtsp(read_file(host_.dir() / "channel.ts"), 60);
  start_player(true);

  for (const std::string& url : {rtmp.url(), rtsp.url()}) {
    SCOPED_TRACE(url);
    fresh_player(true);
    auto a = load(url);
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(plays_past(0, 2)) << text_of(last_);
    EXPECT_TRUE(length_is_null()) << text_of(last_);
  }
}

// A transport stream sent as a channel sends it: at its own pace, with no length and no end in
// sight. A film of the same container, with its length, keeps its length.
TEST_F(LiveStreams, AStreamWithoutAnEndHasNoLengthAFilmKeepsItsOwn) {
  const std::string film = host_.make("film.ts", {"-f", "lavfi", "-i", "testsrc=duration=40:size=160x120:rate=25",
                                                  "-c:v", "mpeg2video", "-f", "mpegts"});
  ASSERT_FALSE(film.empty()) << "ffmpeg could not make the stream";
  auto bytes = std::make_shared<const std::string>(read_file(host_.dir() / "film.ts"));
  ASSERT_GT(bytes->size(), 100000u);
  host_.server().route("/channel.ts", [bytes](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", "video/mp2t"}};
    // A fortieth of the stream every second (a second of it), after three seconds' worth at once.
    const std::size_t second = bytes->size() / 40;
    r.stream = [bytes, second, sent = std::size_t(0)](std::string& next) mutable {
      if (sent > 0) std::this_thread::sleep_for(100ms);
      const std::size_t n = std::min(sent == 0 ? 3 * second : second / 10, bytes->size() - sent);
      next.assign(*bytes, sent, n);
      sent += n;
      return sent < bytes->size();
    };
    return r;
  });
  start_player(true);

  auto a = load(host_.server().url("/channel.ts"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(plays_past(0, 2)) << text_of(last_);
  EXPECT_TRUE(length_is_null()) << text_of(last_);

  // The film is open once a length is answered: the channel before it had none.
  a = load(film);
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return number("duration") > 0; })) << text_of(last_);
  EXPECT_NEAR(number("duration"), 40, 1) << text_of(last_);
  ASSERT_TRUE(plays_past(0)) << text_of(last_);
  EXPECT_NEAR(number("duration"), 40, 1) << text_of(last_);
}

// A live DASH channel: a timeline of one-second segments that grows with the clock, ten of them
// listed, each there once it has ended; the manifest may change every two seconds.
// serve_live_hls adds an HLS channel made the same way.
class LiveDash : public LiveStreams {
 protected:
  static constexpr int kSegments = 90;
  static constexpr int kPeriodSeconds = 2;

  void SetUp() override {
    const fs::path dir = host_.dir() / "dash";
    fs::create_directories(dir);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                                         "testsrc=duration=" + std::to_string(kSegments) + ":size=160x120:rate=25",
                                         "-c:v", "mpeg4", "-g", "25", "-f", "dash", "-seg_duration", "1",
                                         "-use_template", "1", "-use_timeline", "1", (dir / "made.mpd").string()}))
        << "ffmpeg could not make the stream";
    // Eight segments are out when the channel is first asked for.
    const std::time_t start = std::time(nullptr) - 8;
    host_.server().route("/live/*", [dir, start, misses = misses_](const HttpRequest& req) {
      const long long out = std::min<long long>(kSegments, std::time(nullptr) - start);
      const std::string name = fs::path(req.path).filename().string();
      if (name == "live.mpd") return HttpResponse::text(manifest(start, out, true), "application/dash+xml");
      if (name == "template.mpd") return HttpResponse::text(manifest(start, out, false), "application/dash+xml");
      // A provider whose clock runs half a minute ahead: its manifest names segments not made yet.
      if (name == "ahead.mpd") return HttpResponse::text(manifest(start - 30, out, false), "application/dash+xml");
      int number = 0;
      if (std::sscanf(name.c_str(), "chunk-stream0-%d.m4s", &number) == 1 && number > out) return misses->missing();
      return testsupport::stream_file_response(dir, req);
    });
  }

  // A live HLS channel of one-second segments on the same clock: the list names the last ten out.
  void serve_live_hls() {
    const fs::path dir = host_.dir() / "hls";
    fs::create_directories(dir);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                                         "testsrc=duration=" + std::to_string(kSegments) + ":size=160x120:rate=25",
                                         "-c:v", "mpeg2video", "-g", "25", "-f", "hls", "-hls_time", "1",
                                         "-hls_list_size", "0", "-hls_segment_filename", (dir / "seg%d.ts").string(),
                                         (dir / "made.m3u8").string()}))
        << "ffmpeg could not make the stream";
    const std::time_t start = std::time(nullptr) - 8;
    host_.server().route("/hls-live/*", [dir, start, misses = misses_](const HttpRequest& req) {
      const long long out = std::min<long long>(kSegments, std::time(nullptr) - start);
      const std::string name = fs::path(req.path).filename().string();
      if (name == "live.m3u8") {
        const long long first = std::max<long long>(0, out - 10);
        std::string list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                           std::to_string(first) + "\n";
        for (long long i = first; i < out; ++i) list += "#EXTINF:1.000000,\nseg" + std::to_string(i) + ".ts\n";
        return HttpResponse::text(list, "application/vnd.apple.mpegurl");
      }
      int number = 0;
      if (std::sscanf(name.c_str(), "seg%d.ts", &number) == 1 && number >= out) return misses->missing();
      return testsupport::stream_file_response(dir, req);
    });
  }

  // When segments not there yet were asked for.
  struct Misses {
    void add() {
      std::lock_guard lock(mu);
      at.push_back(std::chrono::steady_clock::now());
    }
    HttpResponse missing() {
      add();
      HttpResponse r = HttpResponse::text("not yet");
      r.status = 404;
      r.reason = "Not Found";
      return r;
    }
    std::vector<std::chrono::steady_clock::time_point> seen() {
      std::lock_guard lock(mu);
      return at;
    }
    std::mutex mu;
    std::vector<std::chrono::steady_clock::time_point> at;
  };

  // The window of segments out: a timeline, or a template numbered from the start of the clock.
  static std::string manifest(std::time_t start, long long out, bool timeline) {
    const long long first = std::max<long long>(1, out - 9);
    char ast[32];
    std::tm tm{};
    gmtime_r(&start, &tm);
    std::strftime(ast, sizeof ast, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string("<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
                       "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"dynamic\" availabilityStartTime=\"") +
           ast + "\" minimumUpdatePeriod=\"PT" + std::to_string(kPeriodSeconds) +
           "S\" minBufferTime=\"PT2S\" timeShiftBufferDepth=\"PT10S\" suggestedPresentationDelay=\"PT3S\">"
           "<Period id=\"0\" start=\"PT0S\"><AdaptationSet id=\"0\" contentType=\"video\" segmentAlignment=\"true\">"
           "<Representation id=\"0\" mimeType=\"video/mp4\" codecs=\"mp4v.20\" bandwidth=\"200000\" width=\"160\" "
           "height=\"120\"><SegmentTemplate timescale=\"12800\" initialization=\"init-stream$RepresentationID$.m4s\" "
           "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\" startNumber=\"" +
           (timeline ? std::to_string(first) + "\"><SegmentTimeline><S t=\"" + std::to_string((first - 1) * 12800) +
                           "\" d=\"12800\" r=\"" + std::to_string(out - first) + "\"/></SegmentTimeline></SegmentTemplate>"
                     : "1\" duration=\"12800\"/>") +
           "</Representation></AdaptationSet></Period></MPD>";
  }

  std::size_t requests_for(const std::string& path) {
    std::size_t n = 0;
    for (const auto& r : host_.server().requests()) n += r.path == path;
    return n;
  }
  std::size_t all_requests() { return host_.server().requests().size(); }

  std::shared_ptr<Misses> misses_ = std::make_shared<Misses>();
};

TEST_F(LiveDash, AChannelHasNoLengthAndItsSeeksAskForTheManifestOncePerPeriod) {
  start_player(true);
  auto a = load(host_.server().url("/live/live.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(plays_past(number("position"), 2)) << text_of(last_);
  EXPECT_TRUE(length_is_null()) << text_of(last_);

  // Back 10 s and Forward 10 s, three times, each followed by the picture moving on (a step forward
  // ends where the stream has reached).
  const auto began = std::chrono::steady_clock::now();
  const std::size_t manifests_before = requests_for("/live/live.mpd");
  const std::size_t before = all_requests();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    for (const double step : {-10.0, 10.0}) {
      const double to = std::max(0.0, number("position") + step);
      const auto seek = driver_->call("mpv_seek", R"({"playerId":"p","position":)" + std::to_string(to) + "}");
      ASSERT_NE(seek.find("ok"), nullptr) << text_of(seek);
      ASSERT_TRUE(plays_on(30s)) << text_of(last_);
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t manifests = requests_for("/live/live.mpd") - manifests_before;
  const std::size_t requests = all_requests() - before;
  // One a period, and one more for the period under way at each end.
  EXPECT_LE(manifests, seconds / kPeriodSeconds + 2) << "in " << seconds << " s";
  // Segments are read at most a few a second, however many are not there yet.
  EXPECT_LE(requests, manifests + 6 * (seconds + 1)) << "in " << seconds << " s";
  EXPECT_TRUE(length_is_null()) << text_of(last_);
}

// A provider whose clock runs ahead names segments not made yet, and a player would go through
// them as fast as they are refused. A live stream's refusals reach it a quarter of a second apart
// at the soonest.
TEST_F(LiveDash, SegmentsNotThereYetAreAskedForAFewASecond) {
  start_player(true);
  auto a = load(host_.server().url("/live/ahead.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  constexpr std::size_t kMisses = 12;
  ASSERT_TRUE(poll_until([&] { return misses_->seen().size() >= kMisses; })) << misses_->seen().size();
  const auto seen = misses_->seen();
  EXPECT_GE(seen[kMisses - 1] - seen[0], (kMisses - 2) * proxy::kRepeatGap)
      << std::chrono::duration<double>(seen[kMisses - 1] - seen[0]).count() << " s";
}

// Back 10 s three times, then Forward 10 s four times, each press sent as the pages send it: the
// position the page shows plus the step, the page showing the target until the player reaches it.
// The skips end where the stream has reached, and it plays on from there, asking for segments a
// few times a second at most.
struct SkipRow {
  const char* name;
  const char* path;
};

void PrintTo(const SkipRow& row, std::ostream* out) { *out << row.name; }

class LiveSkips : public LiveDash, public ::testing::WithParamInterface<SkipRow> {};

TEST_P(LiveSkips, SkipsPastTheLiveEdgeEndThereAndPlayOn) {
  if (std::string_view(GetParam().path).starts_with("/hls-live/")) serve_live_hls();
  start_player(true);
  auto a = load(host_.server().url(GetParam().path));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(plays_past(number("position"), 2)) << text_of(last_);

  const auto began = std::chrono::steady_clock::now();
  const std::size_t manifests_before = requests_for("/live/live.mpd") + requests_for("/hls-live/live.m3u8");
  const std::size_t before = all_requests();
  auto skip = [&](double to) {
    const auto seek = driver_->call("mpv_seek", R"({"playerId":"p","position":)" + std::to_string(to) + "}");
    ASSERT_NE(seek.find("ok"), nullptr) << text_of(seek);
  };
  for (int i = 0; i < 3; ++i) {
    const double from = number("position");
    skip(std::max(0.0, from - 10));
    // Taken once the position has left where it was (a live stream may stay at its live point).
    ASSERT_TRUE(poll_until([&] { return std::abs(number("position") - from) >= 0.5; })) << text_of(last_);
  }
  ASSERT_TRUE(plays_past(number("position"))) << text_of(last_);
  const double from = number("position");
  for (int i = 1; i <= 4; ++i) ASSERT_NO_FATAL_FAILURE(skip(from + 10 * i));

  // It plays on from where the skips took it. (Where that run begins is not checked: a live list
  // read again may begin a few segments from where the last one did.)
  EXPECT_TRUE(plays_on(20s)) << "from " << from << ": " << text_of(last_);

  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const std::size_t manifests = requests_for("/live/live.mpd") + requests_for("/hls-live/live.m3u8") - manifests_before;
  EXPECT_LE(all_requests() - before, manifests + 6 * (seconds + 1)) << "in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Rows, LiveSkips,
                         ::testing::Values(SkipRow{"Dash", "/live/live.mpd"}, SkipRow{"Hls", "/hls-live/live.m3u8"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
