// DASH as the players are given it: the real commands in the headless driver, real libmpv and the
// local proxy, against DASH channels and films served on loopback (dash_hls_media.h). A live
// channel starts near its live edge and plays on without going back, like an HLS channel of the
// same segments; skips never leave it standing; films play in every form providers write them,
// with the addresses providers give them; what a manifest names is bounded in the process; and a
// protected stream fails at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clip.h"
#include "dash_hls_media.h"
#include "driver_json.h"
#include "driver_player.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clip::poll_until;
using dash_hls_media::FilmManifest;
using dash_hls_media::LiveChannel;
using dash_hls_media::LiveForm;
using dash_hls_media::Media;
using driver_json::text_of;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

constexpr std::size_t kMiB = std::size_t(1) << 20;

class DashHls : public DriverPlayerTest {
 protected:
  // The media is made once for all the tests (ffmpeg takes some seconds over it).
  static void SetUpTestSuite() { media_ = new Media(); }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(media_ && media_->ok()) << "ffmpeg could not make the streams"; }

  const Media& media() const { return *media_; }
  // A new player "p": nothing of the last stream's position or length is left to read.
  void fresh_player() {
    driver_->call("mpv_destroy", R"({"playerId":"p"})");
    auto created = driver_->call("mpv_create", R"({"playerId":"p","x":0,"y":0,"width":640,"height":360,"live":false})");
    ASSERT_NE(created.find("ok"), nullptr) << text_of(created);
  }
  // Whether the player has ended the stream it was given, once the provider was asked for `path`
  // (a player just made is idle before its stream is even asked for).
  bool ended_after(const std::string& path) { return asked_for(path) && flag("idle"); }
  double position() { return number("position"); }
  json::Value seek(double to) {
    return driver_->call("mpv_seek", R"({"playerId":"p","position":)" + std::to_string(to) + "}");
  }
  void serve(const std::string& path, const std::string& manifest) {
    host_.server().route(path, HttpResponse::text(manifest, "application/dash+xml"));
  }
  // Whether the position climbs to `to` within limit, never falling back on the way (by more than
  // a frame's rounding).
  ::testing::AssertionResult climbs_to(double to, std::chrono::milliseconds limit = 30s) {
    double highest = 0, now = 0;
    std::optional<double> fell;
    const bool reached = poll_until(
        [&] {
          now = position();
          if (now + 0.1 < highest) fell = now;
          highest = std::max(highest, now);
          return fell || now >= to;
        },
        limit);
    if (fell) return ::testing::AssertionFailure() << "fell back from " << highest << " s to " << *fell << " s";
    if (!reached)
      return ::testing::AssertionFailure() << "reached " << highest << " s, short of " << to << " s; last read "
                                           << text_of(last_);
    return ::testing::AssertionSuccess();
  }
  // Seeks to `at` once the player knows the film's length (asking again while it refuses, as the
  // page does), then whether the position lands there and climbs on past `past`, never standing at
  // the film's end (`length`) on the way: a reader that cannot seek runs off to the end at once.
  ::testing::AssertionResult resumes_at(double at, double past, double length) {
    if (!poll_until([&] { return number("duration") > 0; }, 30s))
      return ::testing::AssertionFailure() << "no length: " << text_of(last_);
    json::Value sought;
    if (!poll_until([&] { return (sought = seek(at)).find("ok") != nullptr; }, 15s))
      return ::testing::AssertionFailure() << "the seek was refused: " << text_of(sought);
    std::vector<double> seen;
    const bool landed = poll_until(
        [&] {
          const double now = position();
          if (seen.empty() || seen.back() != now) seen.push_back(now);
          return now >= length - 0.05 || now >= past;
        },
        30s);
    std::string trail;
    for (double p : seen) trail += " " + std::to_string(p);
    if (!landed) return ::testing::AssertionFailure() << "never got past " << past << " s:" << trail;
    if (seen.back() >= length - 0.05) return ::testing::AssertionFailure() << "ran off to the end:" << trail;
    // Where the position was once it moved from the start: at the resume point, not before it.
    const auto moved = std::find_if(seen.begin(), seen.end(), [](double p) { return p > 0.5; });
    if (moved == seen.end() || *moved < at - 0.2 || *moved > at + 2)
      return ::testing::AssertionFailure() << "did not land at " << at << " s:" << trail;
    return ::testing::AssertionSuccess();
  }
  // Whether the player answers a track of type `type` in its track list.
  bool has_track(const std::string& type) {
    const json::Value tracks = driver_->call("mpv_get_tracks", R"({"playerId":"p"})");
    const json::Value* ok = tracks.is_object() ? tracks.find("ok") : nullptr;
    if (!ok || !ok->is_array()) return false;
    for (const json::Value& t : ok->as_array()) {
      const json::Value* kind = t.find("track_type");
      if (kind && kind->is_string() && kind->as_string() == type) return true;
    }
    return false;
  }

  static Media* media_;
};

