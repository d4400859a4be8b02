// Real libmpv, headless (vo=null, ao=null), playing clips made here with ffmpeg and served over
// loopback http: a picture, a tone, a short picture, and a file holding video, two audio tracks
// and a subtitle track.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>

#include "clip.h"
#include "fake_mpv.h"
#include "json/codec.h"
#include "player/controls.h"
#include "player/mpv_store.h"

namespace {

using clip::poll_until;

class PlayerRealMpvTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::setlocale(LC_NUMERIC, "C");
    clip_ = new clip::Clip();
    host_ = new clip::ClipHost();
    picture_ = host_->make("picture.mkv", {"-f", "lavfi", "-i", "testsrc=duration=20:size=320x240:rate=25", "-c:v", "mpeg4"});
    tone_ = host_->make("tone.mkv", {"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-c:a", "aac"});
    short_ = host_->make("short.mkv", {"-f", "lavfi", "-i", "testsrc=duration=3:size=160x120:rate=25", "-c:v", "mpeg4"});
    tracks_ = clip_->path().empty() ? "" : host_->serve_copy(clip_->path());
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
    delete clip_;
    clip_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(player::create_player(store, shell, {"p", {0, 0, 640, 360}, false})); }

  player::Mpv mpv() {
    player::Mpv out{};
    store.with_player("p", [&](player::MpvPlayer& p) { out = p.instance.mpv(); });
    return out;
  }

  static clip::Clip* clip_;
  static clip::ClipHost* host_;
  static std::string picture_, tone_, short_, tracks_;  // their addresses, "" where ffmpeg failed
  player::MpvStore store;  // the real libmpv
  fake::FakeShell shell{true};
};

clip::Clip* PlayerRealMpvTest::clip_ = nullptr;
clip::ClipHost* PlayerRealMpvTest::host_ = nullptr;
std::string PlayerRealMpvTest::picture_, PlayerRealMpvTest::tone_, PlayerRealMpvTest::short_, PlayerRealMpvTest::tracks_;

TEST_F(PlayerRealMpvTest, FreshPlayerReadsDefaultsWithoutErrors) {
  auto props = player::get_properties(store, "p");
  EXPECT_EQ(props.duration, 0.0);
  EXPECT_EQ(props.position, 0.0);
  EXPECT_FALSE(props.paused);
  EXPECT_EQ(props.volume, 100.0);
  EXPECT_TRUE(props.idle);
  EXPECT_TRUE(player::get_tracks(store, "p").empty());
  auto stats = player::get_tech_stats(store, "p");
  EXPECT_EQ(stats.width, 0);
  EXPECT_EQ(stats.video_codec, "");
  EXPECT_EQ(player::get_property_string(mpv(), "media-title"), std::nullopt);
  // Pausing a player with nothing loaded is fine.
  EXPECT_TRUE(player::set_paused(store, "p", true));
  EXPECT_TRUE(player::get_properties(store, "p").paused);
}

TEST_F(PlayerRealMpvTest, RealErrorCodes) {
  auto st = player::set_option_string(mpv(), "no-such-option", "1");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mpv_set_option_string(no-such-option) failed: " + std::to_string(MPV_ERROR_OPTION_NOT_FOUND));
  st = player::run_mpv_command(mpv(), {"no-such-command"});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().rfind("mpv_command failed: -", 0), 0u) << st.error();
}

TEST_F(PlayerRealMpvTest, VideoGivesTechStats) {
  ASSERT_FALSE(picture_.empty()) << "ffmpeg could not make the clip";
  ASSERT_TRUE(player::load_url(store, "p", picture_));
  // The picture format is known once the first frame reached the (null) video output.
  ASSERT_TRUE(poll_until([&] { return !player::get_tech_stats(store, "p").pixel_format.empty(); }));
  auto stats = player::get_tech_stats(store, "p");
  EXPECT_EQ(stats.width, 320);
  EXPECT_EQ(stats.height, 240);
  EXPECT_NE(stats.video_codec, "");
  EXPECT_NE(stats.pixel_format, "");
  EXPECT_EQ(stats.audio_channels, 0);
  EXPECT_EQ(stats.audio_codec, "");
}

