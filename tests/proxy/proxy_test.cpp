// The proxy over real sockets: a fake upstream on 127.0.0.1, the proxy, and a raw client that
// checks answers byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/proxy_port.h"
#include "drains.h"
#include "net/url.h"
#include "proxy/protocol.h"
#include "proxy/rewrite.h"
#include "proxy/server.h"
#include "proxy/stream_sessions.h"
#include "raw_client.h"
#include "support/http_server.h"

namespace {

using proxytest::Conn;
using proxytest::drains;
using proxytest::parse_answer;
using proxytest::round_trip;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

constexpr const char* kTestOrigin = "http://127.0.0.1:5173";

const std::string kPreflight =
    "HTTP/1.1 204 No Content\r\n"
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: *\r\n"
    "Connection: close\r\n"
    "Content-Length: 0\r\n\r\n";
const std::string kBadRequest =
    "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
const std::string kForbidden =
    "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

HttpResponse fixed(int status, std::string reason,
                   std::vector<std::pair<std::string, std::string>> headers, std::string body) {
  HttpResponse r;
  r.status = status;
  r.reason = std::move(reason);
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

std::string ok_answer(int status, const std::string& type, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) +
         " OK\r\nAccess-Control-Allow-Origin: *\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
         body;
}

proxy::Settings test_settings() {
  proxy::Settings s;
  s.allowed_origins = {std::string(proxy::kPageOrigin), kTestOrigin};
  s.upstream.connect_timeout = std::chrono::seconds(5);
  return s;
}

class ProxyTest : public ::testing::Test {
 protected:
  void SetUp() override { start(test_settings()); }

  void start(proxy::Settings s) {
    proxy_.reset();
    auto r = proxy::Server::start(std::move(s));
    ASSERT_TRUE(r.ok()) << r.error();
    proxy_ = std::move(r.value());
  }

  std::uint16_t port() const { return proxy_->port(); }
  std::string host_line() const { return "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n"; }

  // A request from the page: our Host and the page's Origin, then extra header lines.
  std::string get(const std::string& target, const std::string& extra = "") const {
    return "GET " + target + " HTTP/1.1\r\n" + host_line() + "Origin: morvellance://localhost\r\n" +
           extra + "\r\n";
  }
  std::string fetch_target(const std::string& path) const {
    return "/proxy?url=" + net::percent_encode(up_.url(path));
  }

  // Declared first so that it goes last: the upstream's stalls are cut before the proxy waits
  // for its connections.
  std::unique_ptr<proxy::Server> proxy_;
  testsupport::HttpServer up_;
};

// ---- requests to exact answers ----

struct ExactCase {
  const char* name;
  std::string request;  // "{HOST}" stands for our Host line and the page's Origin
  std::string answer;
};

TEST_F(ProxyTest, RequestsToExactAnswers) {
  up_.route("/missing", fixed(404, "Not Found", {{"Content-Type", "text/plain"}}, "nope"));
  up_.route("/untyped", fixed(200, "OK", {}, "abc"));
  up_.route("/oddtype", HttpResponse::text("abc", "text/pl\xC3\xA4in"));
  up_.route("/created", fixed(201, "Created", {{"Content-Type", "application/json"}}, "{}"));
  up_.route("/video.ts", HttpResponse::text(std::string(3000, 'v'), "video/mp2t"));
  // A fetch of an upstream path, with our Host line and the page's Origin.
  auto g = [&](const char* method, const char* path) {
    return std::string(method) + " " + fetch_target(path) + " HTTP/1.1\r\n{HOST}\r\n";
  };
  const ExactCase cases[] = {
      {"preflight", "OPTIONS /proxy?url=x HTTP/1.1\r\n{HOST}\r\n", kPreflight},
      {"preflight, any path and letters", "OPTIONSXYZ /elsewhere HTTP/1.1\r\n{HOST}\r\n",
       kPreflight},
      {"lower-case options", "options /proxy HTTP/1.1\r\n{HOST}\r\n", kBadRequest},
      {"empty target", "GET /proxy?url= HTTP/1.1\r\n{HOST}\r\n", kBadRequest},
      {"other path", "GET /other?url=x HTTP/1.1\r\n{HOST}\r\n", kBadRequest},
      {"url not first", "GET /proxy?a=1&url=x HTTP/1.1\r\n{HOST}\r\n", kBadRequest},
      {"HEAD", g("HEAD", "/missing"), kBadRequest},
      {"POST", g("POST", "/missing"), kBadRequest},
      {"empty request line", "\r\n{HOST}\r\n", kBadRequest},
      {"404 passed on with reason OK", g("GET", "/missing"), ok_answer(404, "text/plain", "nope")},
      {"201 passed on with reason OK", g("GET", "/created"),
       ok_answer(201, "application/json", "{}")},
      {"no content type", g("GET", "/untyped"), ok_answer(200, "application/octet-stream", "abc")},
      {"content type not printable ASCII", g("GET", "/oddtype"),
       ok_answer(200, "application/octet-stream", "abc")},
      {"segment with its length", g("GET", "/video.ts"),
       ok_answer(200, "video/mp2t", std::string(3000, 'v'))},
  };
  for (const auto& c : cases) {
    std::string req = c.request;
    req.replace(req.find("{HOST}"), 6, host_line() + "Origin: morvellance://localhost\r\n");
    EXPECT_EQ(round_trip(port(), req), c.answer) << c.name;
  }
  EXPECT_EQ(kPreflight.size(), 174u);
  EXPECT_EQ(kBadRequest.size(), 66u);
  // HEAD and POST never reached the upstream.
  for (const auto& r : up_.requests()) EXPECT_EQ(r.method, "GET");
}

TEST_F(ProxyTest, UpstreamFailuresAre502WithTheDescription) {
  up_.route("/to-ftp", HttpResponse::redirect("ftp://127.0.0.1/file"));
  up_.route("/to-file", HttpResponse::redirect("file:///etc/passwd"));
  testsupport::HttpServer closed;
  const std::string dead = closed.url("/x");
  const std::string targets[] = {
      "/proxy?url=" + net::percent_encode("ftp://127.0.0.1/file"),
      "/proxy?url=" + net::percent_encode("file:///etc/passwd"),
      "/proxy?url=not%20a%20url",
      "/proxy?url=%FF",  // not UTF-8 once decoded
      fetch_target("/to-ftp"),
      fetch_target("/to-file"),
  };
  for (const auto& t : targets) {
    auto a = parse_answer(round_trip(port(), get(t)));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << t;
    ASSERT_EQ(a.header_lines.size(), 3u) << t;
    EXPECT_EQ(a.header_lines[0], "Access-Control-Allow-Origin: *");
    EXPECT_EQ(a.header_lines[1], "Content-Length: " + std::to_string(a.body.size()));
    EXPECT_EQ(a.header_lines[2], "Connection: close");
    EXPECT_TRUE(a.body.starts_with("proxy error: ")) << a.body;
    EXPECT_GT(a.body.size(), std::string("proxy error: ").size()) << t;
    // The address never shows in the description.
    EXPECT_EQ(a.body.find("passwd"), std::string::npos) << a.body;
  }
  // Redirects away from http(s) were not followed anywhere.
  for (const auto& r : up_.requests()) EXPECT_NE(r.path, "/file");
}

TEST_F(ProxyTest, UnreachableUpstreamIs502) {
  std::string dead;
  {
    testsupport::HttpServer gone;
    dead = gone.url("/seg.ts");
  }
  auto a = parse_answer(round_trip(port(), get("/proxy?url=" + net::percent_encode(dead))));
  EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway");
  EXPECT_TRUE(a.body.starts_with("proxy error: "));
}

TEST_F(ProxyTest, TargetDecoding) {
  up_.route("/*", HttpResponse::text("ok", "text/plain"));
  struct Case {
    std::string target;  // after "/proxy?url="
    std::string upstream_target;
  };
  const std::string base = up_.url("");
  const Case cases[] = {
      // Encoded as the page encodes it; an encoded blank is sent as %20.
      {net::percent_encode(base + "/a b/c.ts?x=1&y=2"), "/a%20b/c.ts?x=1&y=2"},
      // Not encoded at all: its own query comes along.
      {base + "/plain.ts?x=1&y=2", "/plain.ts?x=1&y=2"},
      // "+" stays; a "%" without two hex digits stays.
      {net::percent_encode(base + "/a+b.ts"), "/a+b.ts"},
      {base + "/p%zz.ts", "/p%zz.ts"},
  };
  for (const auto& c : cases) {
    up_.clear_requests();
    auto a = parse_answer(round_trip(port(), get("/proxy?url=" + c.target)));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << c.target;
    auto reqs = up_.requests();
    ASSERT_EQ(reqs.size(), 1u) << c.target;
    EXPECT_EQ(reqs[0].target, c.upstream_target);
  }
}

TEST_F(ProxyTest, ForwardsOnlyTheChosenHeaders) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  const std::string extra =
      "  ACCEPT :  text/x-test  \r\n"
      "User-Agent: TestAgent/1.0\r\n"
      "Accept-Language: de\r\n"
      "Accept-Language: fr\r\n"
      "Accept-Encoding: gzip, deflate\r\n"
      "Range: bytes=0-1\r\n"
      "Referer: http://elsewhere/\r\n"
      "Cookie: a=b\r\n"
      "line without colon\r\n";
  // Header lines after the blank line are not part of the head.
  std::string req = get(fetch_target("/seg.ts"), extra) + "Accept: after/blank\r\n";
  auto a = parse_answer(round_trip(port(), req));
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  auto reqs = up_.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.header("accept"), "text/x-test");
  EXPECT_EQ(r.header("user-agent"), "TestAgent/1.0");
  EXPECT_EQ(r.header("Range"), "bytes=0-1");
  EXPECT_EQ(r.header("Referer"), "");
  EXPECT_EQ(r.header("Cookie"), "");
  EXPECT_EQ(r.header("Origin"), "");
  // The proxy marks its own requests, so that one that comes back to it is recognised.
  EXPECT_EQ(r.header("Via"), "1.1 morvellance-hls-proxy");
  // Playlists must come back uncompressed to be rewritten.
  EXPECT_EQ(r.header("Accept-Encoding"), "");
  int languages = 0, accepts = 0;
  for (const auto& [k, v] : r.headers) {
    std::string lk = k;
    for (char& ch : lk) ch = char(std::tolower((unsigned char)ch));
    if (lk == "accept-language") ++languages;
    if (lk == "accept") ++accepts;
  }
  EXPECT_EQ(languages, 2);
  EXPECT_EQ(accepts, 1);

  // Without an accept header of the page, "*/*" is asked for.
  up_.clear_requests();
  round_trip(port(), get(fetch_target("/seg.ts")));
  ASSERT_EQ(up_.requests().size(), 1u);
  EXPECT_EQ(up_.requests()[0].header("accept"), "*/*");

  // A control character in a value cannot be sent: 502 and no upstream request.
  up_.clear_requests();
  auto bad = parse_answer(round_trip(port(), get(fetch_target("/seg.ts"), "Accept: a\x01b\r\n")));
  EXPECT_EQ(bad.status_line, "HTTP/1.1 502 Bad Gateway");
  EXPECT_TRUE(up_.requests().empty());
}

