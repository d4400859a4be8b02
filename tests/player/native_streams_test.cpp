// Streams that libmpv played on its own before the native players' http(s) went through the local
// proxy, played again through the real command in the headless driver: a provider's cookies on a
// list and on a redirect, https with a certificate nobody checked, a segment address that names
// its list in its query, and a list sent gzip-coded unasked. Each plays in a player of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "proxy/loop_guard.h"
#include "support/coded.h"
#include "support/driver_session.h"
#include "support/media_files.h"
#include "support/tls_front.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using driver_json::json_text;
using driver_json::text_of;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

// Hands out a cookie with the answer.
HttpResponse with_cookie(HttpResponse r, const std::string& cookie) {
  r.headers.emplace_back("Set-Cookie", cookie + "; Path=/");
  return r;
}

// The file dir holds under the request's name, to a request that brings the cookie; 403 to others.
testsupport::Handler files_wanting(fs::path dir, std::string cookie) {
  return [dir = std::move(dir), cookie = std::move(cookie)](const HttpRequest& req) {
    if (req.header("Cookie").find(cookie) != std::string::npos) return testsupport::stream_file_response(dir, req);
    HttpResponse refused = HttpResponse::text("no session");
    refused.status = 403;
    refused.reason = "Forbidden";
    return refused;
  };
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class NativeStreamsPlay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    hls_ = host_.dir() / "hls";
    fs::create_directories(hls_);
    ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v",
                                         "mpeg2video", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                         "-hls_segment_filename", (hls_ / "seg%d.ts").string(),
                                         (hls_ / "index.m3u8").string()}))
        << "ffmpeg could not make the stream";
    ASSERT_FALSE(host_.make("film.mp4", {"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v",
                                         "mpeg4", "-movflags", "+faststart"})
                     .empty())
        << "ffmpeg could not make the film";
    testsupport::serve_stream_files(host_.server(), "/hls/*", hls_);
    driver_ = std::make_unique<testsupport::DriverSession>(std::vector<std::string>{
        "XDG_DATA_HOME=" + (home_.path() / "data").string(), "HOME=" + home_.path().string()});
    ASSERT_TRUE(driver_->running());
  }

  // Whether url plays in a new player, as one stream: its position climbs across two of its
  // two-second segments (the film's length: six seconds) and never falls back.
  ::testing::AssertionResult plays(const std::string& url) {
    const std::string id = "p" + std::to_string(players_++);
    const std::string player = R"({"playerId":)" + json_text(id);
    auto created = driver_->call("mpv_create", player + R"(,"x":0,"y":0,"width":640,"height":360,"live":false})");
    EXPECT_NE(created.find("ok"), nullptr) << text_of(created);
    host_.server().clear_requests();
    auto loaded = driver_->call("mpv_load_url", player + R"(,"url":)" + json_text(url) + "}");
    EXPECT_NE(loaded.find("ok"), nullptr) << text_of(loaded);
    auto played = clip::plays_continuously(
        [&] {
          auto props = driver_->call("player_get_properties", player + "}");
          const json::Value* ok = props.is_object() ? props.find("ok") : nullptr;
          const json::Value* pos = ok ? ok->find("position") : nullptr;
          return pos && pos->is_number() ? pos->as_number() : 0.0;
        },
        2.0, 2);
    driver_->call("mpv_destroy", player + "}");
    return played;
  }

  clip::TempDir home_;
  clip::ClipHost host_;
  fs::path hls_;
  std::unique_ptr<testsupport::DriverSession> driver_;
  int players_ = 0;
};

TEST_F(NativeStreamsPlay, WhatLibmpvPlayedOnItsOwnPlays) {
  auto& up = host_.server();
  const std::string list = file_text(hls_ / "index.m3u8");
  ASSERT_NE(list.find("seg0.ts\n"), std::string::npos) << list;

  // A list that sets a cookie its segments want.
  up.route("/cookie/index.m3u8", with_cookie(HttpResponse::text(list, "application/vnd.apple.mpegurl"), "live=C1"));
  up.route("/cookie/*", files_wanting(hls_, "live=C1"));
  // A film whose cookie is set on the redirect to it.
  up.route("/vod/film", with_cookie(HttpResponse::redirect(up.url("/vod/film.mp4")), "vod=V1"));
  up.route("/vod/film.mp4", files_wanting(host_.dir(), "vod=V1"));
  // Segments whose addresses name their list in the query.
  std::string queried;
  for (std::size_t at = 0, nl; (nl = list.find('\n', at)) != std::string::npos; at = nl + 1) {
    const std::string line = list.substr(at, nl - at);
    queried += line + (line.ends_with(".ts") ? "?src=index.m3u8\n" : "\n");
  }
  up.route("/query/index.m3u8", HttpResponse::text(queried, "application/vnd.apple.mpegurl"));
  up.route("/query/*", [this](const HttpRequest& req) { return testsupport::stream_file_response(hls_, req); });
  // A list sent gzip-coded though nobody asked for it.
  HttpResponse gzipped = HttpResponse::text(testsupport::gzip_coded(list), "application/vnd.apple.mpegurl");
  gzipped.headers.emplace_back("Content-Encoding", "gzip");
  up.route("/gzip/index.m3u8", gzipped);
  up.route("/gzip/*", [this](const HttpRequest& req) { return testsupport::stream_file_response(hls_, req); });
  // https with a certificate that names no one anybody trusts.
  testsupport::TlsFront tls(up.port());

  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {
      {"HLS whose segments want the list's cookie", up.url("/cookie/index.m3u8")},
      {"mp4 whose cookie is set on a redirect", up.url("/vod/film")},
      {"HLS over https, self-signed", tls.url("/hls/index.m3u8")},
      {"mp4 over https, self-signed", tls.url("/media/film.mp4")},
      {"HLS segments with .m3u8 in their query", up.url("/query/index.m3u8")},
      {"HLS list sent gzip-coded", up.url("/gzip/index.m3u8")},
  };
  for (const auto& c : cases) EXPECT_TRUE(plays(c.url)) << c.name;
}

// Lists whose first bytes are no UTF-8 M3U or section header: one in UTF-16, an internet
// shortcut. Their entries are opened through the proxy like every other address, never by the
// player itself.
TEST_F(NativeStreamsPlay, ListsLibmpvReadsItselfAreReadThroughTheProxy) {
  auto& up = host_.server();
  const std::string entry = up.url("/hls/index.m3u8") + "\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : "#EXTM3U\n" + entry) utf16 += {c, '\0'};
  up.route("/utf16", HttpResponse::text(utf16, "text/plain"));
  up.route("/shortcut", HttpResponse::text("[InternetShortcut]\nURL=" + entry, "text/plain"));
  for (const char* path : {"/utf16", "/shortcut"}) {
    SCOPED_TRACE(path);
    EXPECT_TRUE(plays(up.url(path)));
    for (const auto& r : up.requests())
      EXPECT_EQ(r.header("Via"), proxy::kViaMark) << r.target << " was asked for by the player itself";
  }
}

}  // namespace
