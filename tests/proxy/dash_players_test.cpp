// A native player's DASH stream through the proxy over real sockets: the manifest is answered
// with an HLS master, the media lists it names are written from the manifest held for the stream,
// bounded as HLS lists are; the page's own requests keep the rewritten manifest.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drains.h"
#include "net/url.h"
#include "proxy/dash_rewrite.h"
#include "proxy/server.h"
#include "proxy/stream_sessions.h"
#include "raw_client.h"
#include "support/http_server.h"
#include "support/media_files.h"

namespace {

using proxytest::Answer;
using proxytest::parse_answer;
using proxytest::round_trip;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

const std::string kOk = "HTTP/1.1 200 OK";
const std::string kBadGateway = "HTTP/1.1 502 Bad Gateway";
const std::string kForbidden = "HTTP/1.1 403 Forbidden";

std::string mpd(const std::string& root, const std::string& periods) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
         "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" minBufferTime=\"PT2S\" " +
         root + ">" + periods + "</MPD>\n";
}

// Of a codec MPEG-TS is not given here (MPEG-4 Visual): its segments pass as the provider wrote
// them, with the initialization as EXT-X-MAP.
std::string representation(const std::string& id, const std::string& inside = "") {
  return "<Representation id=\"" + id + "\" bandwidth=\"500000\" codecs=\"mp4v.20.9\" width=\"640\" height=\"360\">" +
         inside + "</Representation>";
}

std::string template_period(const std::string& representations, const std::string& set_extra = "") {
  return "<Period id=\"p0\" start=\"PT0S\"><AdaptationSet mimeType=\"video/mp4\" contentType=\"video\">" + set_extra +
         "<SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"1\" "
         "initialization=\"init-$RepresentationID$.m4s\" media=\"seg-$RepresentationID$-$Number$.m4s\"/>" +
         representations + "</AdaptationSet></Period>";
}

const std::string kStatic = mpd("type=\"static\" mediaPresentationDuration=\"PT6S\"", template_period(representation("v1")));
const std::string kLive = mpd(
    "type=\"dynamic\" availabilityStartTime=\"1970-01-01T00:00:00Z\" minimumUpdatePeriod=\"PT1S\" "
    "timeShiftBufferDepth=\"PT20S\" maxSegmentDuration=\"PT2S\"",
    template_period(representation("v1")));

// The lines of a list, without their ends.
std::vector<std::string> lines(const std::string& list) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start < list.size();) {
    std::size_t end = list.find('\n', start);
    if (end == std::string::npos) end = list.size();
    out.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The addresses an HLS list names: its lines that are no tags, and the URI of its tags.
std::vector<std::string> named(const std::string& list) {
  std::vector<std::string> out;
  for (const auto& line : lines(list)) {
    if (line.empty()) continue;
    if (line.front() != '#') {
      out.push_back(line);
    } else if (const std::size_t uri = line.find("URI=\""); uri != std::string::npos) {
      const std::size_t open = uri + 5;
      out.push_back(line.substr(open, line.find('"', open) - open));
    }
  }
  return out;
}

// Each media sequence number of a list with the address of its segment.
std::map<long long, std::string> by_sequence(const std::string& list) {
  std::map<long long, std::string> out;
  const std::size_t tag = list.find("#EXT-X-MEDIA-SEQUENCE:");
  long long n = tag == std::string::npos ? 0 : std::stoll(list.substr(tag + 22));
  bool segment = false;
  for (const auto& line : lines(list)) {
    if (line.starts_with("#EXTINF:")) segment = true;
    if (!line.empty() && line.front() != '#' && segment) {
      out[n++] = line;
      segment = false;
    }
  }
  return out;
}

class DashPlayers : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy::Settings s;
    s.upstream.connect_timeout = std::chrono::seconds(5);
    configure(s);
    auto r = proxy::Server::start(std::move(s));
    ASSERT_TRUE(r.ok()) << r.error();
    proxy_ = std::move(r.value());
    auto opened = proxy::StreamSession::open();
    ASSERT_TRUE(opened.ok()) << opened.error();
    stream_ = std::move(*opened);
  }
  virtual void configure(proxy::Settings&) {}
  std::string own() const { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }

  // A request for target (a path on the proxy), as the player sends it (with token) or the page.
  Answer get(const std::string& target, const std::string& token) const {
    std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(proxy_->port()) +
                      "\r\nOrigin: morvellance://localhost\r\n";
    if (!token.empty()) req += std::string(proxy::kStreamHeader) + ": " + token + "\r\n";
    return parse_answer(round_trip(proxy_->port(), req + "\r\n"));
  }
  Answer fetch(const std::string& address, const std::string& token) const {
    return get("/proxy?url=" + net::percent_encode(address), token);
  }
  // A proxy address a list names, asked for as the player asks.
  Answer follow(const std::string& address, const std::string& token) const {
    EXPECT_TRUE(address.starts_with(own() + "/")) << address;
    return get(address.substr(own().size()), token);
  }
  std::size_t asked(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : up_.requests()) n += r.path == path;
    return n;
  }

  std::unique_ptr<proxy::Server> proxy_;
  testsupport::HttpServer up_;
  proxy::StreamSession stream_;
};