TEST_F(PlayerRealMpvTest, AudioOnlyStreamHasNoPicture) {
  ASSERT_FALSE(tone_.empty()) << "ffmpeg could not make the clip";
  ASSERT_TRUE(player::load_url(store, "p", tone_));
  ASSERT_TRUE(poll_until([&] { return player::get_tech_stats(store, "p").audio_channels > 0; }));
  auto stats = player::get_tech_stats(store, "p");
  EXPECT_EQ(stats.width, 0);
  EXPECT_EQ(stats.height, 0);
  EXPECT_EQ(stats.video_codec, "");
  EXPECT_EQ(stats.pixel_format, "");
  EXPECT_NE(stats.audio_codec, "");
}

TEST_F(PlayerRealMpvTest, GeneratedFileTracksPlaybackAndSwitching) {
  ASSERT_FALSE(tracks_.empty()) << "ffmpeg could not make the clip";
  ASSERT_TRUE(player::load_url(store, "p", tracks_));
  ASSERT_TRUE(poll_until([&] { return player::get_tracks(store, "p").size() == 4; }));

  auto tracks = player::get_tracks(store, "p");
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(tracks[0].track_type, "video");
  EXPECT_EQ(tracks[1].track_type, "audio");
  EXPECT_EQ(tracks[1].id, 1);
  EXPECT_EQ(tracks[1].title, "English");
  EXPECT_EQ(tracks[1].lang, "eng");
  EXPECT_EQ(tracks[2].track_type, "audio");
  EXPECT_EQ(tracks[2].id, 2);
  EXPECT_EQ(tracks[2].title, "Deutsch");
  EXPECT_EQ(tracks[2].lang, "ger");
  EXPECT_EQ(tracks[3].track_type, "sub");
  EXPECT_EQ(tracks[3].title, std::nullopt);
  EXPECT_EQ(tracks[3].lang, "eng");

  // Duration known and position moving.
  ASSERT_TRUE(poll_until([&] { return player::get_properties(store, "p").duration > 0; }));
  EXPECT_NEAR(player::get_properties(store, "p").duration, 6.0, 0.5);
  const double start = player::get_properties(store, "p").position;
  ASSERT_TRUE(poll_until([&] { return player::get_properties(store, "p").position > start + 0.2; }));
  EXPECT_FALSE(player::get_properties(store, "p").idle);

  // The second audio track, then subtitles off, then automatic audio again.
  ASSERT_TRUE(player::set_audio_track(store, "p", 2));
  ASSERT_TRUE(poll_until([&] {
    auto t = player::get_tracks(store, "p");
    return t.size() == 4 && t[2].selected && !t[1].selected;
  }));
  EXPECT_EQ(player::get_property_i64(mpv(), "aid"), 2);
  ASSERT_TRUE(player::set_sub_track(store, "p", 0));
  EXPECT_EQ(player::get_property_string(mpv(), "sid"), "no");
  ASSERT_TRUE(player::set_sub_track(store, "p", 1));
  EXPECT_EQ(player::get_property_i64(mpv(), "sid"), 1);
  ASSERT_TRUE(player::set_audio_track(store, "p", 0));
  EXPECT_EQ(player::get_property_string(mpv(), "aid").has_value(), true);

  ASSERT_TRUE(player::set_sub_scale(store, "p", 1.5));
  EXPECT_EQ(player::get_property_f64(mpv(), "sub-scale"), 1.5);
  ASSERT_TRUE(player::set_volume(store, "p", 200));
  EXPECT_EQ(player::get_properties(store, "p").volume, 150.0);

  ASSERT_TRUE(player::set_paused(store, "p", true));
  EXPECT_TRUE(player::get_properties(store, "p").paused);
  ASSERT_TRUE(player::seek(store, "p", 4.5));
  ASSERT_TRUE(poll_until([&] { return player::get_properties(store, "p").position >= 4.4; }));

  // After the track switches and the seek the decoders report again in their own time.
  ASSERT_TRUE(poll_until(
      [&] {
        auto s = player::get_tech_stats(store, "p");
        return s.audio_channels > 0 && s.width > 0;
      },
      std::chrono::seconds(60)));
  auto stats = player::get_tech_stats(store, "p");
  EXPECT_EQ(stats.width, 160);
  EXPECT_EQ(stats.height, 120);
  EXPECT_EQ(stats.video_codec.find("mpeg4") != std::string::npos || stats.video_codec.find("MPEG-4") != std::string::npos,
            true)
      << stats.video_codec;
  EXPECT_EQ(stats.audio_channels, 1);

  ASSERT_TRUE(player::destroy_player(store, shell, "p"));
  EXPECT_EQ(store.size(), 0u);
  EXPECT_TRUE(player::get_tracks(store, "p").empty());
  EXPECT_TRUE(player::get_properties(store, "p").paused);
}