// ---- who may ask ----

TEST_F(ProxyTest, HostAndOriginRule) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  const std::string target = fetch_target("/seg.ts");
  const std::string ours = host_line();
  const std::string p = std::to_string(port());
  struct Case {
    const char* name;
    std::string head_lines;
    bool answered;
  };
  const std::string page = "Origin: morvellance://localhost\r\n";
  const Case cases[] = {
      {"page origin", ours + page, true},
      {"test page origin from the setting", ours + "Origin: http://127.0.0.1:5173\r\n", true},
      {"origin with blanks around", ours + "Origin:   morvellance://localhost \r\n", true},
      {"host name case of the header", "hOsT: 127.0.0.1:" + p + "\r\n" + page, true},
      {"another relay's Via", ours + page + "Via: 1.1 cache.example\r\n", true},
      // An image or a no-cors fetch of any web page sends none.
      {"no origin", ours, false},
      {"empty origin", ours + "Origin:\r\n", false},
      {"foreign origin", ours + "Origin: http://evil.example\r\n", false},
      {"null origin", ours + "Origin: null\r\n", false},
      {"origin with a path", ours + "Origin: morvellance://localhost/\r\n", false},
      {"second origin foreign", ours + page + "Origin: http://e\r\n", false},
      {"no host", page, false},
      {"rebound name", "Host: attacker.example:" + p + "\r\n" + page, false},
      {"localhost name", "Host: localhost:" + p + "\r\n" + page, false},
      {"other port", "Host: 127.0.0.1:1\r\n" + page, false},
      {"host without port", "Host: 127.0.0.1\r\n" + page, false},
      {"second host", ours + "Host: attacker.example\r\n" + page, false},
      // The proxy's own upstream request come back to it.
      {"our own Via mark", ours + page + "Via: 1.1 morvellance-hls-proxy\r\n", false},
      {"our mark further down the chain", ours + page + "Via: 1.1 a, 1.1 morvellance-hls-proxy\r\n",
       false},
  };
  for (const auto& c : cases) {
    up_.clear_requests();
    std::string answer =
        round_trip(port(), "GET " + target + " HTTP/1.1\r\n" + c.head_lines + "\r\n");
    if (c.answered) {
      EXPECT_EQ(answer, ok_answer(200, "video/mp2t", "x")) << c.name;
      EXPECT_EQ(up_.requests().size(), 1u) << c.name;
    } else {
      EXPECT_EQ(answer, kForbidden) << c.name;
      EXPECT_TRUE(up_.requests().empty()) << c.name;
      // The preflight is refused as well.
      EXPECT_EQ(round_trip(port(), "OPTIONS " + target + " HTTP/1.1\r\n" + c.head_lines + "\r\n"),
                kForbidden)
          << c.name;
    }
  }
}

// What a player's libavformat sends to the proxy it is told to use: the absolute form. Naming the
// proxy itself it is the request it wraps, under the same Host and Origin rule; naming anyone else
// it is a fetch of that address for a known stream session alone (only players send the form, a
// browser never), with the rules of /proxy?url= (the page's origin, never the proxy's own port,
// lists held and rewritten), and the session's token goes no further.
TEST_F(ProxyTest, AbsoluteFormRequests) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  up_.route("/list", HttpResponse::text("#EXTM3U\nseg.ts\n", "text/plain"));
  auto session = proxy::StreamSession::open();
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string token = "X-Morvellance-Stream: " + session.value().token() + "\r\n";
  const std::string page = "Origin: morvellance://localhost\r\n";
  const std::string p = std::to_string(port());
  const std::string up_host = "Host: 127.0.0.1:" + std::to_string(up_.port()) + "\r\n";
  const std::string own = "http://127.0.0.1:" + p;
  const std::string segment = ok_answer(200, "video/mp2t", "x");
  struct Case {
    const char* name;
    std::string target;
    std::string head_lines;
    std::string answer;  // "" for a rewritten list
    bool asked;          // whether the upstream is asked
  };
  const Case cases[] = {
      {"another host, in a stream session", up_.url("/seg.ts"), up_host + page + token, segment, true},
      {"another host's list, held and rewritten", up_.url("/list"), up_host + page + token, "", true},
      {"another host, no Host line", up_.url("/seg.ts"), page + token, segment, true},
      {"another host, capital scheme", "HTTP://127.0.0.1:" + std::to_string(up_.port()) + "/seg.ts", up_host + page + token, segment, true},
      {"another host, no session", up_.url("/seg.ts"), up_host + page, kForbidden, false},
      {"another host, unknown session", up_.url("/seg.ts"), up_host + page + "X-Morvellance-Stream: 00\r\n", kForbidden, false},
      {"another host, two sessions", up_.url("/seg.ts"), up_host + page + token + token, kForbidden, false},
      {"another host, foreign origin", up_.url("/seg.ts"), up_host + "Origin: http://evil.example\r\n" + token, kForbidden, false},
      {"another host, no origin", up_.url("/seg.ts"), up_host + token, kForbidden, false},
      {"another host, our own Via mark", up_.url("/seg.ts"), up_host + page + token + "Via: 1.1 morvellance-hls-proxy\r\n", kForbidden, false},
      {"the proxy itself", own + fetch_target("/seg.ts"), host_line() + page, segment, true},
      {"the proxy itself, path form", own + "/d/" + net::percent_encode(up_.url("")) + "/seg.ts", host_line() + page, segment, true},
      {"the proxy itself, in a stream session", own + fetch_target("/seg.ts"), host_line() + page + token, segment, true},
      {"the proxy itself, rebound Host", own + fetch_target("/seg.ts"), "Host: attacker.example:" + p + "\r\n" + page, kForbidden, false},
      {"the proxy itself, foreign origin", own + fetch_target("/seg.ts"), host_line() + "Origin: http://evil.example\r\n", kForbidden, false},
      {"the proxy itself, another path", own + "/other", host_line() + page, kBadRequest, false},
      {"the proxy by another name", "http://localhost:" + p + fetch_target("/seg.ts"), page + token,
       proxy::bad_gateway_answer("connection to this address refused"), false},
      {"https", "https://127.0.0.1:" + std::to_string(up_.port()) + "/seg.ts", host_line() + page + token, kBadRequest, false},
  };
  for (const auto& c : cases) {
    up_.clear_requests();
    const std::string answer = round_trip(port(), "GET " + c.target + " HTTP/1.1\r\n" + c.head_lines + "\r\n");
    if (c.answer.empty()) {
      auto a = parse_answer(answer);
      EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << c.name;
      EXPECT_NE(a.body.find("/d/http"), std::string::npos) << c.name << "\n" << a.body;
    } else {
      EXPECT_EQ(answer, c.answer) << c.name;
    }
    const auto asked = up_.requests();
    EXPECT_EQ(asked.size(), c.asked ? 1u : 0u) << c.name;
    for (const auto& r : asked) {
      EXPECT_EQ(r.header("X-Morvellance-Stream"), "") << c.name;
      EXPECT_EQ(r.header("Via"), "1.1 morvellance-hls-proxy") << c.name;
    }
  }
}