// The player is given HLS, in either form it asks; the page is given the manifest rewritten.
TEST_F(DashPlayers, APlayerGetsAnHlsMasterAndThePageTheManifest) {
  up_.route("/vod/manifest.mpd", HttpResponse::text(kStatic, "application/dash+xml"));
  const std::string address = up_.url("/vod/manifest.mpd");
  // After its key, a list address carries the manifest's address.
  const std::string list_tail = "/" + net::percent_encode(up_.url("")) + "/vod/manifest.mpd";
  // libavformat sends the address as the list named it, not as a browser writes it.
  const std::string as_named = "HTTP://127.0.0.1:" + std::to_string(up_.port()) + "/vod/./manifest.mpd";
  const std::string absolute = "GET " + as_named + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(up_.port()) +
                               "\r\nOrigin: morvellance://localhost\r\n" + std::string(proxy::kStreamHeader) + ": " +
                               stream_.token() + "\r\n\r\n";
  for (const Answer& a : {fetch(address, stream_.token()), parse_answer(round_trip(proxy_->port(), absolute))}) {
    EXPECT_EQ(a.status_line, kOk) << a.body;
    EXPECT_EQ(a.header("Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size()));
    EXPECT_TRUE(a.body.starts_with("#EXTM3U\n")) << a.body;
    const auto lists = named(a.body);
    ASSERT_EQ(lists.size(), 1u) << a.body;
    const std::string key = lists[0].substr(0, lists[0].size() - list_tail.size()).substr(own().size());
    EXPECT_TRUE(lists[0].ends_with(list_tail)) << lists[0];
    EXPECT_TRUE(key.starts_with("/h/") && key.size() > 3 && key.find('/', 3) == std::string::npos) << lists[0];
    // Its list is written from the manifest just read.
    EXPECT_EQ(follow(lists[0], stream_.token()).status_line, kOk);
  }
  EXPECT_EQ(asked("/vod/manifest.mpd"), 2u);
  const Answer page = fetch(address, "");
  EXPECT_EQ(page.status_line, kOk);
  EXPECT_EQ(page.body, std::string(std::string_view(proxy::rewrite_manifest(kStatic, address, proxy_->port()).value())));
}

// The media lists are written from the manifest the proxy holds: the provider is asked for it
// once, every segment is a path-form address that reaches the provider, and a list address is
// answered to its stream alone.
TEST_F(DashPlayers, MediaListsAreWrittenFromTheHeldManifest) {
  up_.route("/vod/manifest.mpd", HttpResponse::text(kStatic, "application/dash+xml"));
  up_.route("/vod/*", HttpResponse::text(std::string(300, 's'), "video/iso.segment"));
  const Answer master = fetch(up_.url("/vod/manifest.mpd"), stream_.token());
  ASSERT_EQ(master.status_line, kOk) << master.body;
  const std::string list_address = named(master.body).at(0);
  for (int i = 0; i < 2; ++i) {
    const Answer list = follow(list_address, stream_.token());
    ASSERT_EQ(list.status_line, kOk) << list.body;
    EXPECT_EQ(list.header("Content-Type"), "application/vnd.apple.mpegurl");
    EXPECT_NE(list.body.find("#EXT-X-ENDLIST"), std::string::npos) << list.body;
    const auto segments = named(list.body);
    ASSERT_FALSE(segments.empty()) << list.body;
    for (const auto& s : segments) {
      EXPECT_TRUE(s.starts_with(own() + "/d/" + net::percent_encode(up_.url("")) + "/vod/")) << s;
      EXPECT_EQ(follow(s, stream_.token()).body, std::string(300, 's')) << s;
    }
  }
  EXPECT_EQ(asked("/vod/manifest.mpd"), 1u);

  // Without the stream's session the list address is refused before anything is asked.
  up_.clear_requests();
  auto other = proxy::StreamSession::open();
  ASSERT_TRUE(other.ok());
  const std::string ended = other->token();
  *other = proxy::StreamSession();
  for (const std::string& token : {std::string(), std::string(32, 'a'), ended})
    EXPECT_EQ(follow(list_address, token).status_line, kForbidden) << token;
  EXPECT_TRUE(up_.requests().empty());
}

// A list address carries the manifest's whole address, query fields and all: a stream that holds
// no manifest for it reads it again from there.
TEST_F(DashPlayers, AManifestAddressKeepsItsQuery) {
  up_.route("/live/manifest.mpd", [](const HttpRequest& r) {
    if (r.param("a") != "1" || r.param("x") != "1&y") return HttpResponse::text("refused", "text/plain");
    return HttpResponse::text(kStatic, "application/dash+xml");
  });
  const std::string address = up_.url("/live/manifest.mpd?a=1&x=1%26y");
  const Answer master = fetch(address, stream_.token());
  ASSERT_EQ(master.status_line, kOk) << master.body;
  const std::string list_address = named(master.body).at(0);
  EXPECT_TRUE(list_address.ends_with("/live/manifest.mpd?a=1&x=1%26y")) << list_address;
  auto again = proxy::StreamSession::open();
  ASSERT_TRUE(again.ok());
  const Answer list = follow(list_address, again->token());
  EXPECT_EQ(list.status_line, kOk) << list.body;
  EXPECT_FALSE(named(list.body).empty()) << list.body;
  EXPECT_EQ(asked("/live/manifest.mpd"), 2u);
  for (const auto& r : up_.requests()) EXPECT_EQ(r.target, "/live/manifest.mpd?a=1&x=1%26y");
}

// A live manifest marks its stream live and is read again once its update period has passed;
// each refresh of a list names the same segment under the same sequence number.
TEST_F(DashPlayers, ALiveListIsRefreshedWithStableSequenceNumbers) {
  up_.route("/live/manifest.mpd", HttpResponse::text(kLive, "application/dash+xml"));
  const Answer master = fetch(up_.url("/live/manifest.mpd"), stream_.token());
  ASSERT_EQ(master.status_line, kOk) << master.body;
  EXPECT_TRUE(stream_.live());
  const std::string list_address = named(master.body).at(0);
  const Answer first = follow(list_address, stream_.token());
  ASSERT_EQ(first.status_line, kOk) << first.body;
  EXPECT_EQ(first.body.find("#EXT-X-ENDLIST"), std::string::npos) << first.body;
  // Polled (bounded) until the proxy has read the manifest again.
  Answer later;
  for (int i = 0; i < 200 && asked("/live/manifest.mpd") < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    later = follow(list_address, stream_.token());
  }
  ASSERT_GE(asked("/live/manifest.mpd"), 2u);
  ASSERT_EQ(later.status_line, kOk) << later.body;
  const auto before = by_sequence(first.body), after = by_sequence(later.body);
  ASSERT_FALSE(before.empty());
  std::size_t shared = 0;
  for (const auto& [n, segment] : after)
    if (const auto it = before.find(n); it != before.end()) {
      EXPECT_EQ(segment, it->second) << n;
      ++shared;
    }
  EXPECT_GT(shared, 0u) << first.body << "\n" << later.body;
}

// A SegmentBase's index is read with a byte range, with the stream's cookies, once.
TEST_F(DashPlayers, ASegmentBaseIndexIsReadWithARange) {
  // A film: 100 bytes of initialization, a sidx of two references, then the media.
  const auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  };
  std::string sidx = be32(56) + "sidx" + be32(0) + be32(1) + be32(1000) + be32(0) + be32(0) + std::string{0, 0, 0, 2};
  sidx += be32(1000) + be32(2000) + be32(0x90000000u);
  sidx += be32(1200) + be32(2000) + be32(0x90000000u);
  const std::string film = std::string(100, 'i') + sidx + std::string(2200, 'm');
  const std::string manifest =
      mpd("type=\"static\" mediaPresentationDuration=\"PT4S\"",
          "<Period><AdaptationSet mimeType=\"video/mp4\" contentType=\"video\">" +
              representation("v1", "<BaseURL>film.mp4</BaseURL><SegmentBase indexRange=\"100-155\">"
                                   "<Initialization range=\"0-99\"/></SegmentBase>") +
              "</AdaptationSet></Period>");
  HttpResponse with_cookie = HttpResponse::text(manifest, "application/dash+xml");
  with_cookie.headers.emplace_back("Set-Cookie", "vod=V1; Path=/");
  up_.route("/vod/manifest.mpd", with_cookie);
  up_.route("/vod/film.mp4", [film](const HttpRequest& r) {
    const std::string range = r.header("Range");
    if (r.header("Cookie").find("vod=V1") == std::string::npos || !range.starts_with("bytes=")) {
      HttpResponse refused = HttpResponse::text("no", "text/plain");
      refused.status = 403;
      return refused;
    }
    const std::size_t dash = range.find('-');
    const std::size_t first = std::stoul(range.substr(6, dash - 6)), last = std::stoul(range.substr(dash + 1));
    HttpResponse part = HttpResponse::text(film.substr(first, last - first + 1), "video/mp4");
    part.status = 206;
    part.reason = "Partial Content";
    part.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                   std::to_string(film.size()));
    return part;
  });
  const Answer master = fetch(up_.url("/vod/manifest.mpd"), stream_.token());
  ASSERT_EQ(master.status_line, kOk) << master.body;
  for (int i = 0; i < 2; ++i) {
    const Answer list = follow(named(master.body).at(0), stream_.token());
    ASSERT_EQ(list.status_line, kOk) << list.body;
    EXPECT_NE(list.body.find("#EXT-X-BYTERANGE:"), std::string::npos) << list.body;
    for (const auto& s : named(list.body))
      EXPECT_EQ(s, own() + "/d/" + net::percent_encode(up_.url("")) + "/vod/film.mp4") << list.body;
  }
  std::vector<std::string> ranges;
  for (const auto& r : up_.requests())
    if (r.path == "/vod/film.mp4") ranges.push_back(r.header("Range"));
  EXPECT_EQ(ranges, std::vector<std::string>{"bytes=100-155"});
}

