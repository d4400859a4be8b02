// Radio and the audio and older containers providers serve, as files and as endless stations:
// played through the real command in the headless driver, and Shoutcast stations through the same
// load in a real player of this process, whose metadata the page's commands do not carry. Every
// stream reaches the player through the local proxy.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "fake_mpv.h"
#include "player/controls.h"
#include "player/mpv_store.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A body with no length, sent piece by piece until it ends, as a station sends its stream.
HttpResponse station_answer(std::string status_line, std::vector<std::pair<std::string, std::string>> headers,
                            std::string body) {
  HttpResponse r;
  r.status_line = std::move(status_line);
  r.headers = std::move(headers);
  auto held = std::make_shared<std::string>(std::move(body));
  r.stream = [held, at = std::size_t(0)](std::string& next) mutable {
    next = held->substr(at, 16384);
    at += next.size();
    return at < held->size();
  };
  return r;
}

class RadioContainers : public DriverPlayerTest {
 protected:
  void SetUp() override { start_player(false); }

  // A new player "p" for each stream: nothing of the last one's position is left to read.
  void fresh_player() {
    driver_->call("mpv_destroy", R"({"playerId":"p"})");
    auto created = driver_->call("mpv_create", R"({"playerId":"p","x":0,"y":0,"width":640,"height":360,"live":false})");
    ASSERT_NE(created.find("ok"), nullptr) << text_of(created);
  }

  // Loads url in a new player and waits until its time has passed two seconds or it stands idle
  // after the provider was asked for path; true for the first.
  bool plays(const std::string& url, const std::string& path) {
    fresh_player();
    host_.server().clear_requests();
    auto loaded = load(url);
    EXPECT_NE(loaded.find("ok"), nullptr) << text_of(loaded);
    bool played = false;
    poll_until([&] {
      played = number("position") >= 2.0;
      return played || (asked_for(path) && flag("idle"));
    });
    return played;
  }
};

TEST_F(RadioContainers, AudioAndOlderContainersPlay) {
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=8"};
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = tone;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Ogg Vorbis", "tone.ogg", with({"-c:a", "libvorbis"})},
      {"Ogg Opus", "tone.opus", with({"-c:a", "libopus", "-ar", "48000"})},
      {"FLAC in Ogg", "tone.oga", with({"-c:a", "flac"})},
      {"FLAC", "tone.flac", with({"-c:a", "flac"})},
      {"WAV", "tone.wav", with({"-c:a", "pcm_s16le"})},
      {"WMA (ASF)", "tone.wma", with({"-c:a", "wmav2"})},
      {"WMV (ASF)", "film.wmv",
       {"-f", "lavfi", "-i", "testsrc=duration=8:size=160x120:rate=25", "-f", "lavfi", "-i",
        "sine=frequency=440:duration=8", "-c:v", "wmv2", "-c:a", "wmav2"}},
  };
  for (const auto& c : cases) {
    const std::string url = host_.make(c.file, c.args);
    ASSERT_FALSE(url.empty()) << "ffmpeg could not make " << c.name;
    EXPECT_TRUE(plays(url, std::string("/media/") + c.file)) << c.name << ": " << text_of(last_);
  }
}

// An Icecast station: an Ogg stream with no length behind an HTTP/1.0 head with its icy lines.
TEST_F(RadioContainers, AnIcecastOggStationPlays) {
  ASSERT_FALSE(host_.make("station.ogg", {"-f", "lavfi", "-i", "sine=frequency=330:duration=30", "-c:a", "libvorbis"})
                   .empty());
  const std::string ogg = file_text(host_.dir() / "station.ogg");
  host_.server().route("/stream", station_answer("HTTP/1.0 200 OK",
                                                 {{"Content-Type", "application/ogg"},
                                                  {"icy-name", "Night Radio"},
                                                  {"icy-br", "112"},
                                                  {"icy-pub", "1"},
                                                  {"Cache-Control", "no-cache"}},
                                                 ogg));
  EXPECT_TRUE(plays(host_.server().url("/stream"), "/stream")) << text_of(last_);
}

// What a provider may serve that is no stream stays unread: an image, subtitles alone, game music
// (libavformat's emulator reads any such file whole), a concatenation script naming a stream.
TEST_F(RadioContainers, ImagesSubtitlesGameMusicAndScriptsStayUnread) {
  const std::string tone = host_.make("tone.wav", {"-f", "lavfi", "-i", "sine=duration=8", "-ar", "22050"});
  ASSERT_FALSE(tone.empty());
  ASSERT_FALSE(host_.make("picture.png", {"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1"}).empty());
  std::string spc = "SNES-SPC700 Sound File Data v0.30\x1A\x1A\x1A\x1E";
  spc.resize(0x10200, '\0');
  auto& up = host_.server();
  up.route("/game.spc", HttpResponse::text(spc, "application/octet-stream"));
  up.route("/subs.srt", HttpResponse::text("1\n00:00:00,000 --> 00:00:08,000\nHello\n\n", "text/plain"));
  up.route("/list.ffconcat", HttpResponse::text("ffconcat version 1.0\nfile " + tone + "\n", "text/plain"));
  for (const char* path : {"/media/picture.png", "/game.spc", "/subs.srt", "/list.ffconcat"}) {
    SCOPED_TRACE(path);
    fresh_player();
    up.clear_requests();
    auto loaded = load(up.url(path));
    ASSERT_NE(loaded.find("ok"), nullptr) << text_of(loaded);
    ASSERT_TRUE(poll_until([&] { return (asked_for(path) && flag("idle")) || number("duration") > 0; }))
        << text_of(last_);
    EXPECT_TRUE(flag("idle")) << text_of(last_);
    EXPECT_FALSE(asked_for("/media/tone.wav")) << "a script's entry was opened";
  }
}