TEST(ProxySettings, AllowedOriginsFromEnvironment) {
  ::setenv("MORV_PROXY_ALLOWED_ORIGINS", " http://127.0.0.1:4000 ,,morvellance://localhost,", 1);
  auto s = proxy::settings_from_env();
  ::unsetenv("MORV_PROXY_ALLOWED_ORIGINS");
  EXPECT_EQ(s.allowed_origins,
            (std::vector<std::string>{"http://127.0.0.1:4000", "morvellance://localhost"}));
  EXPECT_EQ(proxy::settings_from_env().allowed_origins,
            std::vector<std::string>{"morvellance://localhost"});
}

// ---- reading the request head ----

TEST_F(ProxyTest, HeadSplitAcrossWritesIsReadWhole) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  Conn c(port());
  std::string req = get(fetch_target("/seg.ts"), "Accept: text/split\r\n");
  const std::size_t cut = req.find("Accept");
  ASSERT_TRUE(c.send(req.substr(0, cut)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(c.send(req.substr(cut)));
  EXPECT_EQ(c.read_all(), ok_answer(200, "video/mp2t", "x"));
  ASSERT_EQ(up_.requests().size(), 1u);
  EXPECT_EQ(up_.requests()[0].header("accept"), "text/split");
}

TEST_F(ProxyTest, OversizedHeadIsRefused) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  // The Origin line would come after the first 8 KiB: refused rather than read without it.
  std::string req = "GET " + fetch_target("/seg.ts") + " HTTP/1.1\r\n" + host_line() +
                    "X-Pad: " + std::string(9000, 'p') + "\r\nOrigin: http://evil.example\r\n\r\n";
  EXPECT_EQ(round_trip(port(), req), kBadRequest);
  EXPECT_TRUE(up_.requests().empty());
}

TEST_F(ProxyTest, HeadCutShortOrSilentConnection) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  {
    // The page goes away before sending anything: no answer, nothing fetched.
    Conn c(port());
    ::shutdown(c.fd(), SHUT_WR);
    EXPECT_EQ(c.read_all(), "");
  }
  {
    // A head without its blank line.
    Conn c(port());
    c.send("GET " + fetch_target("/seg.ts") + " HTTP/1.1\r\n" + host_line());
    ::shutdown(c.fd(), SHUT_WR);
    EXPECT_EQ(c.read_all(), kBadRequest);
  }
  EXPECT_TRUE(up_.requests().empty());
}

TEST_F(ProxyTest, HeadDeadline) {
  auto s = test_settings();
  s.head_deadline = std::chrono::milliseconds(200);
  start(std::move(s));
  Conn c(port());
  c.send("GET /proxy?url=x HTTP/1.1\r\n");
  // The proxy gives up on the rest of the head and closes.
  EXPECT_EQ(c.read_all(), kBadRequest);
}

// ---- playlists ----

TEST_F(ProxyTest, PlaylistsAreRewrittenAgainstTheFinalAddress) {
  testsupport::HttpServer other;
  const std::string media =
      "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\",IV=0x1\n#EXTINF:4,\nseg1.ts\n"
      "/abs/seg2.ts\nhttp://cdn.example/seg3.ts\n";
  other.route("/final/index.m3u8", HttpResponse::text(media, "application/vnd.apple.mpegurl"));
  up_.route("/start.m3u8", HttpResponse::redirect(other.url("/final/index.m3u8")));

  auto a = parse_answer(round_trip(port(), get(fetch_target("/start.m3u8"))));
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(a.header("Content-Type"), "application/vnd.apple.mpegurl");
  const std::string expected(
      std::string_view(proxy::rewrite_playlist(media, other.url("/final/index.m3u8"), port()).value()));
  EXPECT_EQ(a.body, expected);
  EXPECT_EQ(a.header("Content-Length"), std::to_string(expected.size()));
  // Relative entries point at the host the redirects ended at, in the path form.
  const std::string origin = "/d/" + net::percent_encode("http://127.0.0.1:" + std::to_string(other.port()));
  EXPECT_NE(a.body.find(origin + "/final/seg1.ts\n"), std::string::npos) << a.body;
  EXPECT_NE(a.body.find(origin + "/abs/seg2.ts\n"), std::string::npos) << a.body;
}

// The page's player only ever follows what the proxy gave it: master, media playlist, key, map
// and segment must all come back through the proxy with the upstream's bytes.
TEST_F(ProxyTest, FollowingRewrittenAddressesReachesEveryResource) {
  const std::string mpegurl = "application/vnd.apple.mpegurl";
  up_.route(
      "/hls/master.m3u8",
      HttpResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nv1/media.m3u8\n", mpegurl));
  up_.route("/hls/v1/media.m3u8",
            HttpResponse::text("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"../keys/k.bin\"\n"
                               "#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:4,\nseg0.m4s\n",
                               mpegurl));
  up_.route("/hls/keys/k.bin", HttpResponse::text("0123456789abcdef", "application/octet-stream"));
  up_.route("/hls/v1/init.mp4", HttpResponse::text("INIT", "video/mp4"));
  up_.route("/hls/v1/seg0.m4s", HttpResponse::text(std::string(70000, 's'), "video/iso.segment"));

  const std::string prefix = "http://127.0.0.1:" + std::to_string(port());
  // The target of a proxy address; fails the test when the address is not ours.
  auto target_of = [&](const std::string& address) {
    EXPECT_TRUE(address.starts_with(prefix + "/d/")) << address;
    return address.substr(prefix.size());
  };
  auto body_of = [&](const std::string& target) {
    auto a = parse_answer(round_trip(port(), get(target)));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << target;
    return a.body;
  };
  auto quoted_uri = [](const std::string& text, const std::string& tag) {
    std::size_t at = text.find(tag);
    std::size_t open = text.find("URI=\"", at) + 5;
    return text.substr(open, text.find('"', open) - open);
  };

  const std::string master = body_of(fetch_target("/hls/master.m3u8"));
  const std::string media_address = master.substr(master.rfind("BANDWIDTH=1000\n") + 15);
  const std::string media = body_of(target_of(media_address.substr(0, media_address.find('\n'))));
  EXPECT_EQ(body_of(target_of(quoted_uri(media, "#EXT-X-KEY"))), "0123456789abcdef");
  EXPECT_EQ(body_of(target_of(quoted_uri(media, "#EXT-X-MAP"))), "INIT");
  const std::string seg_line = media.substr(media.find("#EXTINF:4,\n") + 11);
  EXPECT_EQ(body_of(target_of(seg_line.substr(0, seg_line.find('\n')))), std::string(70000, 's'));
}

// text in UTF-16 with its byte-order mark (ASCII text only).
std::string utf16(const std::string& text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char c : text) {
    out += little ? c : '\0';
    out += little ? '\0' : c;
  }
  return out;
}