// What a manifest expands to is bounded: a list past the stream's bound, or past what a list may
// be, is refused whole; a protected manifest fails at once.
TEST_F(DashPlayers, ListsAreBoundedAndProtectedManifestsFail) {
  std::string many;
  for (int i = 0; i < 300; ++i) many += representation("v" + std::to_string(i));
  up_.route("/many.mpd", HttpResponse::text(mpd("type=\"static\" mediaPresentationDuration=\"PT6S\"",
                                                template_period(many)),
                                            "application/dash+xml"));
  const Answer master = fetch(up_.url("/many.mpd"), stream_.token());
  ASSERT_EQ(master.status_line, kOk) << master.body.substr(0, 300);
  const auto lists = named(master.body);
  ASSERT_EQ(lists.size(), 300u);
  std::size_t answered = 0;
  Answer refused;
  for (const auto& l : lists) {
    refused = follow(l, stream_.token());
    if (refused.status_line != kOk) break;
    ++answered;
  }
  EXPECT_EQ(refused.status_line, kBadGateway);
  EXPECT_EQ(refused.body, "proxy error: the stream's lists would take more than 134217728 bytes");
  // Each opened list costs the reader about half a megabyte: the bound is reached near 250.
  EXPECT_GT(answered, 200u);

  const std::string endless = mpd(
      "type=\"static\" mediaPresentationDuration=\"P3000D\"",
      "<Period><AdaptationSet mimeType=\"video/mp4\" contentType=\"video\"><SegmentTemplate timescale=\"1000\" "
      "media=\"s-$Time$.m4s\"><SegmentTimeline><S t=\"0\" d=\"2000\" r=\"100000000\"/></SegmentTimeline>"
      "</SegmentTemplate>" + representation("v1") + "</AdaptationSet></Period>");
  up_.route("/endless.mpd", HttpResponse::text(endless, "application/dash+xml"));
  auto other = proxy::StreamSession::open();
  ASSERT_TRUE(other.ok());
  const Answer endless_master = fetch(up_.url("/endless.mpd"), other->token());
  ASSERT_EQ(endless_master.status_line, kOk) << endless_master.body;
  const Answer endless_list = follow(named(endless_master.body).at(0), other->token());
  EXPECT_EQ(endless_list.status_line, kBadGateway);
  EXPECT_TRUE(endless_list.body.starts_with("proxy error: ")) << endless_list.body.substr(0, 300);

  const std::string drm = "<ContentProtection schemeIdUri=\"urn:uuid:edef8ba9-79d6-4ace-a3c8-27dcd51d21ed\"/>";
  up_.route("/drm.mpd", HttpResponse::text(mpd("type=\"static\" mediaPresentationDuration=\"PT6S\"",
                                               template_period(representation("v1"), drm)),
                                           "application/dash+xml"));
  const Answer protected_master = fetch(up_.url("/drm.mpd"), other->token());
  EXPECT_EQ(protected_master.status_line, kBadGateway);
  EXPECT_EQ(protected_master.body, "proxy error: DASH manifest is protected (DRM)");
}