// A stream that reached its end is held paused on its last picture; loading (again) must play, or
// a player that reconnects after its stream ended stands still on the first picture.
TEST_F(PlayerRealMpvTest, ALoadAfterTheEndPlays) {
  ASSERT_FALSE(short_.empty()) << "ffmpeg could not make the clip";
  const std::string url = short_;
  ASSERT_TRUE(player::load_url(store, "p", url));
  ASSERT_TRUE(poll_until([&] { return player::get_property_flag(mpv(), "eof-reached"); }));
  EXPECT_TRUE(player::get_properties(store, "p").paused);

  // The ended file stands near 3 s: a position well inside the clip is the new load playing.
  ASSERT_TRUE(player::load_url(store, "p", url));
  EXPECT_TRUE(poll_until([&] {
    auto props = player::get_properties(store, "p");
    return !props.paused && props.position > 0.5 && props.position < 2.5;
  }, std::chrono::seconds(20))) << "paused " << player::get_properties(store, "p").paused << " at "
                                << player::get_properties(store, "p").position;
}

TEST_F(PlayerRealMpvTest, LiveOptionsAndReplacement) {
  ASSERT_TRUE(player::create_player(store, shell, {"p", {}, true}));
  EXPECT_EQ(store.size(), 1u);
  EXPECT_EQ(player::get_property_string(mpv(), "cache-secs").value_or(""), "8.000000");
  EXPECT_EQ(player::get_property_i64(mpv(), "demuxer-max-bytes"), 2097152);
  EXPECT_EQ(player::get_property_i64(mpv(), "demuxer-max-back-bytes"), 0);
  EXPECT_EQ(player::get_property_string(mpv(), "keep-open"), "yes");
  EXPECT_EQ(player::get_property_f64(mpv(), "volume-max"), 150.0);
  ASSERT_TRUE(player::create_player(store, shell, {"p", {}, false}));
  EXPECT_EQ(player::get_property_i64(mpv(), "demuxer-max-bytes"), 52428800);
  EXPECT_EQ(player::get_property_i64(mpv(), "demuxer-max-back-bytes"), 26214400);
}

// The desktop player names its sound drivers (leaving SDL's out); a name this libmpv does not know
// would be refused quietly and bring the automatic probe back.
TEST(PlayerRealMpvOptions, TheDesktopSoundDriversAreKnownToThisLibmpv) {
  const auto opts = player::creation_options(false, false);
  auto ao = std::find_if(opts.begin(), opts.end(), [](const player::MpvOption& o) { return o.name == "ao"; });
  ASSERT_NE(ao, opts.end());
  EXPECT_EQ(ao->text.find("sdl"), std::string::npos);
  const player::MpvEntryPoints& api = player::real_mpv();
  player::MpvInstance instance(api, api.create());
  ASSERT_NE(instance.mpv().handle, nullptr);
  EXPECT_TRUE(player::set_option_string(instance.mpv(), "ao", ao->text));
}

// The software renderer's scaler choices are not fatal at creation, so a libmpv that did not know
// them would quietly fall back to its slow defaults.
TEST(PlayerRealMpvOptions, TheSoftwarePictureScalersAreKnownToThisLibmpv) {
  const auto opts = player::creation_options(true, false);
  const player::MpvEntryPoints& api = player::real_mpv();
  player::MpvInstance instance(api, api.create());
  ASSERT_NE(instance.mpv().handle, nullptr);
  int seen = 0;
  for (const auto& o : opts) {
    if (o.name != "zimg-scaler" && o.name != "zimg-dither" && o.name != "sws-scaler") continue;
    ++seen;
    EXPECT_TRUE(player::set_option_string(instance.mpv(), o.name, o.text)) << o.name << "=" << o.text;
  }
  EXPECT_EQ(seen, 3);
}

}  // namespace
