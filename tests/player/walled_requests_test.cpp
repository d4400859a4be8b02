// Whatever a list names, however it is written, a player asks only the local proxy for it: lists
// the proxy's rewrite reads otherwise than libavformat does name addresses on a second server,
// which must hear of them only through the proxy (its Via mark), and never with the stream
// session's token. The player's environment exempts every host from proxies, as a user's may.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "folder_watch.h"
#include "support/media_files.h"
#include "support/http_server.h"
#include "support/tls_front.h"

namespace {

namespace fs = std::filesystem;
using clip::poll_until;
using folder_watch::FolderWatch;
using driver_json::text_of;
using testsupport::HttpResponse;

// An ID3v2 tag of 20 bytes (its header and ten bytes of padding), as libavformat passes over
// before it looks at a body.
const std::string kId3("ID3\x04\0\0\0\0\0\x0a" "\0\0\0\0\0\0\0\0\0\0", 20);

// A DASH manifest of one representation whose segments are at base.
std::string dash_manifest(const std::string& base) {
  return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
         "mediaPresentationDuration=\"PT6S\" minBufferTime=\"PT2S\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">"
         "<Period><AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" bandwidth=\"100000\" codecs=\"avc1.42c00d\">"
         "<BaseURL>" + base + "</BaseURL>"
         "<SegmentTemplate initialization=\"init.mp4\" media=\"s$Number$.m4s\" startNumber=\"1\" duration=\"2\" timescale=\"1\"/>"
         "</Representation></AdaptationSet></Period></MPD>\n";
}

long long resident_bytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  return 0;
}

class WalledRequests : public DriverPlayerTest {
 protected:
  void SetUp() override {
    serve_hls();
    start_player(false, {"no_proxy=*"});
    for (const char* path : {"/x.ts", "/key.bin", "/map.mp4", "/init.mp4"})
      other_.route(path, HttpResponse::text(std::string(188, 'G'), "application/octet-stream"));
    other_.route("/rendition.m3u8",
                 HttpResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + other_.url("/x.ts") +
                                        "\n#EXT-X-ENDLIST\n",
                                    "application/vnd.apple.mpegurl"));
  }

  std::string segment(int i) { return host_.server().url("/hls/seg" + std::to_string(i) + ".ts"); }

  // A media list of the film's segments after the given lines.
  std::string media_list(const std::string& lines) {
    std::string list = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n" + lines;
    for (int i = 0; i < 3; ++i) list += "#EXTINF:2.0,\n" + segment(i) + "\n";
    return list + "#EXT-X-ENDLIST\n";
  }

  // The second server's requests that came past the proxy (without its mark), and requests of
  // either server that carry the stream session's token.
  std::vector<std::string> past_proxy() {
    std::vector<std::string> seen;
    for (const auto& r : other_.requests())
      if (r.header("via").find("morvellance") == std::string::npos) seen.push_back(r.target);
    return seen;
  }
  std::vector<std::string> with_token() {
    std::vector<std::string> seen;
    for (auto* server : {&other_, &host_.server()})
      for (const auto& r : server->requests())
        if (!r.header("x-morvellance-stream").empty()) seen.push_back(r.target);
    return seen;
  }
  bool other_asked_for(const std::string& path) {
    const auto requests = other_.requests();
    return std::any_of(requests.begin(), requests.end(), [&](const auto& r) { return r.path == path; });
  }

  testsupport::HttpServer other_;
};

