// Playback control, track and status calls against the recording fake: the exact libmpv calls,
// "player not found", and the answers for ids the store does not hold.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "fake_mpv.h"
#include "json/codec.h"
#include "app/proxy_port.h"
#include "player/controls.h"
#include "player/stream_route.h"
#include "proxy/stream_sessions.h"

using Calls = std::vector<std::string>;

namespace {

constexpr std::string_view kFieldsCall =
    "set_option_string http-header-fields=Origin: morvellance://localhost,X-Morvellance-Stream: ";

// The stream token a recorded header-fields call names ("" when the call names none).
std::string token_in(const std::string& call) {
  if (!call.starts_with(kFieldsCall)) return "";
  return call.substr(kFieldsCall.size());
}

struct PlayerControlsTest : ::testing::Test {
  fake::FakeMpv fake;
  player::MpvStore store{fake.table()};
  fake::FakeShell shell{false};

  void SetUp() override {
    ASSERT_TRUE(player::create_player(store, shell, {"p", {0, 0, 800, 600}, false}));
    fake.clear();
  }
};

TEST_F(PlayerControlsTest, UnknownIdIsNotFoundAndCallsNothing) {
  const std::vector<std::pair<const char*, std::function<core::Status()>>> calls = {
      {"load_url", [&] { return player::load_url(store, "q", "http://x"); }},
      {"pause", [&] { return player::set_paused(store, "q", true); }},
      {"resume", [&] { return player::set_paused(store, "q", false); }},
      {"seek", [&] { return player::seek(store, "q", 1); }},
      {"volume", [&] { return player::set_volume(store, "q", 1); }},
      {"resize", [&] { return player::resize(store, shell, "q", {}); }},
      {"aid", [&] { return player::set_audio_track(store, "q", 1); }},
      {"sid", [&] { return player::set_sub_track(store, "q", 1); }},
      {"sub-scale", [&] { return player::set_sub_scale(store, "q", 1); }},
      // Ids are compared byte for byte.
      {"prefix", [&] { return player::set_paused(store, "p ", true); }},
  };
  for (const auto& [name, call] : calls) {
    auto st = call();
    ASSERT_FALSE(st) << name;
    EXPECT_EQ(st.error(), "player not found") << name;
  }
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(PlayerControlsTest, CommandWords) {
  ASSERT_TRUE(player::load_url(store, "p", " http://h/live.m3u8 "));
  ASSERT_TRUE(player::seek(store, "p", 3600));
  ASSERT_TRUE(player::seek(store, "p", 0.25));
  ASSERT_TRUE(player::seek(store, "p", -3));
  ASSERT_TRUE(player::set_audio_track(store, "p", 0));
  ASSERT_TRUE(player::set_audio_track(store, "p", 2));
  ASSERT_TRUE(player::set_audio_track(store, "p", -1));
  ASSERT_TRUE(player::set_sub_track(store, "p", 0));
  ASSERT_TRUE(player::set_sub_track(store, "p", 3));
  ASSERT_TRUE(player::set_sub_scale(store, "p", 1.5));
  ASSERT_TRUE(player::set_sub_scale(store, "p", 1));
  ASSERT_TRUE(player::set_sub_scale(store, "p", 0));
  ASSERT_TRUE(player::set_sub_scale(store, "p", 0.7));
  const std::string proxied = player::stream_route("http://h/live.m3u8", *app::proxy_port()).address;
  ASSERT_GT(fake.calls().size(), 1u);
  const std::string token = token_in(fake.calls()[2]);
  EXPECT_EQ(token.size(), 32u) << fake.calls()[2];
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  EXPECT_EQ(fake.calls(), (Calls{
                              // What the last stream could open beneath it is not carried over.
                              "set_option_string demuxer-lavf-o=" + player::stream_route("http://h/live.m3u8", *app::proxy_port()).demuxer_options,
                              // every request asked of the proxy, the top-level one too
                              "set_option_string http-proxy=" + player::proxy_address(*app::proxy_port()),
                              std::string(kFieldsCall) + token,  // the page's origin and the stream's session
                              "command loadfile|" + proxied + "|replace",  // trimmed, through the proxy
                              "set_property pause=0 (flag)",  // after the load, see load_url
                              // whether the stream is live (none is open: each seek goes as asked)
                              "get_property_string file-format",
                              "command seek|3600|absolute",
                              "get_property_string file-format",
                              "command seek|0.25|absolute",
                              "get_property_string file-format",
                              "command seek|-3|absolute",
                              "command set|aid|auto",
                              "command set|aid|2",
                              "command set|aid|-1",
                              "command set|sid|no",
                              "command set|sid|3",
                              "command set|sub-scale|1.5",
                              "command set|sub-scale|1",
                              "command set|sub-scale|0",
                              "command set|sub-scale|0.7",
                          }));
}

TEST_F(PlayerControlsTest, RejectedCommandsReportTheCode) {
  fake.command_rc = -4;
  for (auto st : {player::load_url(store, "p", "http://x"), player::seek(store, "p", 1),
                  player::set_audio_track(store, "p", 1), player::set_sub_track(store, "p", 1),
                  player::set_sub_scale(store, "p", 1)}) {
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "mpv_command failed: -4");
  }
  EXPECT_EQ(fake.calls_starting("command ").size(), 5u);  // one command each, nothing retried
}

// A live stream is sought no further than it has reached: where it plays, or the end of what it
// has read when that is further (live_edge.h). A film, and a target behind, go as asked.
TEST_F(PlayerControlsTest, ALiveStreamIsSoughtNoFurtherThanItHasReached) {
  struct Case {
    const char* format;
    int seekable;
    double target;
    const char* sent;
  } cases[] = {
      {"dash", 0, 50, "12"}, {"hls", 0, 50, "12"},    {"dash", 0, 11.5, "11.5"},
      {"dash", 0, 3, "3"},   {"mov,mp4,m4a,3gp,3g2,mj2", 1, 50, "50"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(player::load_url(store, "p", "http://h/live"));
    fake.strings["file-format"] = c.format;
    fake.flags["seekable"] = c.seekable;
    fake.strings["file-size"] = "5000";
    fake.doubles["time-pos"] = 10;
    fake.doubles["demuxer-cache-duration"] = 2;
    fake.clear();
    ASSERT_TRUE(player::seek(store, "p", c.target));
    EXPECT_EQ(fake.calls_starting("command "), (Calls{std::string("command seek|") + c.sent + "|absolute"})) << c.format;
    fake.strings.erase("file-format");
  }
  EXPECT_EQ(fake.strings_outstanding, 0);
}

// Each load through the proxy has a session of its own, known to the proxy while that stream is
// the player's: the next load, a stream that does not go through the proxy, and the player's end
// each drop it.
TEST_F(PlayerControlsTest, EachProxiedLoadHasItsOwnStreamSession) {
  const auto session_of_last_load = [&] {
    std::string token;
    for (const auto& call : fake.calls())
      if (call.starts_with("set_option_string http-header-fields=")) token = token_in(call);
    return token;
  };
  ASSERT_TRUE(player::load_url(store, "p", "http://h/a.m3u8"));
  const std::string first = session_of_last_load();
  ASSERT_FALSE(first.empty());
  EXPECT_NE(proxy::find_stream_session(first), nullptr);

  ASSERT_TRUE(player::load_url(store, "p", "https://h/b.mp4"));
  const std::string second = session_of_last_load();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  EXPECT_EQ(proxy::find_stream_session(first), nullptr);
  EXPECT_NE(proxy::find_stream_session(second), nullptr);

  // rtsp goes to libmpv directly: the origin alone, and the last session goes.
  fake.clear();
  ASSERT_TRUE(player::load_url(store, "p", "rtsp://h/live"));
  EXPECT_EQ(fake.calls().at(1), "set_option_string http-header-fields=Origin: morvellance://localhost");
  EXPECT_EQ(proxy::find_stream_session(second), nullptr);

  ASSERT_TRUE(player::load_url(store, "p", "http://h/c.ts"));
  const std::string third = session_of_last_load();
  ASSERT_NE(proxy::find_stream_session(third), nullptr);
  ASSERT_TRUE(player::destroy_player(store, shell, "p"));
  EXPECT_EQ(proxy::find_stream_session(third), nullptr);
}

TEST_F(PlayerControlsTest, RefusedAddressesSendNothing) {
  for (const auto& url : {std::string("http://h/\0x", 11), std::string("file:///etc/passwd"),
                                std::string("av://lavfi:testsrc"), std::string("/tmp/a.ts")}) {
    auto st = player::load_url(store, "p", url);
    ASSERT_FALSE(st) << url;
    EXPECT_EQ(st.error(), "unsupported stream address") << url;
  }
  // Refused before the lookup: an unknown player does not change the answer.
  EXPECT_EQ(player::load_url(store, "q", "edl://x").error(), "unsupported stream address");
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(PlayerControlsTest, PauseResumeAndClampedVolume) {
  ASSERT_TRUE(player::set_paused(store, "p", true));
  ASSERT_TRUE(player::set_paused(store, "p", false));
  for (double v : {200.0, -10.0, 75.5, 150.0, 0.0}) ASSERT_TRUE(player::set_volume(store, "p", v));
  EXPECT_EQ(fake.calls(), (Calls{"set_property pause=1 (flag)", "set_property pause=0 (flag)",
                                 "set_property volume=150 (double)", "set_property volume=0 (double)",
                                 "set_property volume=75.5 (double)", "set_property volume=150 (double)",
                                 "set_property volume=0 (double)"}));
}

TEST_F(PlayerControlsTest, ResizeMovesTheSurfaceUnchanged) {
  ASSERT_TRUE(player::resize(store, shell, "p", {-5, 10, 1920, 1080}));
  ASSERT_TRUE(player::resize(store, shell, "p", {1, 2, 3, 4}, 42));
  EXPECT_EQ(fake.calls(), (Calls{"surface.move 7 -5,10,1920,1080", "surface.move 7 1,2,3,4 #42"}));
}

TEST_F(PlayerControlsTest, TracksReadInOrderSkippingEmptyTypes) {
  fake.ints["track-list/count"] = 4;
  fake.strings["track-list/0/type"] = "video";
  fake.ints["track-list/0/id"] = 1;
  fake.flags["track-list/0/selected"] = 1;
  fake.strings["track-list/1/type"] = "";  // empty: left out
  // index 2 has no type at all: left out
  fake.strings["track-list/3/type"] = "audio";
  fake.ints["track-list/3/id"] = 2;
  fake.strings["track-list/3/title"] = "Commentary";
  fake.strings["track-list/3/lang"] = "eng";

  auto tracks = player::get_tracks(store, "p");
  EXPECT_EQ(json::to_json(tracks),
            R"([{"id":1,"track_type":"video","title":null,"lang":null,"selected":true},)"
            R"({"id":2,"track_type":"audio","title":"Commentary","lang":"eng","selected":false}])");
  EXPECT_EQ(fake.calls_starting("get_property"),
            (Calls{"get_property track-list/count (int64)", "get_property_string track-list/0/type",
                   "get_property track-list/0/id (int64)", "get_property_string track-list/0/title",
                   "get_property_string track-list/0/lang", "get_property track-list/0/selected (flag)",
                   "get_property_string track-list/1/type", "get_property_string track-list/2/type",
                   "get_property_string track-list/3/type", "get_property track-list/3/id (int64)",
                   "get_property_string track-list/3/title", "get_property_string track-list/3/lang",
                   "get_property track-list/3/selected (flag)"}));
  EXPECT_EQ(fake.strings_outstanding, 0);
}

TEST_F(PlayerControlsTest, AtMost64Tracks) {
  fake.ints["track-list/count"] = 70;
  for (int i = 0; i < 70; ++i) fake.strings["track-list/" + std::to_string(i) + "/type"] = "audio";
  EXPECT_EQ(player::get_tracks(store, "p").size(), 64u);
  EXPECT_TRUE(fake.calls_starting("get_property_string track-list/64/").empty());
}

TEST_F(PlayerControlsTest, NoTracksWhenCountIsMissingOrTheIdIsUnknown) {
  EXPECT_TRUE(player::get_tracks(store, "p").empty());
  fake.ints["track-list/count"] = -3;
  EXPECT_TRUE(player::get_tracks(store, "p").empty());
  fake.ints["track-list/count"] = 2;
  fake.clear();
  EXPECT_TRUE(player::get_tracks(store, "unknown").empty());
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(PlayerControlsTest, PropertiesInOrderAndDefaultsForUnknownIds) {
  fake.doubles["volume"] = 80;
  fake.flags["idle-active"] = 1;
  EXPECT_EQ(json::to_json(player::get_properties(store, "p")),
            R"({"duration":0.0,"position":0.0,"paused":false,"volume":80.0,"idle":true})");
  EXPECT_EQ(fake.calls(), (Calls{"get_property_string file-format", "get_property duration (double)", "get_property time-pos (double)",
                                 "get_property pause (flag)", "get_property volume (double)",
                                 "get_property idle-active (flag)"}));
  fake.clear();
  EXPECT_EQ(json::to_json(player::get_properties(store, "unknown")),
            R"({"duration":0.0,"position":0.0,"paused":true,"volume":100.0,"idle":false})");
  EXPECT_TRUE(fake.calls().empty());
}

// A live stream's growing span is no length. A list says so in any player: a live playlist (one
// libmpv cannot seek in). In a live player a stream without a size is live too, an rtmp or rtsp
// channel though libavformat can seek in it. A film keeps libmpv's answer however it is sent
// (without a size nor seeking when its server sends no Content-Length), as do a finished playlist,
// a channel that is a file with its size and a stream not yet open.
TEST_F(PlayerControlsTest, LiveStreamsHaveNoLength) {
  ASSERT_TRUE(player::create_player(store, shell, {"live", {0, 0, 800, 600}, true}));
  constexpr double kEndless = std::numeric_limits<double>::infinity();
  struct Case {
    const char* player;
    const char* format;  // "" while no file is open
    int seekable;
    const char* size;  // "" when libmpv knows none
    double expected;
  } cases[] = {
      {"p", "hls", 0, "900", kEndless},
      {"p", "dash", 0, "900", kEndless},
      {"p", "hls", 1, "900", 41},
      {"p", "dash", 1, "900", 41},
      {"p", "mpegts", 0, "", 41},
      {"p", "matroska,webm", 0, "", 41},
      {"p", "mov,mp4,m4a,3gp,3g2,mj2", 0, "", 41},
      {"p", "mpegts", 0, "4099904", 41},
      {"p", "mpegts", 1, "4099904", 41},
      {"p", "", 0, "", 41},
      {"live", "hls", 0, "900", kEndless},
      {"live", "hls", 1, "900", 41},
      {"live", "mpegts", 0, "", kEndless},
      {"live", "flv", 1, "", kEndless},
      {"live", "rtsp", 1, "", kEndless},
      {"live", "mp3", 0, "", kEndless},
      {"live", "mpegts", 1, "4099904", 41},
      {"live", "", 0, "", 41},
  };
  for (const auto& c : cases) {
    fake.doubles["duration"] = 41;
    fake.flags["seekable"] = c.seekable;
    if (*c.format) fake.strings["file-format"] = c.format;
    else fake.strings.erase("file-format");
    if (*c.size) fake.strings["file-size"] = c.size;
    else fake.strings.erase("file-size");
    EXPECT_EQ(player::get_properties(store, c.player).duration, c.expected)
        << c.player << " " << c.format << " seekable " << c.seekable << " size " << c.size;
  }
  EXPECT_EQ(fake.strings_outstanding, 0);
}

TEST_F(PlayerControlsTest, NonFiniteFloatsAreNull) {
  fake.doubles["duration"] = std::numeric_limits<double>::infinity();
  fake.doubles["time-pos"] = std::nan("");
  fake.doubles["volume"] = 100;
  EXPECT_EQ(json::to_json(player::get_properties(store, "p")),
            R"({"duration":null,"position":null,"paused":false,"volume":100.0,"idle":false})");
}

TEST_F(PlayerControlsTest, TechStatsInOrderAndDefaults) {
  fake.ints["width"] = 320;
  fake.ints["height"] = 240;
  fake.strings["video-codec"] = "mpeg4";
  fake.doubles["estimated-vf-fps"] = 25;
  fake.strings["audio-codec-name"] = "aac";
  fake.ints["audio-params/channel-count"] = 2;
  fake.ints["vo-delayed-frame-count"] = 3;
  EXPECT_EQ(json::to_json(player::get_tech_stats(store, "p")),
            R"({"width":320,"height":240,"video_codec":"mpeg4","fps":25.0,"video_bitrate":0,)"
            R"("pixel_format":"","hwdec_active":"","audio_codec":"aac","audio_bitrate":0,)"
            R"("audio_channels":2,"demuxer_cache_duration":0.0,"dropped_frames":3})");
  Calls names;
  for (const auto& c : fake.calls_starting("get_property")) names.push_back(c.substr(c.find(' ') + 1));
  EXPECT_EQ(names, (Calls{"width (int64)", "height (int64)", "video-codec", "estimated-vf-fps (double)",
                          "video-bitrate (int64)", "video-params/pixelformat", "hwdec-current",
                          "audio-codec-name", "audio-bitrate (int64)", "audio-params/channel-count (int64)",
                          "demuxer-cache-duration (double)", "vo-delayed-frame-count (int64)"}));
  fake.clear();
  EXPECT_EQ(json::to_json(player::get_tech_stats(store, "nobody")),
            R"({"width":0,"height":0,"video_codec":"","fps":0.0,"video_bitrate":0,"pixel_format":"",)"
            R"("hwdec_active":"","audio_codec":"","audio_bitrate":0,"audio_channels":0,)"
            R"("demuxer_cache_duration":0.0,"dropped_frames":0})");
  EXPECT_TRUE(fake.calls().empty());
}

}  // namespace
