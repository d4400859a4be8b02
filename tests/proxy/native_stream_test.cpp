// What the native players' streams need of the proxy beyond the page's: cookies kept per stream,
// certificates as libmpv checked them (not at all), and bodies a provider sends with a content
// coding nobody asked for. Real sockets: fake providers on 127.0.0.x (one behind TLS), the proxy,
// a raw client.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "drains.h"
#include "net/url.h"
#include "proxy/rewrite.h"
#include "proxy/server.h"
#include "proxy/stream_sessions.h"
#include "raw_client.h"
#include "support/coded.h"
#include "support/http_server.h"
#include "support/tls_front.h"

namespace {

using proxytest::Answer;
using proxytest::parse_answer;
using proxytest::round_trip;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::brotli_coded;
using testsupport::deflate_coded;
using testsupport::gzip_coded;

const std::string kMpegurl = "application/vnd.apple.mpegurl";
// An MPEG-TS packet's start: media, not a list.
const std::string kTs = "G@\x11\x10" + std::string(184, '\xFF');

class NativeStreams : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(proxy::Settings s) {
    s.upstream.connect_timeout = std::chrono::seconds(5);
    proxy_.reset();
    auto r = proxy::Server::start(std::move(s));
    ASSERT_TRUE(r.ok()) << r.error();
    proxy_ = std::move(r.value());
  }

  // The proxy's answer for address, asked as a native player asks (with its session's token) or,
  // with no token, as the page asks.
  // extra: further header lines, each ending with CRLF.
  Answer fetch(const std::string& address, const std::string& token = "", const std::string& extra = "") {
    const std::string port = std::to_string(proxy_->port());
    std::string req = "GET /proxy?url=" + net::percent_encode(address) + " HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                      "\r\nOrigin: morvellance://localhost\r\n" + extra;
    if (!token.empty()) req += std::string(proxy::kStreamHeader) + ": " + token + "\r\n";
    return parse_answer(round_trip(proxy_->port(), req + "\r\n"));
  }

  static proxy::StreamSession session() {
    auto s = proxy::StreamSession::open();
    EXPECT_TRUE(s.ok()) << s.error();
    return std::move(s.value());
  }

  std::unique_ptr<proxy::Server> proxy_;
  testsupport::HttpServer up_;
};

// A provider that hands out a cookie on its list and on a redirect and wants it back on what
// follows; it answers 403 to a request without it.
HttpResponse with_cookie(HttpResponse r, const std::string& cookie) {
  r.headers.emplace_back("Set-Cookie", cookie + "; Path=/");
  return r;
}
testsupport::Handler wanting(const std::string& cookie, HttpResponse r) {
  return [cookie, r](const HttpRequest& req) {
    if (req.header("Cookie").find(cookie) != std::string::npos) return r;
    HttpResponse refused = HttpResponse::text("no session", "text/plain");
    refused.status = 403;
    refused.reason = "Forbidden";
    return refused;
  };
}

