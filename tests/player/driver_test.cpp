// The players through the real dispatcher in the headless command driver: create, load the
// generated clip, poll, list and switch tracks, destroy.
#include <gtest/gtest.h>

#include <algorithm>

#include "clip.h"
#include "support/driver_session.h"
#include "json/writer.h"

namespace {

using clip::poll_until;

std::string text_of(const json::Value& v) { return json::to_string(v); }

const json::Value* ok_of(const json::Value& answer) { return answer.is_object() ? answer.find("ok") : nullptr; }

double number_field(const json::Value& answer, const char* key) {
  const json::Value* ok = ok_of(answer);
  const json::Value* f = ok ? ok->find(key) : nullptr;
  return f && f->is_number() ? f->as_number() : -1;
}

TEST(PlayerDriver, CreateLoadPollSwitchDestroy) {
  clip::Clip media;
  ASSERT_FALSE(media.path().empty()) << "ffmpeg could not make the clip";
  clip::ClipHost host;
  const std::string address = host.serve_copy(media.path());
  ASSERT_FALSE(address.empty());
  clip::TempDir dir;
  testsupport::DriverSession driver({"XDG_DATA_HOME=" + (dir.path() / "data").string()});
  ASSERT_TRUE(driver.running());

  auto a = driver.call("mpv_create", R"({"playerId":"player-t1","x":0,"y":0,"width":1280,"height":800,"live":false})");
  ASSERT_EQ(text_of(a), R"({"id":1,"ok":null})");

  std::string url;
  json::append_escaped(url, address);
  a = driver.call("mpv_load_url", R"({"playerId":"player-t1","url":)" + url + "}");
  ASSERT_NE(ok_of(a), nullptr) << text_of(a);

  const std::string id = R"({"playerId":"player-t1"})";
  ASSERT_TRUE(poll_until([&] { return number_field(driver.call("player_get_properties", id), "duration") > 0; }));
  const double first = number_field(driver.call("player_get_properties", id), "position");
  ASSERT_TRUE(poll_until([&] { return number_field(driver.call("player_get_properties", id), "position") > first; }));

  // Two audio tracks and one subtitle.
  auto tracks_of = [&] {
    auto t = driver.call("mpv_get_tracks", id);
    const json::Value* ok = ok_of(t);
    return ok && ok->is_array() ? ok->as_array() : json::Array{};
  };
  auto count = [](const json::Array& tracks, const char* type) {
    return std::count_if(tracks.begin(), tracks.end(), [&](const json::Value& t) {
      return t.find("track_type") && *t.find("track_type") == json::Value(type);
    });
  };
  ASSERT_TRUE(poll_until([&] { return tracks_of().size() == 4; }));
  auto tracks = tracks_of();
  EXPECT_EQ(count(tracks, "audio"), 2);
  EXPECT_EQ(count(tracks, "sub"), 1);
  EXPECT_EQ(text_of(tracks[1]), R"({"id":1,"track_type":"audio","title":"English","lang":"eng","selected":true})");
  EXPECT_EQ(text_of(tracks[2]), R"({"id":2,"track_type":"audio","title":"Deutsch","lang":"ger","selected":false})");

  a = driver.call("mpv_set_audio_track", R"({"playerId":"player-t1","trackId":2})");
  ASSERT_NE(ok_of(a), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] {
    auto t = tracks_of();
    return t.size() == 4 && *t[2].find("selected") == json::Value(true) && *t[1].find("selected") == json::Value(false);
  }));

  auto stats = driver.call("player_get_tech_stats", id);
  EXPECT_EQ(number_field(stats, "width"), 160) << text_of(stats);

  a = driver.call("mpv_destroy", id);
  ASSERT_NE(ok_of(a), nullptr) << text_of(a);
  EXPECT_TRUE(ok_of(a)->is_null());
  // Gone: the defaults, "player not found", and a second destroy is no error.
  EXPECT_EQ(text_of(*ok_of(driver.call("player_get_properties", id))),
            R"({"duration":0.0,"position":0.0,"paused":true,"volume":100.0,"idle":false})");
  EXPECT_EQ(text_of(*driver.call("mpv_pause", id).find("err")), R"("player not found")");
  EXPECT_NE(ok_of(driver.call("mpv_destroy", id)), nullptr);
}

TEST(PlayerDriver, BridgeAnswersBadArguments) {
  clip::TempDir dir;
  testsupport::DriverSession driver({"XDG_DATA_HOME=" + (dir.path() / "data").string()});
  auto a = driver.call("mpv_create", R"({"playerId":"p","x":0,"y":0,"width":3000000000,"height":1,"live":false})");
  const json::Value* err = a.is_object() ? a.find("err") : nullptr;
  ASSERT_NE(err, nullptr) << text_of(a);
  EXPECT_EQ(err->as_string().rfind("invalid args `width` for command `mpv_create`: ", 0), 0u) << err->as_string();
  a = driver.call("mpv_set_audio_track", R"({"playerId":"p","trackId":1.5})");
  err = a.is_object() ? a.find("err") : nullptr;
  ASSERT_NE(err, nullptr) << text_of(a);
  EXPECT_EQ(err->as_string().rfind("invalid args `trackId` for command `mpv_set_audio_track`: ", 0), 0u);
}

}  // namespace