Media* DashHls::media_ = nullptr;

// ---- live channels ---------------------------------------------------------------------------------

// The live channel began well over a minute ago, longer than the manifest's window of 80 s: a
// reader starting a fixed minute behind its newest segment starts far from the edge.
constexpr auto kBeganAgo = 100s;
// Segments behind the newest one out that a start may begin at: libavformat's HLS reader starts
// three from the end of a live list, a DASH reader at the manifest's presentation delay (6 s).
constexpr long long kFewSegments = 4;

struct LiveRow {
  const char* name;
  LiveForm form;
};

void PrintTo(const LiveRow& row, std::ostream* out) { *out << row.name; }

const LiveRow kLiveRows[] = {{"Hls", LiveForm::kHls}, {"DashTimeline", LiveForm::kTimeline},
                             {"DashNumber", LiveForm::kNumber}};

class DashHlsLive : public DashHls, public ::testing::WithParamInterface<LiveRow> {
 protected:
  void SetUp() override {
    DashHls::SetUp();
    if (HasFatalFailure()) return;
    channel_ = std::make_unique<LiveChannel>(host_.server(), "/live/", media(), kBeganAgo);
    start_player(true);
  }
  std::string address() { return host_.server().url(std::string("/live/") + LiveChannel::manifest_name(GetParam().form)); }
  // Loads the channel and waits until its first segment is asked for, which must lie within a
  // few segments of the newest one out when the channel's manifest was first read.
  void starts_near_the_edge() {
    auto a = load(address());
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until([&] { return channel_->first_asked().has_value(); }, 30s))
        << "no segment asked for; last read " << text_of(last_);
    const auto first = *channel_->first_asked();
    EXPECT_GE(first.number, first.listed - kFewSegments)
        << "began at segment " << first.number << " with " << first.listed << " out when the manifest was read ("
        << first.out << " by then): " << (first.listed - first.number + 1) * dash_hls_media::kSegmentSeconds
        << " s behind the live edge";
  }

  std::unique_ptr<LiveChannel> channel_;
};

// It starts near the live edge and plays on as one stream: 24 s of it within 40 s, never going
// back (libavformat's DASH reader fetched segments again when it refreshed the timeline, showing
// a few seconds over and over, and a numbered template without a timeline never played at all).
TEST_P(DashHlsLive, StartsNearTheLiveEdgeAndPlaysOnWithoutGoingBack) {
  ASSERT_NO_FATAL_FAILURE(starts_near_the_edge());
  EXPECT_TRUE(clip::plays_continuously([&] { return position(); }, dash_hls_media::kSegmentSeconds, 12, 40s))
      << "last read " << text_of(last_);
  const json::Value* length = property("duration");
  EXPECT_TRUE(length && length->is_null()) << "a live channel has no length: " << text_of(last_);
}