TEST_F(NativeStreams, CookiesGoWithTheirStreamAndProviderOnly) {
  testsupport::HttpServer other("127.0.0.2");
  other.route("/*", HttpResponse::text(kTs, "video/mp2t"));
  up_.route("/live/index.m3u8", with_cookie(HttpResponse::text("#EXTM3U\n#EXTINF:2,\nseg0.ts\n", kMpegurl), "list=L1"));
  up_.route("/live/seg0.ts", wanting("list=L1", HttpResponse::text(kTs, "video/mp2t")));
  up_.route("/film", with_cookie(HttpResponse::redirect(up_.url("/vod/film.mp4")), "hop=H1"));
  up_.route("/vod/film.mp4", wanting("hop=H1", HttpResponse::text(kTs, "video/mp4")));

  auto a = session();
  EXPECT_EQ(fetch(up_.url("/live/index.m3u8"), a.token()).status_line, "HTTP/1.1 200 OK");
  auto seg = fetch(up_.url("/live/seg0.ts"), a.token());
  EXPECT_EQ(seg.status_line, "HTTP/1.1 200 OK") << seg.body;
  EXPECT_EQ(seg.body, kTs);
  auto film = fetch(up_.url("/film"), a.token());
  EXPECT_EQ(film.status_line, "HTTP/1.1 200 OK") << film.body;
  EXPECT_EQ(film.body, kTs);
  EXPECT_EQ(fetch(other.url("/seg.ts"), a.token()).status_line, "HTTP/1.1 200 OK");

  // Another stream, the page, and a token the proxy never gave out carry none of them.
  auto b = session();
  const std::string unknown(32, 'a');
  for (const std::string& token : {b.token(), std::string(), unknown}) {
    SCOPED_TRACE(token);
    EXPECT_EQ(fetch(up_.url("/live/seg0.ts"), token).status_line, "HTTP/1.1 403 OK");
  }
  // A stream whose session has ended is asked for as the page asks.
  const std::string ended = a.token();
  a = proxy::StreamSession();
  EXPECT_EQ(fetch(up_.url("/live/seg0.ts"), ended).status_line, "HTTP/1.1 403 OK");

  for (const auto& r : other.requests()) EXPECT_EQ(r.header("Cookie"), "") << "a cookie went to another provider";
  // The token itself never goes upstream.
  for (const auto& r : up_.requests()) EXPECT_EQ(r.header(proxy::kStreamHeader), "") << r.target;
}

// A Shoutcast station answers "ICY 200 OK" and, to a player that asks for it with Icy-MetaData,
// puts its titles among the audio every icy-metaint bytes. A native player's request goes up with
// that ask and comes back with the station's icy lines (those a header can carry), so the player
// finds the titles; the page's players read audio alone and get neither.
TEST_F(NativeStreams, AShoutcastStationsTitlesReachANativePlayerOnly) {
  const std::string audio = "\xFF\xFB\x90\x64" + std::string(60, '\x55');
  up_.route("/radio", [&](const HttpRequest& req) {
    HttpResponse r = HttpResponse::text(audio, "audio/mpeg");
    r.status_line = "ICY 200 OK";
    r.headers.emplace_back("icy-name", "Radio One");
    r.headers.emplace_back("icy-genre", "news\x01");
    r.headers.emplace_back("icy-br", "128");
    if (req.header("Icy-MetaData") == "1") r.headers.emplace_back("icy-metaint", "16");
    return r;
  });
  const std::string ask = "Icy-MetaData: 1\r\n";
  auto s = session();
  for (const std::string& token : {s.token(), std::string()}) {
    SCOPED_TRACE(token.empty() ? "page" : "native player");
    up_.clear_requests();
    auto a = fetch(up_.url("/radio"), token, ask);
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << a.body;
    EXPECT_EQ(a.body, audio);
    ASSERT_EQ(up_.requests().size(), 1u);
    const bool native = !token.empty();
    EXPECT_EQ(up_.requests()[0].header("Icy-MetaData"), native ? "1" : "");
    EXPECT_EQ(a.header("icy-metaint"), native ? "16" : "");
    EXPECT_EQ(a.header("icy-name"), native ? "Radio One" : "");
    EXPECT_EQ(a.header("icy-br"), native ? "128" : "");
    EXPECT_EQ(a.header("icy-genre"), "") << "a control character went into a header";
  }
  // A native player that does not ask gets the audio alone.
  up_.clear_requests();
  auto plain = fetch(up_.url("/radio"), s.token());
  EXPECT_EQ(plain.body, audio);
  EXPECT_EQ(plain.header("icy-metaint"), "");
  EXPECT_EQ(up_.requests().at(0).header("Icy-MetaData"), "");
}

