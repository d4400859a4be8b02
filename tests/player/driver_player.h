// A test with one player in the headless driver, and a loopback host serving its streams: the
// commands run as the page sends them, and the player is read back through them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "json/value.h"
#include "support/driver_session.h"
#include "support/media_files.h"

class DriverPlayerTest : public ::testing::Test {
 protected:
  // Starts the driver with a home of its own (and env's further entries) and creates the player "p".
  void start_player(bool live, std::vector<std::string> env = {}) {
    ASSERT_FALSE(home_.path().empty());
    env.push_back("XDG_DATA_HOME=" + (home_.path() / "data").string());
    env.push_back("HOME=" + home_.path().string());
    driver_ = std::make_unique<testsupport::DriverSession>(env);
    ASSERT_TRUE(driver_->running());
    auto created = driver_->call("mpv_create", std::string(R"({"playerId":"p","x":0,"y":0,"width":640,"height":360,"live":)") +
                                                   (live ? "true" : "false") + "}");
    ASSERT_EQ(driver_json::text_of(created), R"({"id":1,"ok":null})");
  }

  // Serves a six-second HLS film (three segments) at /hls/index.m3u8, made by ffmpeg.
  void serve_hls() {
    const std::filesystem::path hls = host_.dir() / "hls";
    std::filesystem::create_directories(hls);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v",
                                         "mpeg2video", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                         "-hls_segment_filename", (hls / "seg%d.ts").string(),
                                         (hls / "index.m3u8").string()}))
        << "ffmpeg could not make the stream";
    testsupport::serve_stream_files(host_.server(), "/hls/*", hls);
  }

  json::Value load(const std::string& url) {
    return driver_->call("mpv_load_url", R"({"playerId":"p","url":)" + driver_json::json_text(url) + "}");
  }
  const json::Value* property(const char* key) {
    last_ = driver_->call("player_get_properties", R"({"playerId":"p"})");
    const json::Value* ok = last_.is_object() ? last_.find("ok") : nullptr;
    return ok ? ok->find(key) : nullptr;
  }
  bool flag(const char* key) {
    const json::Value* f = property(key);
    return f && f->is_bool() && f->as_bool();
  }
  double number(const char* key) {
    const json::Value* f = property(key);
    return f && f->is_number() ? f->as_number() : -1;
  }
  // Whether the stream plays as one across `boundaries` segments of `segment` seconds (clip.h).
  ::testing::AssertionResult plays_continuously(double segment, int boundaries) {
    auto played = clip::plays_continuously([this] { return number("position"); }, segment, boundaries);
    if (!played) played << "; last read " << driver_json::text_of(last_);
    return played;
  }
  // Whether the host was asked for path since its requests were last cleared.
  bool asked_for(const std::string& path) {
    for (const auto& r : host_.server().requests())
      if (r.path == path) return true;
    return false;
  }
  // The same, asked without the local proxy's mark: past every bound the proxy keeps.
  bool asked_past_proxy(const std::string& path) {
    for (const auto& r : host_.server().requests())
      if (r.path == path && r.header("via").find("morvellance") == std::string::npos) return true;
    return false;
  }

  clip::TempDir home_;
  clip::ClipHost host_;
  std::unique_ptr<testsupport::DriverSession> driver_;
  json::Value last_;  // the last properties read
};