// A Shoutcast station: "ICY 200 OK", then its audio with the titles every icy-metaint bytes to a
// player that asks for them.
constexpr std::size_t kMetaint = 8192;
const std::string kTitle = "Night Train - Blue Hour";

// After every kMetaint bytes of audio one length byte (in 16-byte units) and the metadata padded
// with NULs: the title in the first block, none (a lone 0) after it until it changes.
std::string with_titles(const std::string& audio) {
  std::string meta = "StreamTitle='" + kTitle + "';StreamUrl='';";
  meta.resize((meta.size() + 15) / 16 * 16, '\0');
  std::string out;
  for (std::size_t at = 0; at + kMetaint <= audio.size(); at += kMetaint) {
    out.append(audio, at, kMetaint);
    if (at == 0)
      out += char(meta.size() / 16) + meta;
    else
      out += '\0';
  }
  return out;
}

testsupport::Handler shoutcast(std::string audio, std::string type) {
  return [audio = std::move(audio), type = std::move(type)](const HttpRequest& req) {
    std::vector<std::pair<std::string, std::string>> headers = {
        {"icy-notice1", "<BR>This stream requires a player<BR>"}, {"icy-name", "Night Radio"},
        {"icy-genre", "Jazz"}, {"icy-pub", "1"}, {"icy-br", "64"}, {"content-type", type}};
    const bool titles = req.header("Icy-MetaData") == "1";
    if (titles) headers.emplace_back("icy-metaint", std::to_string(kMetaint));
    return station_answer("ICY 200 OK", std::move(headers), titles ? with_titles(audio) : audio);
  };
}

class ShoutcastRadio : public ::testing::Test {
 protected:
  void SetUp() override {
    std::setlocale(LC_NUMERIC, "C");
    const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=frequency=440:duration=20", "-b:a", "64k"};
    for (const auto& [file, codec] : {std::pair{"station.mp3", "libmp3lame"}, std::pair{"station.aac", "aac"}}) {
      std::vector<std::string> args = tone;
      args.insert(args.end(), {"-c:a", codec});
      ASSERT_FALSE(host_.make(file, args).empty()) << "ffmpeg could not make " << file;
    }
    auto& up = host_.server();
    up.route("/mp3", shoutcast(file_text(host_.dir() / "station.mp3"), "audio/mpeg"));
    up.route("/aac", shoutcast(file_text(host_.dir() / "station.aac"), "audio/aacp"));
  }

  player::Mpv mpv(const std::string& id) {
    player::Mpv out{};
    store_.with_player(id, [&](player::MpvPlayer& p) { out = p.instance.mpv(); });
    return out;
  }

  // Whether every request for the station asked for its titles.
  bool titles_asked(const std::string& station) {
    int asked = 0;
    for (const auto& r : host_.server().requests()) {
      if (r.path != station) continue;
      if (r.header("Icy-MetaData") != "1") return false;
      ++asked;
    }
    return asked > 0;
  }

  clip::ClipHost host_;
  player::MpvStore store_;  // the real libmpv
  fake::FakeShell shell_{true};
};

// The station plays with its name and title, also when a list names it. (A player made for live
// channels keeps no cache behind its position, and libmpv 0.35 then drops a station's titles: the
// players here are film players.)
TEST_F(ShoutcastRadio, StationsPlayWithTheirTitles) {
  auto& up = host_.server();
  const std::string mp3 = up.url("/mp3");
  up.route("/station.pls", HttpResponse::text("[playlist]\nNumberOfEntries=1\nFile1=" + mp3 +
                                                  "\nTitle1=Night Radio\nLength1=-1\nVersion=2\n",
                                              "audio/x-scpls"));
  up.route("/station.m3u", HttpResponse::text("#EXTM3U\n#EXTINF:-1,Night Radio\n" + up.url("/aac") + "\n",
                                              "audio/x-mpegurl"));
  struct Case {
    const char* name;
    std::string url;
    const char* station;
  };
  const Case cases[] = {
      {"mp3", mp3, "/mp3"},
      {"aac", up.url("/aac"), "/aac"},
      {"PLS naming an mp3 station", up.url("/station.pls"), "/mp3"},
      {"M3U naming an aac station", up.url("/station.m3u"), "/aac"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string id = "r" + std::to_string(n++);
    ASSERT_TRUE(player::create_player(store_, shell_, {id, {0, 0, 640, 360}, false}));
    up.clear_requests();
    ASSERT_TRUE(player::load_url(store_, id, c.url));
    player::PlayerProperties props;
    std::string name, title;
    poll_until([&] {
      props = player::get_properties(store_, id);
      name = player::get_property_string(mpv(id), "metadata/by-key/icy-name").value_or("");
      title = player::get_property_string(mpv(id), "metadata/by-key/icy-title").value_or("");
      return (props.position >= 2.0 && !title.empty()) || (props.idle && host_.asked_for(c.station));
    });
    EXPECT_GE(props.position, 2.0) << "the station did not play";
    EXPECT_EQ(name, "Night Radio");
    EXPECT_EQ(title, kTitle);
    EXPECT_TRUE(titles_asked(c.station)) << "the player's ask for titles was lost";
    ASSERT_TRUE(player::destroy_player(store_, shell_, id));
  }
}

}  // namespace