// An ID3v2 tag of size bytes after its header (padding), with the given flags.
std::string id3(std::size_t size, char flags = 0) {
  std::string tag("ID3\x04\0", 5);
  tag += flags;
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((size >> shift) & 0x7F);
  tag.append(size, '\0');
  if (flags & 0x10) tag += std::string("3DI\x04\0", 5) + flags + tag.substr(6, 4);
  return tag;
}

TEST_F(ProxyTest, WhatCountsAsAPlaylist) {
  const std::string body = "#EXTM3U\nseg.ts\n";
  const std::string mp4("\0\0\0\x18" "ftypisom\0\0\0\0", 16);
  const std::string ts = "G@\x11\x10" + std::string(184, '\xFF');
  struct Case {
    std::string path;  // with a query that is not the route's
    std::string type;
    std::string body;
    bool rewritten;
    std::string starts = {};  // how the rewritten list starts
  };
  const Case cases[] = {
      {"/lower", "audio/mpegurl", body, true},
      {"/m3u8type", "application/x-m3u8", body, true},
      {"/capitals", "Application/VND.APPLE.MPEGURL", body, true},
      {"/Capitals.M3U8", "Application/VND.APPLE.MPEGURL", body, true},
      {"/text.m3u8", "text/plain", body, true},
      // Not UTF-8: read leniently, its addresses still rewritten.
      {"/latin1.m3u8", "text/plain", "#EXTM3U\n#EXTINF:1,\xE9t\xE9\nseg.ts\n", true},
      // Known by its first bytes whatever its type and address.
      {"/list", "text/plain", body, true},
      {"/octets", "application/octet-stream", "\xEF\xBB\xBF \r\n\t\n#EXTM3U\nseg.ts\n", true, "\n\n#EXTM3U\n"},
      // Its byte-order mark goes; its header stays a header.
      {"/bom.m3u8", "application/vnd.apple.mpegurl", "\xEF\xBB\xBF#EXTM3U\n#EXTINF:2,\nseg.ts\n", true,
       "#EXTM3U\n#EXTINF:2,\n"},
      // The lists of sections that the native players read themselves.
      {"/radio.pls", "audio/x-scpls", "[playlist]\nFile1=seg.ts\nNumberOfEntries=1\n", true},
      {"/ref", "video/x-ms-asf", "\r\n[Reference]\r\nRef1=http://h/seg.ts\r\n", true},
      {"/PLAYLIST", "text/plain", "[PLAYLIST]\nfile1=seg.ts\n", true},
      {"/shortcut", "text/plain", "[InternetShortcut]\nURL=seg.ts\n", true},
      // In UTF-16, which libmpv reads too: rewritten as UTF-8.
      {"/utf16le", "text/plain", utf16(body, true), true, "#EXTM3U\nhttp://127.0.0.1:"},
      {"/utf16be", "application/octet-stream", utf16("[playlist]\nFile1=seg.ts\n", false), true,
       "[playlist]\nFile1=http:"},
      // After an ID3v2 tag, which libavformat passes over: the list goes out without it.
      {"/id3.m3u8", "application/vnd.apple.mpegurl", id3(10) + body, true, "#EXTM3U\nhttp:"},
      {"/id3-footer", "text/plain", id3(4, 0x10) + body, true, "#EXTM3U\nhttp:"},
      // One tag only, as libavformat's probe passes over one.
      {"/two-id3", "text/plain", id3(0) + id3(3) + body, false},
      {"/long-id3", "text/plain", id3(5000) + body, true, "#EXTM3U\nhttp:"},
      {"/id3-manifest", "application/octet-stream", id3(10) + "<MPD><BaseURL>http://h/</BaseURL></MPD>", true,
       "<MPD><BaseURL>http://127.0.0.1:"},
      // Packed audio starts with a tag too, and keeps it.
      {"/audio.aac", "audio/aac", id3(10) + "\xFF\xF1\x50\x80\x02\x1F\xFC", false},
      {"/cut-id3", "text/plain", id3(100).substr(0, 60), false},
      {"/not-id3", "text/plain", std::string("ID3\xFF\0\0\0\0\0\0#EXTM3U\n", 18), false},
      // MPEG audio may start with the same two bytes.
      {"/mp1", "audio/mpeg", std::string("\xFF\xFE\x90\x04\x00\x00\x11\x22", 8), false},
      {"/section", "text/plain", "[playlists]x\nFile1=seg.ts\n", false},
      {"/ts", "video/mp2t", "G@\x11\x10" + body, false},
      // Media is streamed whatever its address or type says.
      {"/seg0.ts?src=index.m3u8", "video/mp2t", ts, false},
      {"/media.m3u8", "application/vnd.apple.mpegurl", ts, false},
      {"/empty.m3u8", "application/vnd.apple.mpegurl", "", false},
      {"/mp4", "video/mp4", mp4, false},
      {"/almost", "text/plain", "#EXTM3X\nseg.ts\n", false},
      {"/blank", "text/plain", " \r\n", false},
      {"/short", "text/plain", "#EXT", false},
      {"/empty", "text/plain", "", false},
  };
  for (const auto& c : cases) up_.route(c.path.substr(0, c.path.find('?')), HttpResponse::text(c.body, c.type));
  for (const auto& c : cases) {
    auto a = parse_answer(round_trip(port(), get(fetch_target(c.path))));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << c.path;
    const bool rewritten = a.body.find("/proxy?url=") != std::string::npos || a.body.find("/d/") != std::string::npos;
    EXPECT_EQ(rewritten, c.rewritten) << c.path << "\n" << a.body;
    if (!c.rewritten) {
      EXPECT_EQ(a.body, c.body) << c.path;
    }
    EXPECT_TRUE(a.body.starts_with(c.starts)) << c.path << "\n" << a.body;
    EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size())) << c.path;
  }
}

// A list known only by its first bytes is held and bounded like any other: one that never ends
// fails, and none of it reaches the player.
TEST_F(ProxyTest, EndlessListKnownByItsStartFails) {
  auto s = test_settings();
  s.max_playlist_bytes = 4096;
  start(std::move(s));
  for (const bool chunked : {false, true}) {
    up_.route("/endless", [chunked](const HttpRequest&) {
      HttpResponse r;
      r.headers = {{"Content-Type", "application/octet-stream"}};
      r.chunked = chunked;
      auto n = std::make_shared<int>(0);
      r.stream = [n](std::string& next) {
        next = *n == 0 ? "#EXTM3U\n" : "#EXTINF:1,\nx.ts\n";
        return ++*n < 100000;  // bounds the test if nothing stops it
      };
      return r;
    });
    auto a = parse_answer(round_trip(port(), get(fetch_target("/endless"))));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << chunked;
    EXPECT_EQ(a.body, "proxy error: playlist larger than 4096 bytes") << chunked;
  }
}