// Back 10 s and Forward 10 s, sent as the page sends them (the position shown plus the step):
// after each the picture moves on again soon, not standing for seconds nor for good. (Where a
// skip lands is not checked: a live HLS list libmpv cannot seek in keeps its place.)
TEST_P(DashHlsLive, SkipsNeverLeaveItStanding) {
  ASSERT_NO_FATAL_FAILURE(starts_near_the_edge());
  ASSERT_TRUE(poll_until([&] { return position() > 0; }, 30s)) << "it never played; last read " << text_of(last_);
  ASSERT_TRUE(climbs_to(position() + 2)) << "it did not play on";
  for (const double step : {-10.0, 10.0, -10.0, 10.0}) {
    SCOPED_TRACE(step);
    const double from = position();
    const auto answer = seek(std::max(0.0, from + step));
    ASSERT_NE(answer.find("ok"), nullptr) << text_of(answer);
    // Taken once the position has left where it was (gone elsewhere, or played on), then
    // climbing a second and a half on end.
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(poll_until([&] { return std::abs(position() - from) >= 0.5; }, 15s)) << text_of(last_);
    const double landed = position();
    ASSERT_TRUE(climbs_to(landed + 1.5, 15s)) << "from " << landed;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    std::printf("skip %+.0f s from %.1f s: landed at %.1f s, moving on %.1f s after it was sent\n", step, from, landed,
                took);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, DashHlsLive, ::testing::ValuesIn(kLiveRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- films -----------------------------------------------------------------------------------------

// A film has its length; a seek to its middle lands there; and a start at a resume point (the
// page's: the load, then a seek once a length is known) lands there and plays on, never ending
// at once (the players read the film's segments as MPEG-TS, where a seek starts clean).
TEST_F(DashHls, AFilmHasItsLengthAndItsSeeksAndResumePointsLand) {
  testsupport::serve_stream_files(host_.server(), "/film/*", media().film_dir());
  serve("/film/film.mpd", dash_hls_media::film_manifest(media(), {}));
  start_player(false);

  auto a = load(host_.server().url("/film/film.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(climbs_to(1)) << "it never played";
  EXPECT_NEAR(number("duration"), dash_hls_media::kFilmSeconds, 0.5) << text_of(last_);
  ASSERT_NE(seek(6).find("ok"), nullptr);
  EXPECT_TRUE(poll_until([&] { return position() >= 5.9 && position() < 10; }, 15s)) << text_of(last_);

  ASSERT_NO_FATAL_FAILURE(fresh_player());
  a = load(host_.server().url("/film/film.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  EXPECT_TRUE(resumes_at(8, 9.5, dash_hls_media::kFilmSeconds));
}

// A resume point lands and plays on in a film of byte ranges of one file (each range remuxed
// with the file's own initialization range) and in a film of two Periods (past the first).
TEST_F(DashHls, AResumePointLandsInRangesAndAcrossPeriods) {
  const struct {
    const char* name;
    FilmManifest form;
  } rows[] = {{"SegmentBase", {FilmManifest::Segments::kBase}},
              {"TwoPeriods", [] {
                 FilmManifest f;
                 f.two_periods = true;
                 return f;
               }()}};
  testsupport::serve_stream_files(host_.server(), "/film/*", media().film_dir());
  start_player(false);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    serve("/film/film.mpd", dash_hls_media::film_manifest(media(), row.form));
    ASSERT_NO_FATAL_FAILURE(fresh_player());
    const auto a = load(host_.server().url("/film/film.mpd"));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    EXPECT_TRUE(resumes_at(8, 9.5, dash_hls_media::kFilmSeconds));
  }
}

// A seek far beyond what the player has read of a longer film, right after the load, lands and
// plays on.
TEST_F(DashHls, AFarSeekInALongerFilmLandsAndPlaysOn) {
  constexpr int kSegments = 30;
  const double seconds = kSegments * dash_hls_media::kSegmentSeconds;
  // The live channel's segments, numbered and timed from its start, as a film of a minute.
  testsupport::serve_stream_files(host_.server(), "/long/*", media().live_dir());
  serve("/long/film.mpd",
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
        "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"static\" mediaPresentationDuration=\"PT" +
            std::to_string(kSegments * dash_hls_media::kSegmentSeconds) +
            "S\" minBufferTime=\"PT2S\"><Period id=\"0\" start=\"PT0S\"><AdaptationSet contentType=\"video\">"
            "<Representation id=\"0\" mimeType=\"video/mp4\" codecs=\"avc1.64000c\" bandwidth=\"200000\" "
            "width=\"160\" height=\"120\"><SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"1\" "
            "initialization=\"init-stream0.m4s\" media=\"chunk-stream0-$Number%05d$.m4s\"/></Representation>"
            "</AdaptationSet></Period></MPD>");
  start_player(false);

  const auto a = load(host_.server().url("/long/film.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  EXPECT_TRUE(resumes_at(40, 41.5, seconds));
}

struct FormRow {
  const char* name;
  FilmManifest form;
  const char* files;  // where the film's files are served ('*' at the end)
};

void PrintTo(const FormRow& row, std::ostream* out) { *out << row.name; }

class DashHlsForms : public DashHls, public ::testing::WithParamInterface<FormRow> {};

// Each form plays from its start across its segments (and a second Period), with its length, and
// the separate audio set is heard (its track is in the player's list).
TEST_P(DashHlsForms, PlaysWithItsAudio) {
  const FormRow& row = GetParam();
  testsupport::serve_stream_files(host_.server(), row.files, media().film_dir());
  FilmManifest form = row.form;
  // A protocol-relative base names this host without its scheme.
  if (form.mpd_base == "//host/") form.mpd_base = "//" + host_.server().url().substr(7) + "/deep/";
  serve("/m/film.mpd", dash_hls_media::film_manifest(media(), form));
  start_player(false);

  auto a = load(host_.server().url("/m/film.mpd"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  // Past the second segment: into the second Period where there is one.
  EXPECT_TRUE(climbs_to(5.5)) << "served at " << row.files;
  EXPECT_NEAR(number("duration"), dash_hls_media::kFilmSeconds, 0.5) << text_of(last_);
  EXPECT_TRUE(has_track("video"));
  EXPECT_TRUE(has_track("audio")) << "the audio set is not heard";
}

using Segments = FilmManifest::Segments;
// A manifest form written as the default with `change` made to it.
FilmManifest form_with(const std::function<void(FilmManifest&)>& change) {
  FilmManifest form;
  change(form);
  return form;
}
const FormRow kFormRows[] = {
    {"SegmentTemplate", {}, "/m/*"},
    {"SegmentList", form_with([](FilmManifest& f) { f.segments = Segments::kList; }), "/m/*"},
    {"SegmentBase", form_with([](FilmManifest& f) { f.segments = Segments::kBase; }), "/m/*"},
    {"BaseUrlAtEveryLevel", form_with([](FilmManifest& f) {
       f.mpd_base = "//host/";
       f.period_base = "p/";
       f.set_base = "a/";
       f.representation_base = "r/";
     }),
     "/deep/p/a/r/*"},
    {"SegmentBaseUnderBases", form_with([](FilmManifest& f) {
       f.segments = Segments::kBase;
       f.mpd_base = "//host/";
       f.period_base = "p/";
       f.set_base = "a/";
     }),
     "/deep/p/a/*"},
    {"TwoPeriods", form_with([](FilmManifest& f) { f.two_periods = true; }), "/m/*"},
    {"TwoPeriodsOfLists", form_with([](FilmManifest& f) {
       f.segments = Segments::kList;
       f.two_periods = true;
     }),
     "/m/*"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DashHlsForms, ::testing::ValuesIn(kFormRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A manifest's address with many query fields and encoded characters, its segments carrying a
// token of their own: the provider answers nothing without the token, and the manifest only to
// its whole query.
TEST_F(DashHls, ManifestAddressesWithQueriesPlay) {
  const fs::path film = media().film_dir();
  const std::string manifest = dash_hls_media::film_manifest(media(), form_with([](FilmManifest& f) { f.query = "?tok=abc"; }));
  host_.server().route("/q/*", [film, manifest](const HttpRequest& req) {
    if (req.param("tok") != "abc") {
      HttpResponse refused = HttpResponse::text("no token");
      refused.status = 403;
      refused.reason = "Forbidden";
      return refused;
    }
    if (req.path.ends_with(".mpd")) {
      if (req.param("x") != "1" || req.param("y") != "/&b") return HttpResponse::text("wrong query", "text/plain");
      return HttpResponse::text(manifest, "application/dash+xml");
    }
    return testsupport::stream_file_response(film, req);
  });
  start_player(false);
  for (const char* query : {"?tok=abc&x=1&y=%2F%26b", "?x=1&y=%2F%26b&tok=abc", "?y=%2f%26b&tok=abc&x=1&z="}) {
    SCOPED_TRACE(query);
    // A player of its own: one that played the address before would show its position until the
    // new load takes over.
    ASSERT_NO_FATAL_FAILURE(fresh_player());
    host_.server().clear_requests();
    auto a = load(host_.server().url(std::string("/q/m.mpd") + query));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    EXPECT_TRUE(climbs_to(2.5));
    EXPECT_TRUE(asked_for("/q/init-stream0.m4s"));
    EXPECT_TRUE(asked_for("/q/chunk-stream1-00001.m4s"));
    for (const auto& r : host_.server().requests()) EXPECT_EQ(r.param("tok"), "abc") << r.target;
  }
}

// A protected stream cannot be played: it fails at once, with the load's error or the player
// ending it, and never stands waiting nor plays.
TEST_F(DashHls, AProtectedStreamFailsAtOnce) {
  testsupport::serve_stream_files(host_.server(), "/film/*", media().film_dir());
  serve("/film/drm.mpd", dash_hls_media::film_manifest(media(), form_with([](FilmManifest& f) { f.protection = true; })));
  start_player(false);
  auto a = load(host_.server().url("/film/drm.mpd"));
  if (a.find("ok")) {
    double highest = 0;
    EXPECT_TRUE(poll_until(
        [&] {
          highest = std::max(highest, position());
          return ended_after("/film/drm.mpd");
        },
        10s))
        << "the player did not end the stream; last read " << text_of(last_);
    EXPECT_LT(highest, 0.5) << "the protected stream played";
  }
}

// ---- bounds ----------------------------------------------------------------------------------------

// What a manifest names costs the process (the driver, libmpv in it) at most this much over what it
// held with its player made, whether the stream plays or fails.
struct BoundRow {
  const char* name;
  std::size_t bound;
};

void PrintTo(const BoundRow& row, std::ostream* out) { *out << row.name; }

class DashHlsBounds : public DashHls, public ::testing::WithParamInterface<BoundRow> {};

// The manifests are a little over 12 MiB, within the proxy's list bound (16 MiB): a timeline of
// 1.2 million one-tick segments, and a list of 500,000 segment addresses.
std::string timeline_bomb() {
  std::string m =
      "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
      "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"static\" "
      "mediaPresentationDuration=\"PT12S\" minBufferTime=\"PT2S\"><Period><AdaptationSet><Representation id=\"0\" "
      "bandwidth=\"1\"><SegmentTemplate timescale=\"100000\" media=\"$Number$.m4s\"><SegmentTimeline>";
  while (m.size() < 12 * kMiB) m += "<S d=\"1\"/>";
  return m + "</SegmentTimeline></SegmentTemplate></Representation></AdaptationSet></Period></MPD>";
}

std::string long_segment_list(int segments) {
  std::string m =
      "<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
      "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" type=\"static\" "
      "mediaPresentationDuration=\"PT" +
      std::to_string(segments * 2) +
      "S\" minBufferTime=\"PT2S\"><Period><AdaptationSet contentType=\"video\"><Representation id=\"0\" "
      "bandwidth=\"200000\" mimeType=\"video/mp4\"><BaseURL>s/</BaseURL><SegmentList timescale=\"1\" duration=\"2\">"
      "<Initialization sourceURL=\"init-stream0.m4s\"/>";
  for (int n = 1; n <= segments; ++n) m += "<SegmentURL media=\"" + std::to_string(n) + "\"/>";
  return m + "</SegmentList></Representation></AdaptationSet></Period></MPD>";
}

TEST_P(DashHlsBounds, AManifestCostsTheProcessABoundedAmount) {
  const std::string row = GetParam().name;
  const fs::path film = media().film_dir();
  std::string address, first;  // the stream's address, and what the provider is asked for first of it
  if (row == "ManifestAsAnHlsSegment") {
    // An HLS film whose segments' bodies are a DASH manifest.
    host_.server().route("/bomb/index.m3u8",
                         HttpResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts\n#EXTINF:2,\n"
                                            "seg1.ts\n#EXT-X-ENDLIST\n",
                                            "application/vnd.apple.mpegurl"));
    host_.server().route("/bomb/seg*", HttpResponse::text(timeline_bomb(), "video/mp2t"));
    address = host_.server().url("/bomb/index.m3u8");
    first = "/bomb/seg0.ts";
  } else {
    const std::string manifest = long_segment_list(500'000);
    ASSERT_LT(manifest.size(), 16 * kMiB);
    serve("/long/film.mpd", manifest);
    // Every address is one of the film's six video segments.
    host_.server().route("/long/s/*", [film](const HttpRequest& req) {
      HttpRequest named = req;
      const std::string n = fs::path(req.path).filename().string();
      if (n != "init-stream0.m4s") {
        const long long i = std::atoll(n.c_str());
        char name[40];
        std::snprintf(name, sizeof name, "/chunk-stream0-%05lld.m4s", (i - 1) % dash_hls_media::kFilmSegments + 1);
        named.path = name;
      }
      return testsupport::stream_file_response(film, named);
    });
    address = host_.server().url("/long/film.mpd");
    first = "/long/film.mpd";
  }
  start_player(false);
  const std::size_t start = dash_hls_media::resident_bytes(driver_->pid());
  ASSERT_GT(start, 0u);
  dash_hls_media::PeakWatch watch(driver_->pid());
  auto a = load(address);
  // It plays, or it fails: the load refused, or the player idle with the stream's error.
  bool played = false, failed = !a.find("ok");
  poll_until(
      [&] {
        played = played || position() > 1;
        failed = failed || ended_after(first);
        return played || failed;
      },
      60s);
  const std::size_t peak = watch.stop();
  std::printf("%s: resident at start %zu MiB, peak %zu MiB; %s\n", row.c_str(), start / kMiB, peak / kMiB,
              played ? "played" : failed ? "failed" : "neither played nor failed");
  EXPECT_TRUE(played || failed) << "it neither played nor failed within a minute; last read " << text_of(last_);
  EXPECT_LE(peak, start + GetParam().bound) << "grew by " << (peak - std::min(peak, start)) / kMiB << " MiB";
}

INSTANTIATE_TEST_SUITE_P(Rows, DashHlsBounds,
                         // A manifest read as a segment costs what the proxy holds of it (the body,
                         // the copy kept for the stream, its Periods read), a few times its size;
                         // libavformat's DASH reader took 270-500 MiB. A long list costs the player
                         // its lists, at most the stream's 128 MiB bound, and the proxy what it
                         // holds while it writes it; the reader took 350-430 MiB.
                         ::testing::Values(BoundRow{"ManifestAsAnHlsSegment", 64 * kMiB},
                                           BoundRow{"HalfAMillionSegmentUrls", 256 * kMiB}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