// What the proxy holds for a stream goes as soon as its session ends.
TEST_F(DashPlayers, WhatIsHeldGoesWithTheStream) {
  up_.route("/vod/manifest.mpd", HttpResponse::text(kStatic, "application/dash+xml"));
  const Answer master = fetch(up_.url("/vod/manifest.mpd"), stream_.token());
  ASSERT_EQ(master.status_line, kOk) << master.body;
  ASSERT_TRUE(proxytest::drains(*proxy_));
  EXPECT_GE(proxy_->held_bytes(), kStatic.size());
  stream_ = proxy::StreamSession();
  EXPECT_EQ(proxy_->held_bytes(), 0u);
}

// ---- segments remuxed into MPEG-TS ---------------------------------------------------------------

// An H.264 film of two 2-second segments made with ffmpeg once, served with a cookie the provider
// sets on its manifest and asks for on every media request.
class DashPlayersTs : public DashPlayers {
 protected:
  static void SetUpTestSuite() {
    char name[] = "/tmp/morv-dash-ts-XXXXXX";
    if (!mkdtemp(name)) return;
    dir_ = new std::filesystem::path(name);
    made_ = testsupport::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=4", "-c:v",
                                     "libx264", "-preset", "veryfast", "-g", "50", "-sc_threshold", "0", "-f", "dash",
                                     "-seg_duration", "2", "-use_template", "1", "-use_timeline", "0",
                                     (*dir_ / "made.mpd").string()});
  }
  static void TearDownTestSuite() {
    if (dir_) std::filesystem::remove_all(*dir_);
    delete dir_;
    dir_ = nullptr;
  }
  void configure(proxy::Settings& s) override { s.max_remux_bytes = kRemuxBound; }
  void SetUp() override {
    ASSERT_TRUE(made_) << "ffmpeg could not make the film";
    DashPlayers::SetUp();
    const std::string manifest =
        mpd("type=\"static\" mediaPresentationDuration=\"PT4S\"",
            "<Period><AdaptationSet mimeType=\"video/mp4\" contentType=\"video\"><SegmentTemplate timescale=\"1000\" "
            "duration=\"2000\" startNumber=\"1\" initialization=\"init-stream0.m4s?k=1\" "
            "media=\"chunk-stream0-$Number%05d$.m4s?k=1\"/><Representation id=\"v1\" bandwidth=\"200000\" "
            "codecs=\"avc1.64000c\" width=\"160\" height=\"120\"/></AdaptationSet></Period>");
    HttpResponse with_cookie = HttpResponse::text(manifest, "application/dash+xml");
    with_cookie.headers.emplace_back("Set-Cookie", "vod=V1; Path=/");
    up_.route("/vod/manifest.mpd", with_cookie);
    up_.route("/vod/*", [](const HttpRequest& r) {
      if (r.header("Cookie").find("vod=V1") == std::string::npos) {
        HttpResponse refused = HttpResponse::text("no", "text/plain");
        refused.status = 403;
        return refused;
      }
      return testsupport::stream_file_response(*dir_, r);
    });
  }
  // The segment addresses of the film's media list, as the player is given them.
  std::vector<std::string> segments() {
    const Answer master = fetch(up_.url("/vod/manifest.mpd"), stream_.token());
    EXPECT_EQ(master.status_line, kOk) << master.body;
    const Answer list = follow(named(master.body).at(0), stream_.token());
    EXPECT_EQ(list.status_line, kOk) << list.body;
    EXPECT_EQ(list.body.find("#EXT-X-MAP"), std::string::npos) << list.body;
    return named(list.body);
  }

  static constexpr std::size_t kRemuxBound = std::size_t(1) << 20;
  static std::filesystem::path* dir_;
  static bool made_;
};

