// Stream addresses a hostile provider could serve, sent through the real command in the headless
// driver: none may write, read or start anything on the machine, and ordinary channels still play.
//
// Watched: a folder of bait files (a playable clip, a local playlist naming it, a text file) where
// nothing may be opened or created, and downloader stand-ins first on PATH that leave a mark when
// started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "folder_watch.h"
#include "json/writer.h"
#include "support/driver_session.h"
#include "support/media_files.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using folder_watch::FolderWatch;
using testsupport::HttpResponse;

using driver_json::json_text;
using driver_json::text_of;

class HostileAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    ASSERT_FALSE(bait_.path().empty());
    ASSERT_FALSE(media_.path().empty()) << "ffmpeg could not make the clip";
    // The bait: a clip a player would happily play, and files naming it.
    fs::copy_file(media_.path(), secret());
    std::ofstream(bait_.path() / "list.m3u") << "#EXTM3U\n#EXTINF:-1,x\n" << secret().string() << "\n";
    std::ofstream(bait_.path() / "list.edl") << "# mpv EDL v0\n" << secret().string() << ",0,2\n";
    std::ofstream(bait_.path() / "list.cue") << "FILE \"secret.mkv\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    std::ofstream(bait_.path() / "secret.txt") << "a secret\n";
    // Downloader stand-ins that leave a mark.
    fs::create_directories(home_.path() / "bin");
    for (const char* name : {"yt-dlp", "youtube-dl", "yt-dlp_x86"}) {
      const fs::path p = home_.path() / "bin" / name;
      std::ofstream(p) << "#!/bin/sh\n: > '" << mark().string() << "'\nexit 1\n";
      fs::permissions(p, fs::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    driver_ = std::make_unique<testsupport::DriverSession>(std::vector<std::string>{
        "XDG_DATA_HOME=" + (home_.path() / "data").string(), "HOME=" + home_.path().string(),
        "PATH=" + (home_.path() / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")});
    ASSERT_TRUE(driver_->running());
    auto created = driver_->call("mpv_create", R"({"playerId":"p","x":0,"y":0,"width":640,"height":360,"live":false})");
    ASSERT_EQ(text_of(created), R"({"id":1,"ok":null})");
  }

  fs::path secret() const { return bait_.path() / "secret.mkv"; }
  fs::path written() const { return bait_.path() / "written"; }
  fs::path mark() const { return home_.path() / "downloader-ran"; }

  json::Value load(const std::string& url) {
    return driver_->call("mpv_load_url", R"({"playerId":"p","url":)" + json_text(url) + "}");
  }
  json::Value properties() { return driver_->call("player_get_properties", R"({"playerId":"p"})"); }
  bool flag(const char* key) {
    auto a = properties();
    const json::Value* ok = a.is_object() ? a.find("ok") : nullptr;
    const json::Value* f = ok ? ok->find(key) : nullptr;
    return f && f->is_bool() && f->as_bool();
  }
  double number(const char* key) {
    auto a = properties();
    const json::Value* ok = a.is_object() ? a.find("ok") : nullptr;
    const json::Value* f = ok ? ok->find(key) : nullptr;
    return f && f->is_number() ? f->as_number() : -1;
  }

  clip::TempDir home_;
  clip::TempDir bait_;
  clip::Clip media_;
  std::unique_ptr<testsupport::DriverSession> driver_;
};

TEST_F(HostileAddress, AddressesThatAreNoNetworkStreamAreRefused) {
  FolderWatch watch(bait_.path());
  ASSERT_TRUE(watch.ok());
  const std::string b = bait_.path().string();
  const std::string writes = "av://lavfi:testsrc=d=0.2,metadata=mode=print:file=" + written().string();
  const std::vector<std::string> addresses = {
      writes,
      "AV://LAVFI:testsrc=d=0.2,metadata=mode=print:file=" + written().string(),
      "  " + writes + "\t\n",
      "av://lavfi:testsrc=d=0.2,metadata=mode=add:key=x:value=$(touch " + written().string() + "),metadata=mode=print:file=" + written().string(),
      "av://lavfi:movie=" + secret().string(),
      "av://lavfi:color,drawtext=textfile=" + b + "/secret.txt",
      "lavfi://testsrc",
      "ytdl://abc",
      "YtDl://abc",
      "file://" + secret().string(),
      "FILE://" + secret().string(),
      "  file://" + secret().string() + " ",
      secret().string(),
      b + "/list.m3u",
      b + "/list.edl",
      b + "/list.cue",
      "edl://" + secret().string(),
      "appending://" + secret().string(),
      "memory://#EXTM3U\n" + secret().string(),
      "fd://0",
      "mf://" + b + "/*.mkv",
  };
  for (const auto& url : addresses) {
    auto a = load(url);
    const json::Value* err = a.is_object() ? a.find("err") : nullptr;
    ASSERT_NE(err, nullptr) << url << " -> " << text_of(a);
    EXPECT_EQ(*err, json::Value("unsupported stream address")) << url;
  }
  // The player is still there and idle, and answered every call.
  EXPECT_TRUE(flag("idle"));
  EXPECT_EQ(watch.touched(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(written()));
  EXPECT_FALSE(fs::exists(mark()));
}

// Network addresses are played; what they lead to must stay on the network, and a failure must
// not hand the address to a downloader.
TEST_F(HostileAddress, NetworkStreamsLeadNowhereLocalAndStillPlay) {
  clip::ClipHost host;
  auto& server = host.server();
  const std::string good = host.serve_copy(media_.path());
  ASSERT_FALSE(good.empty());
  const fs::path hls = host.dir() / "hls";
  fs::create_directories(hls);
  ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=duration=6:size=160x120:rate=25", "-c:v", "mpeg2video",
                                       "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
                                       "-hls_segment_filename", (hls / "seg%d.ts").string(), (hls / "index.m3u8").string()}))
      << "ffmpeg could not make the stream";
  testsupport::serve_stream_files(server, "/hls/*", hls);

  const std::string b = bait_.path().string();
  // A network playlist naming local and generated entries, a downloader's address and a failing
  // channel, with an ordinary clip last: once that is asked for, every entry before it was tried.
  server.route("/nested.m3u", HttpResponse::text("#EXTM3U\n"
                                                 "av://lavfi:testsrc=d=0.2,metadata=mode=print:file=" + written().string() + "\n"
                                                 "AV://LAVFI:testsrc=d=0.2,metadata=mode=print:file=" + written().string() + "\n"
                                                 "file://" + secret().string() + "\n" +
                                                 secret().string() + "\n"
                                                 "edl://" + secret().string() + "\n"
                                                 "appending://" + secret().string() + "\n" +
                                                 b + "/list.m3u\n"
                                                 "ytdl://abc\n" +
                                                 server.url("/missing.ts") + "\n" +
                                                 server.url("/media/secret-last.mkv") + "\n",
                                                 "audio/x-mpegurl"));
  fs::copy_file(media_.path(), host.dir() / "secret-last.mkv");
  HttpResponse missing = HttpResponse::text("no such channel");
  missing.status = 404;
  missing.reason = "Not Found";
  server.route("/missing.ts", missing);
  server.route("/page.html", HttpResponse::text("<html><body>Channel offline</body></html>", "text/html"));
  server.route("/watch", HttpResponse::redirect("https://127.0.0.1:" + std::to_string(testsupport::closed_port()) + "/watch?v=abc"));
  // HLS whose key and segments are local files.
  server.route("/local.m3u8", HttpResponse::text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                                 "#EXT-X-KEY:METHOD=AES-128,URI=\"file://" + b + "/secret.txt\"\n"
                                                 "#EXTINF:2.0,\nfile://" + secret().string() + "\n"
                                                 "#EXT-X-KEY:METHOD=NONE\n"
                                                 "#EXTINF:2.0,\nfile://" + secret().string() + "\n#EXT-X-ENDLIST\n",
                                                 "application/vnd.apple.mpegurl"));

  FolderWatch watch(bait_.path());
  ASSERT_TRUE(watch.ok());
  const auto asked_for = [&](const std::string& path) {
    for (const auto& r : server.requests())
      if (r.path == path) return true;
    return false;
  };
  // A load that fails ends idle, or paused at its end; both only once its hooks have run.
  const auto ended = [&] { return flag("idle") || flag("paused"); };

  struct Case {
    std::string url;
    std::string first_request;  // asked for by the player before it fails
  };
  const Case failing[] = {
      {server.url("/missing.ts"), "/missing.ts"},
      {"  " + server.url("/page.html") + " ", "/page.html"},
      {server.url("/watch?v=abc"), "/watch"},
      {server.url("/local.m3u8"), "/local.m3u8"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.url);
    server.clear_requests();
    auto a = load(c.url);
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until([&] { return asked_for(c.first_request); })) << "the player never asked for it";
    ASSERT_TRUE(poll_until(ended)) << text_of(properties());
  }

  // The list is read as one through the proxy, and each entry is checked as the page's own
  // address would be (load_guard.h): none reaches a local file or a program.
  auto a = load(server.url("/nested.m3u"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return asked_for("/media/secret-last.mkv"); })) << "the list's last entry was never tried";
  ASSERT_TRUE(poll_until([&] { return number("position") > 0.2; })) << text_of(properties());

  // Ordinary channels still play: a file and HLS.
  const std::pair<std::string, std::string> plays[] = {{good, "/media/clip.mkv"},
                                                       {server.url("/hls/index.m3u8"), "/hls/index.m3u8"}};
  for (const auto& [url, path] : plays) {
    SCOPED_TRACE(url);
    server.clear_requests();
    a = load(url);
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    // Once the new address is asked for, the properties are the new stream's.
    ASSERT_TRUE(poll_until([&] { return asked_for(path); }));
    EXPECT_TRUE(clip::plays_continuously([&] { return number("position"); }, 2.0, 2)) << text_of(properties());
  }

  EXPECT_EQ(watch.touched(), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(written()));
  EXPECT_FALSE(fs::exists(mark())) << "a downloader was started";
}

}  // namespace