// The list address (asked by a player for a file that did not open as a stream) answers only a
// body whose first bytes are a list's, whatever its type says; nothing else is sent on. An HLS list
// is a stream that failed, never a list of files: played one by one, its segments would restart
// the picture at each one. The lists it answers keep the query form the player routes.
TEST_F(ProxyTest, TheListAddressAnswersOnlyAList) {
  const std::string mp4("\0\0\0\x18" "ftypisom\0\0\0\0", 16);
  const std::string not_a_list = "not a playlist", hls = "an HLS stream, not a list of files";
  struct Case {
    std::string path;
    std::string type;
    std::string body;
    std::string error;  // "" when it is answered as a list
  };
  const Case cases[] = {
      {"/radio.pls", "audio/x-scpls", "[playlist]\nFile1=seg.ts\nNumberOfEntries=1\n", ""},
      {"/plain", "application/octet-stream", "#EXTM3U\n#EXTINF:-1,x\nseg.ts\n", ""},
      {"/ts.m3u8", "application/vnd.apple.mpegurl", "G@\x11\x10#EXTM3U\nseg.ts\n", not_a_list},
      {"/mp4", "audio/x-mpegurl", mp4, not_a_list},
      {"/page", "text/html", "<html>\nhttp://h/a.ts\n</html>\n", not_a_list},
      {"/edl", "text/plain", "# mpv EDL v0\nhttp://h/a.ts\n", not_a_list},
      {"/mpd", "application/dash+xml", "<?xml version=\"1.0\"?>\n<MPD><BaseURL>http://h/</BaseURL></MPD>\n", not_a_list},
      {"/empty", "audio/x-mpegurl", "", not_a_list},
      {"/media.m3u8", "application/vnd.apple.mpegurl", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg0.ts?t=1\n", hls},
      {"/master", "application/octet-stream", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlow.m3u8\n", hls},
      {"/live.txt", "text/plain", "#EXTM3U\n#EXTINF:2,\nseg7.ts\n#EXT-X-MEDIA-SEQUENCE:7\n", hls},
      {"/utf16", "text/plain", utf16("#EXTM3U\n#EXT-X-TARGETDURATION:2\nseg.ts\n", true), hls},
  };
  for (const auto& c : cases) up_.route(c.path, HttpResponse::text(c.body, c.type));
  for (const auto& c : cases) {
    const std::string target = "/list?url=" + net::percent_encode(up_.url(c.path));
    auto a = parse_answer(round_trip(port(), get(target)));
    if (c.error.empty()) {
      EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << c.path;
      EXPECT_NE(a.body.find("/proxy?url="), std::string::npos) << c.path << "\n" << a.body;
    } else {
      EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << c.path;
      EXPECT_EQ(a.body, "proxy error: " + c.error) << c.path;
    }
  }
  // The same HLS list through the stream address is rewritten as ever.
  auto a = parse_answer(round_trip(port(), get(fetch_target("/media.m3u8"))));
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(a.body.find("/seg0.ts?t=1\n"), std::string::npos) << a.body;
}

// ---- byte ranges ----

// A film of 100 bytes that honours one range as its Range header names it.
HttpResponse film(const HttpRequest& req) {
  std::string whole(100, '\0');
  for (int i = 0; i < 100; ++i) whole[i] = char('a' + i % 26);
  const std::string range = req.header("range");
  std::size_t first = 0, last = 99;
  if (range.starts_with("bytes=-")) {
    first = 100 - std::stoul(range.substr(7));
  } else if (range.starts_with("bytes=")) {
    first = std::stoul(range.substr(6));
    const std::string end = range.substr(range.find('-') + 1);
    if (!end.empty()) last = std::min<std::size_t>(99, std::stoul(end));
  } else {
    return fixed(200, "OK", {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "bytes"}}, whole);
  }
  return fixed(206, "Partial Content",
               {{"Content-Type", "video/mp4"},
                {"Accept-Ranges", "bytes"},
                {"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/100"}},
               whole.substr(first, last - first + 1));
}

// The player seeks: its one range goes upstream, and the part comes back with its place.
TEST_F(ProxyTest, RangesOfAStreamedBodyArePassedOn) {
  up_.route("/film.mp4", film);
  std::string whole(100, '\0');
  for (int i = 0; i < 100; ++i) whole[i] = char('a' + i % 26);
  struct Case {
    std::string lines;      // the request's Range lines
    std::string forwarded;  // the Range the upstream saw ("" = none)
    std::string content_range;
    std::string body;
  };
  const Case cases[] = {
      {"Range: bytes=10-19\r\n", "bytes=10-19", "bytes 10-19/100", whole.substr(10, 10)},
      {"Range: bytes=90-\r\n", "bytes=90-", "bytes 90-99/100", whole.substr(90)},
      {"Range: bytes=-5\r\n", "bytes=-5", "bytes 95-99/100", whole.substr(95)},
      {"range:  BYTES=0-0 \r\n", "bytes=0-0", "bytes 0-0/100", whole.substr(0, 1)},
      // Not one plain range: not passed on, the whole body comes.
      {"Range: bytes=5-1\r\n", "", "", whole},
      {"Range: bytes=1-2,4-5\r\n", "", "", whole},
      {"Range: items=1-2\r\n", "", "", whole},
      {"Range: bytes=x-\r\n", "", "", whole},
      {"Range: bytes=1-2 junk\r\n", "", "", whole},
      {"Range: bytes=1234567890123456789-\r\n", "", "", whole},
      {"Range: bytes=1-2\r\nRange: bytes=3-4\r\n", "", "", whole},
  };
  for (const auto& c : cases) {
    up_.clear_requests();
    auto a = parse_answer(round_trip(port(), get(fetch_target("/film.mp4"), c.lines)));
    ASSERT_EQ(up_.requests().size(), 1u) << c.lines;
    EXPECT_EQ(up_.requests()[0].header("range"), c.forwarded) << c.lines;
    EXPECT_EQ(a.status_line, c.forwarded.empty() ? "HTTP/1.1 200 OK" : "HTTP/1.1 206 OK") << c.lines;
    EXPECT_EQ(a.header("Content-Range"), c.content_range) << c.lines;
    EXPECT_EQ(a.header("Accept-Ranges"), "bytes") << c.lines;
    EXPECT_EQ(a.header("Content-Length"), std::to_string(c.body.size())) << c.lines;
    EXPECT_EQ(a.body, c.body) << c.lines;
  }
}

// What the upstream says of a part is checked before it is passed on: a part that cannot be
// placed is not passed on at all, and a playlist goes out whole or not at all.
TEST_F(ProxyTest, UpstreamRangeHeadersAreChecked) {
  const std::string ten = "0123456789";
  HttpResponse chunked_part =
      fixed(206, "Partial Content", {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-9/*"}}, ten);
  chunked_part.chunked = true;
  struct Case {
    const char* name;
    HttpResponse answer;
    std::string status;         // "502" = refused with the text in body
    std::string content_range;  // passed on
    std::string accept_ranges;  // passed on
    std::string body;
  };
  const std::string list = "#EXTM3U\nseg.ts\n";
  const Case cases[] = {
      {"length disagrees with the range",
       fixed(206, "P", {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-19/100"}}, ten), "502",
       "", "", "proxy error: invalid Content-Range"},
      {"no range", fixed(206, "P", {{"Content-Type", "video/mp4"}}, ten), "502", "", "",
       "proxy error: invalid Content-Range"},
      {"backwards", fixed(206, "P", {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 9-0/100"}}, ten),
       "502", "", "", "proxy error: invalid Content-Range"},
      {"past the total", fixed(206, "P", {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-9/5"}}, ten),
       "502", "", "", "proxy error: invalid Content-Range"},
      {"not a number",
       fixed(206, "P", {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-9/1e3"}}, ten), "502", "",
       "", "proxy error: invalid Content-Range"},
      {"unknown total, chunked upstream: the part's length is announced", chunked_part, "206",
       "bytes 0-9/*", "", ten},
      {"any case of the unit",
       fixed(200, "OK", {{"Content-Type", "video/mp4"}, {"Accept-Ranges", " BYTES "}}, ten), "200", "",
       "bytes", ten},
      {"an unknown unit",
       fixed(200, "OK", {{"Content-Type", "video/mp4"}, {"Accept-Ranges", "evil"}}, ten), "200", "", "",
       ten},
      {"a range on a whole answer is not its place",
       fixed(200, "OK", {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 0-9/10"}}, ten), "200", "",
       "", ten},
      {"unsatisfiable", fixed(416, "R", {{"Content-Type", "text/plain"}, {"Content-Range", "bytes */100"}}, ""),
       "416", "bytes */100", "", ""},
      {"a playlist's part from its start, all of it",
       fixed(206, "P", {{"Content-Type", "application/vnd.apple.mpegurl"}, {"Content-Range", "bytes 0-14/15"}},
             list),
       "200", "", "", ""},
      {"a playlist's part from elsewhere",
       fixed(206, "P", {{"Content-Type", "application/vnd.apple.mpegurl"}, {"Content-Range", "bytes 1-15/16"}},
             list),
       "502", "", "", "proxy error: playlist answered in part"},
  };
  for (const auto& c : cases) {
    up_.route("/part", c.answer);
    auto a = parse_answer(round_trip(port(), get(fetch_target("/part"), "Range: bytes=0-\r\n")));
    const std::string status = c.status == "502" ? "502 Bad Gateway" : c.status + " OK";
    EXPECT_EQ(a.status_line, "HTTP/1.1 " + status) << c.name;
    EXPECT_EQ(a.header("Content-Range"), c.content_range) << c.name;
    EXPECT_EQ(a.header("Accept-Ranges"), c.accept_ranges) << c.name;
    if (c.body.empty() && c.status == "200") {
      EXPECT_NE(a.body.find("/d/http"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(a.body, c.body) << c.name;
    }
    if (c.status != "502") {
      EXPECT_EQ(a.header("Content-Length"), std::to_string(a.body.size())) << c.name;
    }
  }
}

TEST_F(ProxyTest, PlaylistCapAndCutPlaylist) {
  auto s = test_settings();
  s.max_playlist_bytes = 1000;
  start(std::move(s));
  up_.route("/big.m3u8", HttpResponse::text("#EXTM3U\n" + std::string(2000, '#') + "\n",
                                            "application/vnd.apple.mpegurl"));
  auto big = parse_answer(round_trip(port(), get(fetch_target("/big.m3u8"))));
  EXPECT_EQ(big.status_line, "HTTP/1.1 502 Bad Gateway");
  EXPECT_EQ(big.body, "proxy error: playlist larger than 1000 bytes");

  // A playlist whose body breaks off: the status stays, the body is empty.
  HttpResponse cut =
      HttpResponse::text("#EXTM3U\nseg1.ts\nseg2.ts\n", "application/vnd.apple.mpegurl");
  cut.cut_body_after = 10;
  up_.route("/cut.m3u8", cut);
  EXPECT_EQ(round_trip(port(), get(fetch_target("/cut.m3u8"))),
            ok_answer(200, "application/vnd.apple.mpegurl", ""));
}

TEST_F(ProxyTest, RewrittenPlaylistIsBounded) {
  auto s = test_settings();
  s.max_rewritten_bytes = 1 << 20;
  start(std::move(s));
  // 40 KB of two-byte lines under a 1000-character path: about 22 MB once rewritten.
  std::string lines = "#EXTM3U\n";
  for (int i = 0; i < 20000; ++i) lines += "a\n";
  const std::string path = "/" + std::string(1000, 'p') + "/amp.m3u8";
  up_.route(path, HttpResponse::text(lines, "application/vnd.apple.mpegurl"));
  auto a = parse_answer(round_trip(port(), get(fetch_target(path))));
  EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway");
  EXPECT_EQ(a.body, "proxy error: rewritten playlist larger than 1048576 bytes");
}

// ---- the proxy never fetches from itself ----

TEST_F(ProxyTest, UpstreamRedirectBackIntoTheProxyIsNotFollowed) {
  const std::string self = "http://127.0.0.1:" + std::to_string(port()) + "/proxy?url=";
  const std::string loop = up_.url("/loop.m3u8");
  up_.route("/loop.m3u8", HttpResponse::redirect(self + net::percent_encode(loop)));
  // One hop further: a redirect to a second host that sends the proxy back to itself.
  testsupport::HttpServer other;
  other.route("/back", HttpResponse::redirect(self + net::percent_encode(loop)));
  up_.route("/via-other.ts", HttpResponse::redirect(other.url("/back")));

  for (const char* path : {"/loop.m3u8", "/via-other.ts"}) {
    up_.clear_requests();
    auto a = parse_answer(round_trip(port(), get(fetch_target(path))));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << path;
    EXPECT_EQ(a.body, "proxy error: connection to this address refused") << path;
    // The upstream was asked once; nothing went round again.
    EXPECT_EQ(up_.requests().size(), 1u) << path;
    EXPECT_TRUE(drains(*proxy_)) << path;
  }
}

TEST_F(ProxyTest, AddressOfTheProxyItselfIsNotFetched) {
  up_.route("/seg.ts", HttpResponse::text("x", "video/mp2t"));
  const std::string p = std::to_string(port());
  const std::string inner = net::percent_encode(up_.url("/seg.ts"));
  const std::string targets[] = {
      "http://127.0.0.1:" + p + "/proxy?url=" + inner,
      "http://127.1:" + p + "/proxy?url=" + inner,
      "http://127.0.0.7:" + p + "/proxy?url=" + inner,
      "http://0.0.0.0:" + p + "/proxy?url=" + inner,
      "http://localhost:" + p + "/proxy?url=" + inner,
      "http://[::ffff:127.0.0.1]:" + p + "/proxy?url=" + inner,
  };
  for (const auto& t : targets) {
    auto a = parse_answer(round_trip(port(), get("/proxy?url=" + net::percent_encode(t))));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << t;
    EXPECT_EQ(a.body, "proxy error: connection to this address refused") << t;
  }
  EXPECT_TRUE(up_.requests().empty());
  EXPECT_TRUE(drains(*proxy_));
  // Another server on the loopback address is still reachable.
  EXPECT_EQ(round_trip(port(), get(fetch_target("/seg.ts"))), ok_answer(200, "video/mp2t", "x"));
}

// ---- streaming ----

// A one-shot gate the upstream waits on (bounded).
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard l(mu);
    open = true;
    cv.notify_all();
  }
  bool wait(std::chrono::milliseconds at_most = std::chrono::seconds(20)) {
    std::unique_lock l(mu);
    return cv.wait_for(l, at_most, [&] { return open; });
  }
};

TEST_F(ProxyTest, BodyIsPassedOnBeforeTheUpstreamHasFinished) {
  for (const bool chunked : {false, true}) {
    auto gate = std::make_shared<Gate>();
    up_.route("/live.ts", [gate, chunked](const HttpRequest&) {
      HttpResponse r;
      r.headers = {{"Content-Type", "video/mp2t"}};
      if (!chunked) r.headers.emplace_back("Content-Length", "10");
      r.chunked = chunked;
      auto step = std::make_shared<int>(0);
      r.stream = [gate, step](std::string& next) {
        if ((*step)++ == 0) {
          next = "first";
          return true;
        }
        gate->wait();  // the rest only once the page has seen the first part
        next = "-last";
        return false;
      };
      return r;
    });
    Conn c(port());
    ASSERT_TRUE(c.send(get(fetch_target("/live.ts"))));
    std::string seen;
    while (seen.find("first") == std::string::npos) {
      std::string piece = c.read_some();
      ASSERT_FALSE(piece.empty()) << "nothing passed on while the upstream was still sending";
      seen += piece;
    }
    gate->release();
    seen += c.read_all();
    auto a = parse_answer(seen);
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(a.body, "first-last");
    if (chunked) {
      EXPECT_EQ(a.header("Transfer-Encoding"), "chunked");
      EXPECT_EQ(a.header("Content-Length"), "");
      EXPECT_TRUE(a.complete);
    } else {
      EXPECT_EQ(a.header("Content-Length"), "10");
    }
  }
}

// A slow live upstream sends a few bytes at a time, each only once the page has received every
// byte sent before it. A relay that holds received bytes back (to gather more, or until a timer)
// stalls it: the upstream then gives up at its bounded wait and the page sees a short body.
// The body's letters are ones chunk framing never uses (no hex digit, CR or LF), so the page can
// count body bytes without taking the chunks apart.
TEST_F(ProxyTest, SlowLiveStreamReachesThePageBeforeMoreIsSent) {
  struct Trickle {
    std::mutex mu;
    std::condition_variable cv;
    std::size_t sent = 0;
    std::size_t received = 0;
    bool stalled = false;
  };
  std::vector<std::string> pieces;
  std::string whole;
  for (int i = 0; i < 40; ++i) {
    pieces.emplace_back(std::size_t(1 + i % 7), char('g' + i % 20));
    whole += pieces.back();
  }
  for (const bool chunked : {false, true}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    auto t = std::make_shared<Trickle>();
    up_.route("/trickle.ts", [t, pieces, chunked, total = whole.size()](const HttpRequest&) {
      HttpResponse r;
      r.headers = {{"Content-Type", "video/mp2t"}};
      if (!chunked) r.headers.emplace_back("Content-Length", std::to_string(total));
      r.chunked = chunked;
      auto next_index = std::make_shared<std::size_t>(0);
      r.stream = [t, pieces, next_index](std::string& next) {
        std::unique_lock l(t->mu);
        if (!t->cv.wait_for(l, std::chrono::seconds(20), [&] { return t->received == t->sent; })) {
          t->stalled = true;
          return false;
        }
        next = pieces[(*next_index)++];
        t->sent += next.size();
        return *next_index < pieces.size();
      };
      return r;
    });
    Conn c(port());
    ASSERT_TRUE(c.send(get(fetch_target("/trickle.ts"))));
    std::string raw;
    std::size_t body_from = std::string::npos;
    for (;;) {
      std::string piece = c.read_some();
      if (piece.empty()) break;
      raw += piece;
      if (body_from == std::string::npos && (body_from = raw.find("\r\n\r\n")) != std::string::npos)
        body_from += 4;
      if (body_from == std::string::npos) continue;
      const auto count = std::size_t(std::count_if(raw.begin() + std::ptrdiff_t(body_from), raw.end(),
                                                   [](char ch) { return ch >= 'g' && ch <= 'z'; }));
      std::lock_guard l(t->mu);
      t->received = count;
      t->cv.notify_all();
    }
    auto a = parse_answer(raw);
    EXPECT_FALSE(t->stalled) << "bytes were held back: the upstream waited for the page in vain";
    EXPECT_EQ(a.body, whole);
    if (chunked) {
      EXPECT_TRUE(a.complete);
    }
  }
}

// Any web page can make the browser send requests without an Origin (an image, a no-cors fetch):
// they are refused at once and never take part in an upstream fetch, so a slow upstream cannot
// be used to hold the proxy's connections.
TEST_F(ProxyTest, RequestsWithoutOriginNeverHoldASlot) {
  auto s = test_settings();
  s.max_connections = 2;
  start(std::move(s));
  auto gate = std::make_shared<Gate>();
  up_.route("/slow.ts", [gate](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", "video/mp2t"}, {"Content-Length", "4"}};
    auto step = std::make_shared<int>(0);
    r.stream = [gate, step](std::string& next) {
      if ((*step)++ == 0) gate->wait();
      next = "slow";
      return false;
    };
    return r;
  });
  Conn page(port());
  ASSERT_TRUE(page.send(get(fetch_target("/slow.ts"))));
  for (int i = 0; i < 400 && up_.requests().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  ASSERT_EQ(up_.requests().size(), 1u);

  const std::string no_origin = "GET " + fetch_target("/slow.ts") + " HTTP/1.1\r\n" + host_line() + "\r\n";
  for (int i = 0; i < 10; ++i) ASSERT_EQ(round_trip(port(), no_origin), kForbidden) << i;
  EXPECT_EQ(up_.requests().size(), 1u);

  gate->release();
  EXPECT_EQ(page.read_all(), ok_answer(200, "video/mp2t", "slow"));
}

TEST_F(ProxyTest, CutUpstreamIsNotPassedOffAsAWholeBody) {
  HttpResponse r = HttpResponse::text(std::string(5000, 's'), "video/mp2t");
  r.chunked = true;
  r.cut_body_after = 1000;
  up_.route("/cut.ts", r);
  auto a = parse_answer(round_trip(port(), get(fetch_target("/cut.ts"))));
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(a.chunked);
  EXPECT_FALSE(a.complete);
  EXPECT_LE(a.body.size(), 1000u);
}

constexpr std::size_t kTotal = std::size_t(200) << 20;
constexpr std::size_t kPiece = 64 << 10;

TEST_F(ProxyTest, LargeBodyStreamsWithFlatMemory) {
  up_.route("/big.ts", [](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", "video/mp2t"}, {"Content-Length", std::to_string(kTotal)}};
    auto sent = std::make_shared<std::size_t>(0);
    auto piece = std::make_shared<std::string>(kPiece, 'm');
    r.stream = [sent, piece](std::string& next) {
      next = *piece;
      *sent += kPiece;
      return *sent < kTotal;
    };
    return r;
  });
  Conn c(port());
  ASSERT_TRUE(c.send(get(fetch_target("/big.ts"))));
  const std::size_t before = proxytest::rss_bytes();
  std::size_t peak = before, received = 0, next_sample = 0;
  std::string head;
  for (;;) {
    std::string piece = c.read_some(1 << 16);
    if (piece.empty()) break;
    received += piece.size();
    if (head.size() < 4096) head += piece.substr(0, 4096);
    if (received >= next_sample) {
      peak = std::max(peak, proxytest::rss_bytes());
      next_sample += 4 << 20;
    }
  }
  auto a = parse_answer(head);
  EXPECT_EQ(a.header("Content-Length"), std::to_string(kTotal));
  const std::size_t head_size = head.find("\r\n\r\n") + 4;
  EXPECT_EQ(received - head_size, kTotal);
  EXPECT_LT(peak - before, std::size_t(32) << 20) << "memory grew with the body";
}

constexpr std::size_t kLimit = std::size_t(4) << 30;  // bounds the test if nothing stops

TEST_F(ProxyTest, UpstreamTransferStopsWhenThePageGoesAway) {
  auto produced = std::make_shared<std::atomic<std::size_t>>(0);
  up_.route("/endless.ts", [produced](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", "video/mp2t"}};
    r.chunked = true;
    r.stream = [produced](std::string& next) {
      next.assign(64 << 10, 'e');
      return (*produced += next.size()) < kLimit;
    };
    return r;
  });
  {
    Conn c(port());
    ASSERT_TRUE(c.send(get(fetch_target("/endless.ts"))));
    std::size_t got = 0;
    while (got < (1 << 20)) {
      std::string piece = c.read_some();
      ASSERT_FALSE(piece.empty());
      got += piece.size();
    }
  }
  // Bounded wait for the proxy to notice and drop the upstream.
  for (int i = 0; i < 200 && proxy_->connections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(proxy_->connections(), 0u);
  EXPECT_LT(produced->load(), kLimit);
}

TEST_F(ProxyTest, EmptyStatusesCarryNoBody) {
  up_.route("/nocontent", fixed(204, "No Content", {{"Content-Type", "video/mp2t"}}, ""));
  EXPECT_EQ(round_trip(port(), get(fetch_target("/nocontent"))), ok_answer(204, "video/mp2t", ""));
}

// ---- providers that hold the proxy ----

// A provider's pace: an answer whose head and first bytes come at once and then one byte every
// 0.9 s, until the test ends (bounded). The first bytes tell a list ("#EXTM3U") from media.
struct Drip {
  Gate end;
  std::atomic<int> asked{0};
};

testsupport::Handler dripping(std::shared_ptr<Drip> drip, std::string type, std::string first) {
  return [drip, type, first](const HttpRequest&) {
    ++drip->asked;
    HttpResponse r;
    r.headers = {{"Content-Type", type}};
    auto sent = std::make_shared<int>(0);
    r.stream = [drip, sent, first](std::string& next) {
      if (*sent > 0 && drip->end.wait(std::chrono::milliseconds(900))) return false;
      next = *sent == 0 ? first : "#";
      return ++*sent < 200;
    };
    return r;
  };
}

HttpResponse good_playlist() {
  return HttpResponse::text("#EXTM3U\nseg.ts\n", "application/vnd.apple.mpegurl");
}

// Waits (bounded) until the upstream has been asked n times.
bool asked(const std::atomic<int>& count, int n) {
  for (int i = 0; i < 800 && count.load() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return count.load() >= n;
}

TEST_F(ProxyTest, PageThatGoesAwayFreesItsSlot) {
  auto s = test_settings();
  s.max_connections = 4;
  start(std::move(s));
  auto drip = std::make_shared<Drip>();
  up_.route("/drip", dripping(drip, "application/vnd.apple.mpegurl", "#EXTM3U\n"));
  up_.route("/drip.ts", dripping(drip, "video/mp2t", "G"));
  // Asked, but answers nothing at all; or its head and then nothing.
  auto silent = std::make_shared<Drip>();
  up_.route("/silent", [silent](const HttpRequest&) {
    ++silent->asked;
    HttpResponse r = HttpResponse::text("#EXTM3U\n", "application/vnd.apple.mpegurl");
    r.delay_before_head = std::chrono::seconds(60);
    return r;
  });
  up_.route("/stalled.ts", [silent](const HttpRequest&) {
    ++silent->asked;
    HttpResponse r = HttpResponse::text("ts", "video/mp2t");
    r.delay_before_body = std::chrono::seconds(60);
    return r;
  });
  up_.route("/good.m3u8", good_playlist());

  struct Case {
    const char* path;
    std::atomic<int>* count;
  };
  const Case cases[] = {
      {"/drip", &drip->asked},  // a playlist held while it drips
      {"/drip.ts", &drip->asked},  // a stream between two of its bytes
      {"/silent", &silent->asked},
      {"/stalled.ts", &silent->asked},
  };
  for (const auto& c : cases) {
    // Twice as many requests as there are slots, the page closing each once its upstream is
    // asked: every slot comes free again.
    for (int round = 0; round < 2; ++round) {
      const int before = c.count->load();
      {
        std::vector<std::unique_ptr<Conn>> pages;
        for (int i = 0; i < 4; ++i) {
          pages.push_back(std::make_unique<Conn>(port()));
          ASSERT_TRUE(pages.back()->send(get(fetch_target(c.path))));
        }
        ASSERT_TRUE(asked(*c.count, before + 4)) << c.path;
      }
      EXPECT_TRUE(drains(*proxy_)) << c.path << ", round " << round;
    }
    // A good channel plays while the provider still holds its answers back.
    auto a = parse_answer(round_trip(port(), get(fetch_target("/good.m3u8"))));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << c.path;
    EXPECT_NE(a.body.find("/d/http"), std::string::npos) << c.path;
  }
  drip->end.release();
}

TEST_F(ProxyTest, HeldAnswerMustBeWholeByTheDeadline) {
  auto s = test_settings();
  s.playlist_deadline = std::chrono::milliseconds(300);
  start(std::move(s));
  auto drip = std::make_shared<Drip>();
  up_.route("/drip", dripping(drip, "application/vnd.apple.mpegurl", "#EXTM3U\n"));
  up_.route("/silent", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::text("#EXTM3U\n", "application/vnd.apple.mpegurl");
    r.delay_before_head = std::chrono::seconds(60);
    return r;
  });
  up_.route("/stalled", [](const HttpRequest&) {
    HttpResponse r = HttpResponse::text("#EXTM3U\n", "application/vnd.apple.mpegurl");
    r.delay_before_body = std::chrono::seconds(60);
    return r;
  });
  // Its start says it may be a list, and then nothing comes: held, so bounded by the deadline too.
  up_.route("/half", [drip](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", "application/octet-stream"}};
    auto sent = std::make_shared<bool>(false);
    r.stream = [drip, sent](std::string& next) {
      if (*sent) {
        drip->end.wait();
        return false;
      }
      *sent = true;
      next = "\xEF\xBB\xBF\n#EXT";
      return true;
    };
    return r;
  });
  for (const char* path : {"/drip", "/silent", "/stalled", "/half"}) {
    auto a = parse_answer(round_trip(port(), get(fetch_target(path))));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << path;
    EXPECT_EQ(a.body, "proxy error: upstream too slow: no whole answer within 300 ms") << path;
  }
  EXPECT_TRUE(drains(*proxy_));

  drip->end.release();

  // A stream is not held: once its first bytes are there it may run longer than the deadline
  // (a longer one here, so that a busy machine's delay of the first bytes does not pass it).
  s = test_settings();
  s.playlist_deadline = std::chrono::seconds(2);
  start(std::move(s));
  auto pieces = std::make_shared<int>(0);
  up_.route("/slow.ts", [pieces](const HttpRequest&) {
    HttpResponse r;
    r.headers = {{"Content-Type", "video/mp2t"}};
    r.chunked = true;
    r.stream = [pieces](std::string& next) {
      if (*pieces > 0) std::this_thread::sleep_for(std::chrono::milliseconds(900));
      next = "piece";
      return ++*pieces < 5;
    };
    return r;
  });
  auto ts = parse_answer(round_trip(port(), get(fetch_target("/slow.ts"))));
  EXPECT_EQ(ts.status_line, "HTTP/1.1 200 OK");
  EXPECT_TRUE(ts.complete);
  EXPECT_EQ(ts.body, "piecepiecepiecepiecepiece");
}

// Many large playlists at once: what the proxy holds for them together stays within its budget;
// the ones that would pass it are refused, the others come through whole, and a small playlist
// still plays.
TEST_F(ProxyTest, HeldPlaylistsShareOneBudget) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  // Held at the gate, each big playlist below takes 2 MiB (past 64 KiB a held body grows in whole
  // huge pages), so at most 7 fit. The room left must take a small playlist even while one of them
  // is still growing its buffer from 32 KiB to 2 MiB (both buffers held for a moment): the wait
  // below can see the right total while one buffer is being copied and another has yet to grow,
  // and the 64 KiB beyond those 32 KiB are there so that the small one is not refused in that
  // moment.
  constexpr std::size_t kHeld = 2 * kMiB;
  constexpr std::size_t kBudget = 7 * kHeld + 32 * 1024 + 64 * 1024;
  constexpr int kHostile = 16;
  auto s = test_settings();
  s.max_held_bytes = kBudget;
  start(std::move(s));
  // A playlist of 1 MiB: all but its last byte at once, the last one when the gate opens.
  struct Upstream {
    std::string body;
    Gate gate;
    std::array<std::atomic<bool>, kHostile> at_gate{};
  };
  auto up = std::make_shared<Upstream>();
  up->body = "#EXTM3U\n";
  while (up->body.size() < kMiB) up->body += "#EXT-X-COMMENT:" + std::string(100, 'c') + "\n";
  up->body.resize(kMiB - 1);
  up->body += "\n";
  up_.route("/big/*", [up](const HttpRequest& req) {
    const auto i = std::size_t(std::stoi(req.path.substr(5)));
    HttpResponse r;
    r.headers = {{"Content-Type", "application/vnd.apple.mpegurl"}};
    auto step = std::make_shared<int>(0);
    r.stream = [up, step, i](std::string& next) {
      if ((*step)++ == 0) {
        next = up->body.substr(0, up->body.size() - 1);
        return true;
      }
      up->at_gate[i] = true;
      up->gate.wait();
      next = "\n";
      return false;
    };
    return r;
  });
  up_.route("/good.m3u8", good_playlist());

  std::vector<std::string> answers(kHostile);
  std::array<std::atomic<bool>, kHostile> answered{};
  std::vector<std::thread> pages;
  for (std::size_t i = 0; i < kHostile; ++i)
    pages.emplace_back([&, i] {
      answers[i] = round_trip(port(), get(fetch_target("/big/" + std::to_string(i))));
      answered[i] = true;
    });
  // Until every one has been turned away or is held whole but for its last byte.
  const auto settled = [&] {
    std::size_t open = 0;
    for (std::size_t i = 0; i < kHostile; ++i) {
      if (answered[i]) continue;
      if (!up->at_gate[i]) return false;
      ++open;
    }
    return proxy_->held_bytes() == open * kHeld;
  };
  for (int i = 0; i < 800 && !settled(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_TRUE(settled()) << proxy_->held_bytes();
  const auto held_whole = proxy_->held_bytes() / kHeld;
  EXPECT_LE(held_whole, 7u);
  EXPECT_GE(held_whole, 1u);

  // A small playlist plays meanwhile.
  auto good = parse_answer(round_trip(port(), get(fetch_target("/good.m3u8"))));
  EXPECT_EQ(good.status_line, "HTTP/1.1 200 OK");
  EXPECT_NE(good.body.find("/d/http"), std::string::npos);
  up->gate.release();
  for (auto& t : pages) t.join();

  const std::string busy =
      "HTTP/1.1 503 Service Unavailable\r\nAccess-Control-Allow-Origin: *\r\n"
      "Content-Length: 17\r\nConnection: close\r\n\r\nproxy error: busy";
  const std::string whole = ok_answer(200, "application/vnd.apple.mpegurl", up->body);
  std::size_t refused = 0;
  for (const auto& a : answers) {
    if (a == busy) {
      ++refused;
      continue;
    }
    EXPECT_TRUE(a == whole) << a.substr(0, 300);
  }
  EXPECT_GE(refused, kHostile - held_whole);
  EXPECT_LE(proxy_->peak_held_bytes(), kBudget);
  EXPECT_TRUE(drains(*proxy_));
  EXPECT_EQ(proxy_->held_bytes(), 0u);
}

// ---- start-up ----

TEST(ProxyStart, PublishesItsPortOnceListening) {
  proxy::start_hls_proxy();
  std::optional<std::uint16_t> p;
  for (int i = 0; i < 200 && !(p = app::proxy_port()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(
      round_trip(*p, "OPTIONS / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(*p) +
                         "\r\nOrigin: morvellance://localhost\r\n\r\n"),
      kPreflight);
}

}  // namespace