std::filesystem::path* DashPlayersTs::dir_ = nullptr;
bool DashPlayersTs::made_ = false;

// A segment of a codec MPEG-TS carries is named by its remux address (with its init section's)
// and answered in MPEG-TS with its length; the init section is asked for once for the stream;
// both go with the stream's cookies; the provider's path and query stay visible.
TEST_F(DashPlayersTs, SegmentsAreAnsweredInMpegTs) {
  const auto list = segments();
  ASSERT_EQ(list.size(), 2u);
  const std::string origin = net::percent_encode(up_.url(""));
  for (int n = 1; n <= 2; ++n) {
    const std::string& s = list[std::size_t(n - 1)];
    EXPECT_EQ(s, own() + "/t/-/-/" + net::percent_encode(up_.url("/vod/init-stream0.m4s?k=1")) + "/" + origin +
                     "/vod/chunk-stream0-0000" + std::to_string(n) + ".m4s?k=1");
    const Answer a = follow(s, stream_.token());
    ASSERT_EQ(a.status_line, kOk) << a.body.substr(0, 300);
    EXPECT_EQ(a.header("Content-Type"), "video/mp2t");
    EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size()));
    ASSERT_FALSE(a.body.empty());
    EXPECT_EQ(a.body.size() % 188, 0u);
    EXPECT_EQ(a.body[0], 0x47);
  }
  EXPECT_EQ(asked("/vod/init-stream0.m4s"), 1u);
  EXPECT_EQ(asked("/vod/chunk-stream0-00001.m4s"), 1u);
  ASSERT_TRUE(proxytest::drains(*proxy_));
  // The init section is held with the stream and goes with it.
  EXPECT_GT(proxy_->held_bytes(), 0u);
  stream_ = proxy::StreamSession();
  EXPECT_EQ(proxy_->held_bytes(), 0u);
}