// A provider that sets cookie after cookie does not grow the program: past its bound the jar is
// emptied, the session's own cookie with it.
TEST_F(NativeStreams, ACookieJarStaysBounded) {
  up_.route("/live/index.m3u8", with_cookie(HttpResponse::text("#EXTM3U\nseg0.ts\n", kMpegurl), "list=L1"));
  up_.route("/live/seg0.ts", wanting("list=L1", HttpResponse::text(kTs, "video/mp2t")));
  struct Case {
    const char* name;
    std::size_t value_bytes;  // of each cookie
    int answers;              // each setting 40 cookies of its own
  };
  // Over the bound of bytes with the second answer, over the bound of cookies with the fifth
  // (the list's cookie is one more).
  const Case cases[] = {{"large cookies", 4000, 2}, {"many cookies", 8, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto flood = std::make_shared<std::atomic<int>>(0);
    up_.route("/flood", [flood, c](const HttpRequest&) {
      HttpResponse r = HttpResponse::text("x");
      const int n = (*flood)++;
      for (int i = 0; i < 40; ++i)
        r.headers.emplace_back("Set-Cookie", "f" + std::to_string(n) + "_" + std::to_string(i) + "=" +
                                                 std::string(c.value_bytes, 'v') + "; Path=/flood");
      return r;
    });
    auto s = session();
    ASSERT_EQ(fetch(up_.url("/live/index.m3u8"), s.token()).status_line, "HTTP/1.1 200 OK");
    ASSERT_EQ(fetch(up_.url("/live/seg0.ts"), s.token()).status_line, "HTTP/1.1 200 OK");
    for (int i = 0; i + 1 < c.answers; ++i) ASSERT_EQ(fetch(up_.url("/flood"), s.token()).status_line, "HTTP/1.1 200 OK");
    // Still within the bound.
    ASSERT_EQ(fetch(up_.url("/live/seg0.ts"), s.token()).status_line, "HTTP/1.1 200 OK");
    ASSERT_EQ(fetch(up_.url("/flood"), s.token()).status_line, "HTTP/1.1 200 OK");
    EXPECT_EQ(fetch(up_.url("/live/seg0.ts"), s.token()).status_line, "HTTP/1.1 403 OK");
  }
}

// A player's HLS reader keeps every segment of every list of its stream in memory. A list that
// would take a stream's lists past their bound is refused to that stream, alone or beside the
// others; the stream's smaller lists, another stream and the page still get it.
TEST_F(NativeStreams, AStreamsListsAreBounded) {
  const auto media = [](int segments) {
    std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n";
    for (int i = 0; i < segments; ++i) list += "#EXTINF:2,\na\n";
    return list;
  };
  up_.route("/long.m3u8", HttpResponse::text(media(900'000), kMpegurl));
  up_.route("/half1.m3u8", HttpResponse::text(media(450'000), kMpegurl));
  up_.route("/half2.m3u8", HttpResponse::text(media(450'000), kMpegurl));
  up_.route("/short.m3u8", HttpResponse::text(media(3), kMpegurl));
  const std::string failed = "HTTP/1.1 502 Bad Gateway";
  const std::string ok = "HTTP/1.1 200 OK";

  auto a = session();
  const auto refused = fetch(up_.url("/long.m3u8"), a.token());
  EXPECT_EQ(refused.status_line, failed);
  EXPECT_NE(refused.body.find("the stream's lists would take more than"), std::string::npos) << refused.body.substr(0, 200);
  EXPECT_EQ(fetch(up_.url("/half1.m3u8"), a.token()).status_line, ok);
  EXPECT_EQ(fetch(up_.url("/half2.m3u8"), a.token()).status_line, failed) << "two halves are the long list";
  EXPECT_EQ(fetch(up_.url("/short.m3u8"), a.token()).status_line, ok);

  auto b = session();
  EXPECT_EQ(fetch(up_.url("/half2.m3u8"), b.token()).status_line, ok) << "another stream";
  EXPECT_EQ(fetch(up_.url("/long.m3u8")).status_line, ok) << "the page";
}

// The registry holds a bounded number of sessions: past it the oldest goes.
TEST(StreamSessions, TheOldestGoesPastTheBound) {
  std::vector<proxy::StreamSession> open;
  for (std::size_t i = 0; i <= proxy::kMaxStreamSessions; ++i) {
    auto s = proxy::StreamSession::open();
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(s->token().size(), 32u);
    open.push_back(std::move(s.value()));
  }
  EXPECT_EQ(proxy::find_stream_session(open.front().token()), nullptr);
  EXPECT_NE(proxy::find_stream_session(open[1].token()), nullptr);
  EXPECT_NE(proxy::find_stream_session(open.back().token()), nullptr);
  EXPECT_EQ(proxy::stream_session_count(), proxy::kMaxStreamSessions);
  open.clear();
  EXPECT_EQ(proxy::stream_session_count(), 0u);
}

TEST_F(NativeStreams, ANativeStreamsCertificateIsNotChecked) {
  up_.route("/live/index.m3u8", HttpResponse::text("#EXTM3U\n#EXTINF:2,\nseg0.ts\n", kMpegurl));
  up_.route("/vod/film.mp4", HttpResponse::text(kTs, "video/mp4"));
  for (const auto kind : {testsupport::TlsFront::Certificate::SelfSigned, testsupport::TlsFront::Certificate::Expired}) {
    testsupport::TlsFront tls(up_.port(), kind);
    SCOPED_TRACE(tls.url());
    auto s = session();
    auto list = fetch(tls.url("/live/index.m3u8"), s.token());
    EXPECT_EQ(list.status_line, "HTTP/1.1 200 OK") << list.body;
    EXPECT_NE(list.body.find("/d/" + net::percent_encode("https://127.0.0.1:" + std::to_string(tls.port())) +
                             "/live/seg0.ts"),
              std::string::npos)
        << list.body;
    auto film = fetch(tls.url("/vod/film.mp4"), s.token());
    EXPECT_EQ(film.status_line, "HTTP/1.1 200 OK") << film.body;
    EXPECT_EQ(film.body, kTs);
    // The page's own requests keep the proxy's checks.
    auto page = fetch(tls.url("/vod/film.mp4"));
    EXPECT_EQ(page.status_line, "HTTP/1.1 502 Bad Gateway");
    EXPECT_TRUE(page.body.starts_with("proxy error: SSL certificate problem: ")) << page.body;
  }
}

// ---- content codings ----

HttpResponse coded(std::string body, const std::string& type, const std::string& coding) {
  HttpResponse r = HttpResponse::text(std::move(body), type);
  r.headers.emplace_back("Content-Encoding", coding);
  return r;
}

// Sent coded unasked, a list is read as the list it is, and media reaches the player decoded.
TEST_F(NativeStreams, CodedBodiesAreDecoded) {
  const std::string list = "\xEF\xBB\xBF#EXTM3U\n#EXTINF:2,\nseg0.ts\n";
  const std::string film = kTs + std::string(200000, 'm');
  struct Case {
    const char* path;
    std::string coding;
    std::string body;  // as sent
    std::string type;
    std::string plain;  // what it decodes to
  };
  const Case cases[] = {
      {"/gzip/index.m3u8", "gzip", gzip_coded(list), kMpegurl, list},
      {"/deflate/index.m3u8", "deflate", deflate_coded(list), kMpegurl, list},
      {"/raw-deflate/index.m3u8", "Deflate", deflate_coded(list, false), "text/plain", list},
      {"/br/index.m3u8", "br", brotli_coded(list), "application/octet-stream", list},
      {"/gzip/film.mp4", "gzip", gzip_coded(film), "video/mp4", film},
      {"/br/film.ts", "br", brotli_coded(film), "video/mp2t", film},
  };
  for (const auto& c : cases) up_.route(c.path, coded(c.body, c.type, c.coding));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto a = fetch(up_.url(c.path));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << a.body.substr(0, 200);
    EXPECT_EQ(a.header("Content-Encoding"), "");
    if (c.plain.starts_with(kTs)) {
      EXPECT_TRUE(a.chunked && a.complete);
      EXPECT_TRUE(a.body == c.plain) << a.body.size();
    } else {
      EXPECT_EQ(a.body, std::string_view(proxy::rewrite_playlist(c.plain, up_.url(c.path), proxy_->port()).value()));
      EXPECT_TRUE(a.body.starts_with("#EXTM3U\n#EXTINF:2,\nhttp://127.0.0.1:")) << a.body;
    }
  }
  // The proxy asks for no coding: what comes coded came unasked.
  for (const auto& r : up_.requests()) EXPECT_EQ(r.header("Accept-Encoding"), "") << r.target;
}

// What a coded list decodes to counts against the list's bound; a coded body that is not what its
// coding says fails, and so does one that ends inside its coding: what came of it is no whole
// list. An empty body labelled with a coding is just empty.
TEST_F(NativeStreams, CodedBodiesAreBounded) {
  proxy::Settings s;
  s.max_playlist_bytes = 1 << 20;
  start(std::move(s));
  // 64 MiB of list from a few tens of kilobytes.
  const std::string bomb_list = "#EXTM3U\n" + std::string(std::size_t(64) << 20, '#');
  up_.route("/bomb/gzip.m3u8", coded(gzip_coded(bomb_list), kMpegurl, "gzip"));
  up_.route("/bomb/br.m3u8", coded(brotli_coded(bomb_list), kMpegurl, "br"));
  std::string cut = gzip_coded("#EXTM3U\n#EXTINF:2,\nseg0.ts\n");
  cut.resize(cut.size() - 6);
  up_.route("/cut.m3u8", coded(cut, kMpegurl, "gzip"));
  up_.route("/not-gzip.m3u8", coded("#EXTM3U\nseg0.ts\n", kMpegurl, "gzip"));
  up_.route("/empty.ts", coded("", "video/mp2t", "gzip"));
  struct Case {
    const char* path;
    std::string status_line;
    std::string body;
  };
  const std::string failed = "HTTP/1.1 502 Bad Gateway";
  const Case cases[] = {
      {"/bomb/gzip.m3u8", failed, "proxy error: playlist larger than 1048576 bytes"},
      {"/bomb/br.m3u8", failed, "proxy error: playlist larger than 1048576 bytes"},
      {"/not-gzip.m3u8", failed, "proxy error: body not valid in its content coding"},
      {"/cut.m3u8", failed, "proxy error: body cut short in its content coding"},
      {"/empty.ts", "HTTP/1.1 200 OK", ""},
  };
  for (const auto& c : cases) {
    auto a = fetch(up_.url(c.path));
    EXPECT_EQ(a.status_line, c.status_line) << c.path;
    EXPECT_EQ(a.body, c.body) << c.path;
  }
  // A connection gives its hold back just after its answer: once all are done, nothing is held.
  proxytest::drains(*proxy_);
  EXPECT_EQ(proxy_->held_bytes(), 0u);
}

// Raw deflate is read however its pieces fall: here its first byte comes on its own.
TEST_F(NativeStreams, RawDeflateIsReadHoweverItsPiecesFall) {
  const std::string list = "#EXTM3U\n#EXTINF:2,\nseg0.ts\n";
  const std::string coded = deflate_coded(list, false);
  auto held = std::make_shared<testsupport::HeldBody>();
  HttpResponse r = testsupport::HeldBody::response(held, kMpegurl, coded.substr(0, 1), coded.substr(1));
  r.headers.emplace_back("Content-Encoding", "deflate");
  up_.route("/raw/index.m3u8", r);
  Answer a;
  std::thread page([&] { a = fetch(up_.url("/raw/index.m3u8")); });
  // The decoder takes its memory from the budget once the first byte has reached it.
  for (int i = 0; i < 400 && proxy_->held_bytes() == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  held->release();
  page.join();
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << a.body;
  EXPECT_EQ(a.body, std::string_view(proxy::rewrite_playlist(list, up_.url("/raw/index.m3u8"), proxy_->port()).value()));
}

// Many coded lists at once, each held just after its start: what their decoders hold (a brotli
// window of 16 MiB among it) is taken from the proxy's budget with the lists, and those it has no
// room for are answered as a busy proxy answers.
TEST_F(NativeStreams, CodedBodiesAtOnceStayWithinTheBudget) {
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  constexpr std::size_t kMost = 48;
  std::string list = "#EXTM3U\n";
  for (int i = 0; i < 100; ++i) list += "#EXTINF:2,\nseg" + std::to_string(i) + ".ts\n";
  const std::string gzip = gzip_coded(list);
  struct Case {
    const char* name;
    std::string coding;
    std::string head;  // sent at once
    std::string rest;  // sent once the gate opens
    std::size_t per_decoder;  // the least a decoder holds once it has read the head
    std::size_t budget;
    std::size_t count;
    std::string whole;  // the answer to a list the budget took, after the gate
  };
  const std::string failed = "HTTP/1.1 502 Bad Gateway";
  const Case cases[] = {
      // A stored meta-block declared 16 MiB long (its window made at once) starts with a list,
      // and the body ends there.
      {"br", "br", std::string("\xCF\xFF\xFF\xFF", 4) + "#EXTM3U\n", "", 16 * kMiB, 64 * kMiB, kMost,
       "proxy error: body cut short in its content coding"},
      // The whole list but gzip's trailer: the output piece and the 32 KiB window are held.
      {"gzip", "gzip", gzip.substr(0, gzip.size() - 8), gzip.substr(gzip.size() - 8), 96 * 1024, kMiB, 16, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    proxy::Settings s;
    s.max_held_bytes = c.budget;
    start(std::move(s));
    struct Upstream {
      std::atomic<std::size_t> at_gate{0};
      testsupport::HeldBody gate;
    };
    auto up = std::make_shared<Upstream>();
    // The host's threads may still be sending after the case (or the test) is over: what they
    // send is theirs.
    auto sent = std::make_shared<const Case>(c);
    up_.route(std::string("/") + c.name + "/*", [up, sent](const HttpRequest&) {
      HttpResponse r;
      r.headers = {{"Content-Type", kMpegurl}, {"Content-Encoding", sent->coding}};
      r.chunked = true;
      auto step = std::make_shared<int>(0);
      r.stream = [up, step, sent](std::string& next) {
        if ((*step)++ == 0) {
          next = sent->head;
          return true;
        }
        ++up->at_gate;
        for (int i = 0; i < 2400 && !up->gate.released(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(25));
        next = sent->rest;
        return false;
      };
      return r;
    });
    std::vector<Answer> answers(c.count);
    std::array<std::atomic<bool>, kMost> answered{};
    std::vector<std::thread> pages;
    for (std::size_t i = 0; i < c.count; ++i)
      pages.emplace_back([&, i] {
        answers[i] = fetch(up_.url(std::string("/") + c.name + "/" + std::to_string(i) + ".m3u8"));
        answered[i] = true;
      });
    // Until each list is answered or has its start read, every open one holding its decoder.
    const auto settled = [&] {
      std::size_t open = 0;
      for (std::size_t i = 0; i < c.count; ++i) open += answered[i] ? 0 : 1;
      return up->at_gate + (c.count - open) >= c.count && proxy_->held_bytes() >= open * c.per_decoder;
    };
    for (int i = 0; i < 800 && !settled(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_TRUE(settled()) << proxy_->held_bytes();
    up->gate.release();
    for (auto& t : pages) t.join();

    std::size_t refused = 0;
    for (const auto& a : answers) {
      if (a.status_line == "HTTP/1.1 503 Service Unavailable") {
        EXPECT_EQ(a.body, "proxy error: busy");
        ++refused;
      } else if (c.whole.starts_with("proxy error: ")) {
        EXPECT_EQ(a.status_line, failed);
        EXPECT_EQ(a.body, c.whole);
      } else {
        EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << a.body;
        EXPECT_TRUE(a.body.starts_with("#EXTM3U\n#EXTINF:2,\nhttp://127.0.0.1:")) << a.body.substr(0, 100);
      }
    }
    EXPECT_GE(refused, c.count - c.budget / c.per_decoder);
    EXPECT_LT(refused, c.count) << "a list the budget has room for is held";
    EXPECT_LE(proxy_->peak_held_bytes(), c.budget);
    EXPECT_TRUE(proxytest::drains(*proxy_));
    EXPECT_EQ(proxy_->held_bytes(), 0u);
  }
}

}  // namespace