TEST_F(WalledRequests, AddressesTheRewriteMissesReachOthersOnlyThroughTheProxy) {
  struct Case {
    const char* name;
    std::string type;
    std::string body;
    std::string asked;  // what the second server is asked for once the player met the address
  };
  const std::string x = other_.url("/x.ts");
  const std::string dash = dash_manifest(other_.url("/"));
  const std::string master_tail = "#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"a\"\n" + host_.server().url("/hls/index.m3u8") + "\n";
  const Case cases[] = {
      {"a lone CR ends a line", "application/vnd.apple.mpegurl",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\r" + x + "\n#EXT-X-ENDLIST\n", "/x.ts"},
      {"a NUL inside a comment line", "application/vnd.apple.mpegurl",
       "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n#note" + std::string(1, '\0') + x + "\n#EXT-X-ENDLIST\n", "/x.ts"},
      {"an unquoted key", "application/vnd.apple.mpegurl",
       media_list("#EXT-X-KEY:METHOD=AES-128,URI=" + other_.url("/key.bin") + "\n"), "/key.bin"},
      {"an unquoted map", "application/vnd.apple.mpegurl",
       media_list("#EXT-X-MAP:URI=" + other_.url("/map.mp4") + "\n"), "/map.mp4"},
      {"an unquoted rendition", "application/vnd.apple.mpegurl",
       "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=" + other_.url("/rendition.m3u8") + "\n" + master_tail,
       "/rendition.m3u8"},
      {"two keys in one tag", "application/vnd.apple.mpegurl",
       media_list("#EXT-X-KEY:METHOD=AES-128,URI=\"" + host_.server().url("/k.bin") + "\",URI=\"" + other_.url("/key.bin") + "\"\n"),
       "/key.bin"},
      {"two maps in one tag", "application/vnd.apple.mpegurl",
       media_list("#EXT-X-MAP:URI=\"" + host_.server().url("/m.mp4") + "\",URI=\"" + other_.url("/map.mp4") + "\"\n"),
       "/map.mp4"},
      {"an ID3v2 tag before a list", "application/vnd.apple.mpegurl",
       kId3 + "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + x + "\n#EXT-X-ENDLIST\n", "/x.ts"},
      {"an ID3v2 tag before a manifest", "application/dash+xml", kId3 + dash, "/init.mp4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    other_.clear_requests();
    host_.server().clear_requests();
    host_.server().route("/list", HttpResponse::text(c.body, c.type));
    auto a = load(host_.server().url("/list"));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    ASSERT_TRUE(poll_until([&] { return other_asked_for(c.asked); })) << "the player never met the address";
    EXPECT_EQ(past_proxy(), std::vector<std::string>{}) << "asked of the second server past the proxy";
    EXPECT_EQ(with_token(), std::vector<std::string>{}) << "the stream session's token went upstream";
  }
}

// A segment is read as what its bytes are, whatever it is named, and only in the formats a stream
// may have. One that is a list or a manifest opens nothing it names: the second server hears of
// nothing, not even through the proxy, and no local file is opened. One that is an image or a
// text of another format does not play. The segments are named with no extension, so that only
// their bytes tell what they are; the stream fails, and the film plays after.
TEST_F(WalledRequests, ASegmentThatIsNoMediaOpensNothingAndDoesNotPlay) {
  clip::TempDir bait;
  ASSERT_FALSE(bait.path().empty());
  const fs::path secret = bait.path() / "secret.ts", key = bait.path() / "secret.key";
  fs::copy_file(host_.dir() / "hls" / "seg0.ts", secret);
  std::ofstream(key) << "0123456789abcdef";
  const fs::path picture = host_.dir() / "picture.png";
  ASSERT_TRUE(testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120", "-frames:v", "1", picture.string()}));
  std::ifstream in(picture, std::ios::binary);
  const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(png.size(), 100u);

  const auto hls = [](const std::string& key_uri, const std::string& segment) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + key_uri + "\"\n#EXTINF:2.0,\n" + segment +
           "\n#EXT-X-ENDLIST\n";
  };
  struct Case {
    const char* name;
    std::string type;
    std::string body;
  };
  const Case cases[] = {
      {"an HLS list naming the second server, disguised", "image/jpeg", hls(other_.url("/key.bin"), other_.url("/x.ts"))},
      {"an HLS list naming the second server", "application/vnd.apple.mpegurl", hls(other_.url("/key.bin"), other_.url("/x.ts"))},
      {"an HLS list naming local files", "application/vnd.apple.mpegurl", hls("file://" + key.string(), "file://" + secret.string())},
      {"a DASH manifest naming the second server", "application/dash+xml", dash_manifest(other_.url("/"))},
      {"a DASH manifest naming a local folder", "application/dash+xml", dash_manifest("file://" + bait.path().string() + "/")},
      {"an image", "image/png", png},
      {"a concat list naming a local file and the second server", "text/plain",
       "ffconcat version 1.0\nfile 'file:" + secret.string() + "'\nfile '" + other_.url("/x.ts") + "'\n"},
  };
  FolderWatch watch(bait.path());
  ASSERT_TRUE(watch.ok());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string segment = "/no-media/" + std::to_string(n++) + "/seg";
    host_.server().route(segment, HttpResponse::text(c.body, c.type));
    host_.server().route("/list", HttpResponse::text("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                                         host_.server().url(segment) + "\n#EXTINF:2.0,\n" +
                                                         host_.server().url(segment) + "?n=2\n#EXT-X-ENDLIST\n",
                                                     "application/vnd.apple.mpegurl"));
    other_.clear_requests();
    host_.server().clear_requests();
    auto a = load(host_.server().url("/list"));
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
    bool played = false;
    ASSERT_TRUE(poll_until([&] {
      played = played || number("position") > 0;
      return played || (asked_for(segment) && flag("idle"));
    })) << text_of(last_);
    EXPECT_FALSE(played) << "what is no media played";
    EXPECT_FALSE(asked_past_proxy(segment)) << "the player asked the provider itself";
    std::vector<std::string> asked_of_other;
    for (const auto& r : other_.requests()) asked_of_other.push_back(r.target);
    EXPECT_EQ(asked_of_other, std::vector<std::string>{}) << "the second server was asked";
    EXPECT_EQ(watch.touched(), std::vector<std::string>{}) << "a local file was opened";
    EXPECT_EQ(with_token(), std::vector<std::string>{}) << "the stream session's token went upstream";
  }
  host_.server().clear_requests();
  auto a = load(host_.server().url("/hls/index.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return asked_for("/hls/index.m3u8"); }));
  EXPECT_TRUE(plays_continuously(2.0, 2));
}

// An https address a list names reaches its server only through the proxy: beneath a stream the
// player has no https of its own (it would reach the provider past the proxy's reading), and the
// segment after it still plays.
TEST_F(WalledRequests, AnHttpsAddressReachesItsServerOnlyThroughTheProxy) {
  testsupport::TlsFront tls(other_.port());
  host_.server().route("/list", HttpResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\r" + tls.url("/x.ts") +
                                                       "\n#EXTINF:2.0,\n" + segment(1) + "\n#EXT-X-ENDLIST\n",
                                                   "application/vnd.apple.mpegurl"));
  auto a = load(host_.server().url("/list"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return other_asked_for("/x.ts") || asked_for("/hls/seg1.ts"); })) << text_of(last_);
  EXPECT_EQ(past_proxy(), std::vector<std::string>{}) << "the player reached the https server past the proxy";
  EXPECT_EQ(with_token(), std::vector<std::string>{}) << "the stream session's token went upstream";
}

// A rendition list that never ends, named where the rewrite does not look: held by the proxy to
// its bound, so the program does not grow with it, and the film still plays.
TEST_F(WalledRequests, AnEndlessRenditionListIsBounded) {
  std::atomic<long long> sent{0};
  other_.route("/endless.m3u8", [&](const testsupport::HttpRequest&) {
    HttpResponse r;
    r.headers.push_back({"Content-Type", "application/vnd.apple.mpegurl"});
    r.chunked = true;
    r.stream = [&sent, line = "#EXTINF:2.0,\n" + other_.url("/x.ts") + "\n"](std::string& next) {
      next = sent == 0 ? "#EXTM3U\n#EXT-X-TARGETDURATION:2\n" : "";
      while (next.size() < (64u << 10)) next += line;
      sent += static_cast<long long>(next.size());
      return sent < (2LL << 30);
    };
    return r;
  });
  host_.server().route("/master.m3u8",
                       HttpResponse::text("#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"x\",URI=" +
                                              other_.url("/endless.m3u8") + "\n#EXT-X-STREAM-INF:BANDWIDTH=100000,AUDIO=\"a\"\n" +
                                              host_.server().url("/hls/index.m3u8") + "\n",
                                          "application/vnd.apple.mpegurl"));
  const long long before = resident_bytes(driver_->pid());
  ASSERT_GT(before, 0);
  long long peak = before;
  auto a = load(host_.server().url("/master.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until(
      [&] {
        peak = std::max(peak, resident_bytes(driver_->pid()));
        return peak - before >= (96LL << 20) || (other_asked_for("/endless.m3u8") && (flag("idle") || number("position") > 0.5));
      },
      std::chrono::seconds(120)))
      << sent.load() << " bytes sent; " << text_of(last_);
  EXPECT_LT(peak - before, 96LL << 20) << "the program grew with the list: " << sent.load() << " bytes sent";
  EXPECT_EQ(past_proxy(), std::vector<std::string>{});
  EXPECT_EQ(with_token(), std::vector<std::string>{});
}

}  // namespace