// What cannot be answered in MPEG-TS is the proxy's 502 with its reason, and a remux address is
// answered to a player's stream alone, within the space its list came from.
TEST_F(DashPlayersTs, WhatCannotBeRemuxedIsRefused) {
  const auto list = segments();
  ASSERT_EQ(list.size(), 2u);
  const std::string init = net::percent_encode(up_.url("/vod/init-stream0.m4s?k=1"));
  const std::string origin = net::percent_encode(up_.url(""));
  up_.route("/bad/garbage.m4s", HttpResponse::text(std::string(5000, 'g'), "video/iso.segment"));
  up_.route("/bad/large.m4s", HttpResponse::text(std::string(kRemuxBound, 'm'), "video/iso.segment"));
  HttpResponse coded = HttpResponse::text(std::string(100, 'c'), "video/iso.segment");
  coded.headers.emplace_back("Content-Encoding", "gzip");
  up_.route("/bad/coded.m4s", coded);
  const struct {
    const char* name;
    std::string target;
    std::string status, body;  // the body's start
  } rows[] = {
      {"garbage", "/t/-/-/" + init + "/" + origin + "/bad/garbage.m4s", kBadGateway,
       "proxy error: segment could not be remuxed: it holds no media"},
      {"missing", "/t/-/-/" + init + "/" + origin + "/bad/missing.m4s", kBadGateway,
       "proxy error: segment answered 404"},
      {"over the bound", "/t/-/-/" + init + "/" + origin + "/bad/large.m4s", kBadGateway,
       "proxy error: segment larger than "},
      {"a content coding", "/t/-/-/" + init + "/" + origin + "/bad/coded.m4s", kBadGateway,
       "proxy error: segment sent in a content coding"},
      {"a range the provider does not give", "/t/-/0-99/" + init + "/" + origin + "/bad/missing.m4s", kBadGateway,
       "proxy error: segment answered 404"},
      {"a provider on a public address may not lead to loopback", "/t/~public/-/-/" + init + "/" + origin + "/vod/chunk-stream0-00001.m4s?k=1",
       kBadGateway, "proxy error: address refused: a provider on a public address may not lead to a loopback address"},
  };
  for (const auto& row : rows) {
    const Answer a = get(row.target, stream_.token());
    EXPECT_EQ(a.status_line, row.status) << row.name << ": " << a.body;
    EXPECT_TRUE(a.body.starts_with(row.body)) << row.name << ": " << a.body;
  }
  up_.clear_requests();
  const Answer without_session = follow(list[0], "");
  EXPECT_EQ(without_session.status_line, kForbidden);
  EXPECT_TRUE(up_.requests().empty());
}

}  // namespace
