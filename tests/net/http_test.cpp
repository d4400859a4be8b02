#include "net/http.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/url.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpRequest;
using testsupport::HttpResponse;
using testsupport::HttpServer;

std::string gzip(std::string_view in) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, in.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(HttpClient, ReadsBodyStatusAndHeadersOfTheFinalResponseOnly) {
  HttpServer server;
  HttpResponse hop = HttpResponse::redirect("/final", 301);
  hop.headers.emplace_back("X-Hop", "1");
  server.route("/start", hop);
  HttpResponse fin = HttpResponse::text("hello", "text/x-test");
  fin.status = 404;
  fin.reason = "Not Here";
  fin.headers.emplace_back("X-Final", "yes");
  server.route("/final", fin);

  net::Client client;
  auto r = client.get(server.url("/start?a=1"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->status, 404);  // an error status is a normal answer
  EXPECT_EQ(r->reason, "Not Here");
  EXPECT_EQ(r->body, "hello");
  EXPECT_EQ(r->final_url, server.url("/final"));
  ASSERT_NE(r->header("x-final"), nullptr);
  EXPECT_EQ(*r->header("x-final"), "yes");
  EXPECT_EQ(*r->header("content-type"), "text/x-test");
  EXPECT_EQ(r->header("x-hop"), nullptr);
}

TEST(HttpClient, SendsOnlyWhatItIsAskedTo) {
  HttpServer server;
  server.route("/h", HttpResponse::text("ok"));
  {
    net::Client plain;
    ASSERT_TRUE(plain.get(server.url("/h"), {{"X-Token", "abc"}}).ok());
  }
  {
    net::Options o;
    o.user_agent = "Agent/1.0";
    o.decode_content = true;
    ASSERT_TRUE(net::Client(o).get(server.url("/h")).ok());
  }
  auto reqs = server.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0].method, "GET");
  EXPECT_EQ(reqs[0].header("User-Agent"), "");
  EXPECT_EQ(reqs[0].header("Accept-Encoding"), "");
  EXPECT_EQ(reqs[0].header("X-Token"), "abc");
  EXPECT_EQ(reqs[1].header("User-Agent"), "Agent/1.0");
  EXPECT_NE(reqs[1].header("Accept-Encoding").find("gzip"), std::string::npos);
  EXPECT_NE(reqs[1].header("Accept-Encoding").find("br"), std::string::npos);
}

TEST(HttpClient, DecodesContentOnlyWhenAsked) {
  HttpServer server;
  const std::string packed = gzip("decoded text");
  HttpResponse z = HttpResponse::text(packed);
  z.headers.emplace_back("Content-Encoding", "gzip");
  server.route("/z", z);
  net::Options o;
  o.decode_content = true;
  auto decoded = net::Client(o).get(server.url("/z"));
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded->body, "decoded text");
  auto raw = net::Client().get(server.url("/z"));
  ASSERT_TRUE(raw.ok());
  EXPECT_EQ(raw->body, packed);
}

TEST(HttpClient, FailuresAreClassifiedByHowFarTheRequestGot) {
  HttpServer server;
  HttpResponse slow_head = HttpResponse::text("late");
  slow_head.delay_before_head = 10s;
  server.route("/slow-head", slow_head);
  HttpResponse slow_body = HttpResponse::text("late body");
  slow_body.delay_before_body = 10s;
  server.route("/slow-body", slow_body);
  HttpResponse cut = HttpResponse::text(std::string(1000, 'x'));
  cut.cut_body_after = 10;
  server.route("/cut", cut);
  HttpResponse cut_chunked = HttpResponse::text(std::string(1000, 'x'));
  cut_chunked.chunked = true;
  cut_chunked.cut_body_after = 10;
  server.route("/cut-chunked", cut_chunked);
  server.route("/to-ftp", HttpResponse::redirect("ftp://127.0.0.1/file"));
  server.route("/to-file", HttpResponse::redirect("file:///etc/passwd"));
  server.route("/loop", HttpResponse::redirect("/loop"));
  server.route("/big", HttpResponse::text(std::string(2000, 'b')));
  HttpResponse big_chunked = HttpResponse::text(std::string(2000, 'b'));
  big_chunked.chunked = true;
  server.route("/big-chunked", big_chunked);
  const std::string refused = "http://127.0.0.1:" + std::to_string(testsupport::closed_port()) + "/x";
  server.route("/to-refused", HttpResponse::redirect(refused));

  net::Options o;
  o.timeout = 500ms;
  o.max_redirects = 3;
  o.max_body = 1000;
  net::Client client(o);

  struct Case {
    std::string url;
    net::Stage stage;
  };
  const std::vector<Case> cases = {
      {"ftp://127.0.0.1/file", net::Stage::Build},
      {"file:///etc/passwd", net::Stage::Build},
      {"127.0.0.1/no-scheme", net::Stage::Build},
      {"", net::Stage::Build},
      {"http://", net::Stage::Build},
      {refused, net::Stage::Send},
      {server.url("/slow-head"), net::Stage::Send},
      {server.url("/slow-body"), net::Stage::Read},
      {server.url("/cut"), net::Stage::Read},
      {server.url("/cut-chunked"), net::Stage::Read},
      {server.url("/big"), net::Stage::Read},
      {server.url("/big-chunked"), net::Stage::Read},
      {server.url("/to-ftp"), net::Stage::Redirect},
      {server.url("/to-file"), net::Stage::Redirect},
      {server.url("/loop"), net::Stage::Redirect},
      {server.url("/to-refused"), net::Stage::Send},
  };
  for (const auto& c : cases) {
    auto r = client.get(c.url);
    ASSERT_FALSE(r.ok()) << c.url;
    EXPECT_EQ(static_cast<int>(r.error().stage), static_cast<int>(c.stage)) << c.url << ": " << r.error().message;
    EXPECT_FALSE(r.error().message.empty()) << c.url;
  }
  // Nothing was sent for the refused schemes.
  for (const auto& req : server.requests()) EXPECT_NE(req.path, "/file");
}

// A Shoutcast server answers "ICY 200 OK" in place of an HTTP status line, then header lines as
// HTTP's; that line alone is taken for one. A body sent with no head at all (HTTP/0.9) is no
// answer, whatever it holds, nor is an ICY line of any other status.
TEST(HttpClient, TakesShoutcastsStatusLineAndNoBodyWithoutAHead) {
  HttpServer server;
  HttpResponse icy = HttpResponse::text("mp3 frames", "audio/mpeg");
  icy.status_line = "ICY 200 OK";
  icy.headers.emplace_back("icy-metaint", "16");
  icy.headers.emplace_back("icy-name", "Radio");
  server.route("/icy", icy);
  HttpResponse hop = HttpResponse::redirect("/icy");
  hop.headers.emplace_back("X-Hop", "1");
  server.route("/moved", hop);
  HttpResponse refused = HttpResponse::text("full");
  refused.status_line = "ICY 401 Service Unavailable";
  server.route("/icy-refused", refused);
  for (const char* bare : {"/bare-list", "/bare-icy-lookalike"}) {
    HttpResponse r = HttpResponse::text(std::string(bare) == "/bare-list" ? "#EXTM3U\nhttp://127.0.0.1:1/x.ts\n"
                                                                         : "ICY 2OO OK\r\nicy-metaint: 16\r\n\r\nx");
    r.no_head = true;
    server.route(bare, r);
  }

  net::Client client;
  for (const char* path : {"/icy", "/moved"}) {
    SCOPED_TRACE(path);
    auto r = client.get(server.url(path));
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->reason, "OK");
    EXPECT_EQ(r->body, "mp3 frames");
    ASSERT_NE(r->header("icy-metaint"), nullptr);
    EXPECT_EQ(*r->header("icy-metaint"), "16");
    EXPECT_EQ(*r->header("content-type"), "audio/mpeg");
    EXPECT_EQ(r->header("x-hop"), nullptr);
  }
  std::string streamed;
  long streamed_status = 0;
  auto s = client.get_stream(
      server.url("/icy"), {{"Icy-MetaData", "1"}},
      [&](const net::ResponseHead& h) {
        streamed_status = h.status;
        return true;
      },
      [&](std::string_view piece) {
        streamed.append(piece);
        return true;
      });
  ASSERT_TRUE(s.ok()) << s.error().message;
  EXPECT_EQ(streamed_status, 200);
  EXPECT_EQ(streamed, "mp3 frames");

  for (const char* path : {"/icy-refused", "/bare-list", "/bare-icy-lookalike"}) {
    auto r = client.get(server.url(path));
    EXPECT_FALSE(r.ok()) << path << " read as an answer: " << r->status << " " << r->body;
  }
}

TEST(HttpClient, BodyAtTheCapIsAccepted) {
  HttpServer server;
  server.route("/exact", HttpResponse::text(std::string(1000, 'e')));
  net::Options o;
  o.max_body = 1000;
  auto r = net::Client(o).get(server.url("/exact"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->body.size(), 1000u);
}

TEST(HttpClient, ErrorTextsNeverCarryTheAddress) {
  HttpServer server;
  HttpResponse cut = HttpResponse::text(std::string(100, 'x'));
  cut.cut_body_after = 5;
  server.route("/cut", cut);
  net::Options o;
  o.timeout = 2s;
  net::Client client(o);
  const std::vector<std::string> urls = {
      server.url("/cut?password=s3cretpw"),
      "http://user:s3cretpw@127.0.0.1:" + std::to_string(testsupport::closed_port()) + "/x?password=s3cretpw",
      "gopher://s3cretpw/",
  };
  for (const auto& u : urls) {
    auto r = client.get(u);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message.find("s3cretpw"), std::string::npos) << r.error().message;
  }
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  HttpServer server;
  server.route("/h", HttpResponse::text("ok"));
  net::Client client;
  auto r = client.get(server.url("/h"), {{"X-A", "1\r\nX-Injected: 2"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(static_cast<int>(r.error().stage), static_cast<int>(net::Stage::Build));
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, RedirectsAreNotFollowedWhenTurnedOff) {
  HttpServer server;
  server.route("/r", HttpResponse::redirect("/elsewhere"));
  net::Options o;
  o.max_redirects = 0;
  auto r = net::Client(o).get(server.url("/r"));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->status, 302);
  EXPECT_EQ(*r->header("location"), "/elsewhere");
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpClient, EveryHopIsJudgedBeforeItIsAsked) {
  HttpServer server;
  server.route("/a", HttpResponse::redirect("/b?x=1"));
  server.route("/b", HttpResponse::redirect(server.url("/c")));
  server.route("/c", HttpResponse::text("end"));
  struct Case {
    std::string refuse;  // the path whose address is refused, "" for none
    std::vector<std::string> asked;  // paths the server saw
    std::optional<net::Stage> stage;
  };
  const Case cases[] = {
      {"", {"/a", "/b", "/c"}, std::nullopt},
      {"/a", {}, net::Stage::Build},
      {"/b?x=1", {"/a"}, net::Stage::Redirect},
      {"/c", {"/a", "/b"}, net::Stage::Redirect},
  };
  for (const auto& c : cases) {
    server.clear_requests();
    std::vector<std::string> judged;
    net::Options o;
    o.allow_url = [&](std::string_view url) {
      judged.emplace_back(url);
      return c.refuse.empty() || url != server.url(c.refuse);
    };
    auto r = net::Client(o).get(server.url("/a"));
    std::vector<std::string> asked;
    for (const auto& q : server.requests()) asked.push_back(q.path);
    EXPECT_EQ(asked, c.asked) << c.refuse;
    if (c.stage) {
      ASSERT_FALSE(r.ok()) << c.refuse;
      EXPECT_EQ(r.error().stage, *c.stage) << c.refuse;
      EXPECT_EQ(r.error().message, "address refused");
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->body, "end");
    }
    // Each address asked was judged first (and again just before its request went out).
    for (const auto& path : asked)
      EXPECT_NE(std::find(judged.begin(), judged.end(), server.url(path == "/b" ? "/b?x=1" : path)), judged.end()) << path;
  }
}

TEST(HttpClient, StreamsChunksAndStopsOnRequest) {
  HttpServer server;
  HttpResponse s;
  int left = 50;
  s.stream = [left](std::string& next) mutable {
    next.assign(1000, char('a' + left % 26));
    return --left > 0;
  };
  s.chunked = true;
  server.route("/stream", s);
  server.route("/moved", HttpResponse::redirect("/stream"));

  net::Client client;
  std::string got;
  int heads = 0;
  long head_status = 0;
  auto r = client.get_stream(
      server.url("/moved"), {},
      [&](const net::ResponseHead& h) {
        ++heads;
        head_status = h.status;
        return true;
      },
      [&](std::string_view piece) {
        got.append(piece);
        return true;
      });
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(head_status, 200);
  EXPECT_EQ(r->final_url, server.url("/stream"));
  EXPECT_EQ(got.size(), 50000u);

  std::size_t seen = 0;
  auto aborted = client.get_stream(
      server.url("/stream"), {}, [](const net::ResponseHead&) { return true; },
      [&](std::string_view piece) {
        seen += piece.size();
        return false;
      });
  ASSERT_FALSE(aborted.ok());
  EXPECT_EQ(static_cast<int>(aborted.error().stage), static_cast<int>(net::Stage::Read));
  EXPECT_EQ(aborted.error().message, "aborted by callback");
  EXPECT_GT(seen, 0u);

  bool data_called = false;
  auto stopped = client.get_stream(
      server.url("/stream"), {}, [](const net::ResponseHead&) { return false; },
      [&](std::string_view) {
        data_called = true;
        return true;
      });
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->status, 200);
  EXPECT_FALSE(data_called);
}

// A caller that may need to stop a transfer while the server sends nothing (the one it serves
// has gone) is asked all along: before the head, and between body bytes.
TEST(HttpClient, KeepGoingStopsATransferWhileNothingArrives) {
  HttpServer server;
  HttpResponse silent = HttpResponse::text("x");
  silent.delay_before_head = std::chrono::seconds(60);
  server.route("/silent", silent);
  // One piece, then nothing until the test ends.
  auto ended = std::make_shared<std::promise<void>>();
  std::shared_future<void> end = ended->get_future().share();
  HttpResponse stalled;
  stalled.chunked = true;
  auto pieces = std::make_shared<int>(0);
  stalled.stream = [end, pieces](std::string& next) {
    if ((*pieces)++ > 0) {
      end.wait_for(std::chrono::seconds(60));
      return false;
    }
    next = "first";
    return true;
  };
  server.route("/stalled", stalled);

  for (const auto& [path, stage] : {std::pair{"/silent", net::Stage::Send},
                                    std::pair{"/stalled", net::Stage::Read}}) {
    const bool wait_for_body = stage == net::Stage::Read;
    bool got_body = false;
    int asked_since = 0;  // since the first body bytes, or since the start
    auto r = net::Client().get_stream(
        server.url(path), {}, [](const net::ResponseHead&) { return true; },
        [&](std::string_view) {
          got_body = true;
          asked_since = 0;
          return true;
        },
        [&] { return (wait_for_body && !got_body) || ++asked_since < 3; });
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(static_cast<int>(r.error().stage), static_cast<int>(stage)) << path;
    EXPECT_EQ(r.error().message, "aborted by callback") << path;
    EXPECT_EQ(got_body, wait_for_body) << path;
  }
  ended->set_value();
}

TEST(HttpClient, EmptyBodyStillDeliversTheHead) {
  HttpServer server;
  HttpResponse empty = HttpResponse::text("");
  empty.status = 204;
  empty.reason = "No Content";
  server.route("/empty", empty);
  int heads = 0;
  auto r = net::Client().get_stream(
      server.url("/empty"), {}, [&](const net::ResponseHead&) { return ++heads, true; },
      [](std::string_view) { return true; });
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(heads, 1);
  EXPECT_EQ(r->status, 204);
}

TEST(HttpUrl, IsHttpUrl) {
  EXPECT_TRUE(net::is_http_url("http://a"));
  EXPECT_TRUE(net::is_http_url("HTTPS://a/b"));
  EXPECT_FALSE(net::is_http_url("ftp://a"));
  EXPECT_FALSE(net::is_http_url("http:/a"));
  EXPECT_FALSE(net::is_http_url(" http://a"));
}

TEST(HttpUrl, PercentEncodingRoundTrips) {
  struct Case {
    std::string plain, encoded;
  };
  const std::vector<Case> cases = {
      {"abcXYZ019-._~", "abcXYZ019-._~"},
      {"p&ss#w rd", "p%26ss%23w%20rd"},
      {"a+b=c/d?e", "a%2Bb%3Dc%2Fd%3Fe"},
      {"é", "%C3%A9"},
      {std::string("\0\xff", 2), "%00%FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(net::percent_encode(c.plain), c.encoded);
    EXPECT_EQ(net::percent_decode(c.encoded), c.plain);
  }
  EXPECT_EQ(net::percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(net::percent_decode("a+b%2b"), "a+b+");
  EXPECT_EQ(net::percent_decode("%4a%4A"), "JJ");
}

// A server on 127.0.0.1 that keeps its connections open: "/a" redirects to "/b" on the same
// connection, "/b" answers "end". It counts connections and requests; every wait is bounded.
class KeepAliveServer {
 public:
  KeepAliveServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~KeepAliveServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int connections() const { return connections_; }
  int requests() const { return requests_; }

 private:
  bool readable(int fd) const {
    for (int i = 0; i < 100 && !stop_; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  void serve() {
    while (!stop_) {
      if (!readable(fd_)) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      ++connections_;
      std::string in;
      char buf[4096];
      while (readable(c)) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        in.append(buf, std::size_t(n));
        for (std::size_t end; (end = in.find("\r\n\r\n")) != std::string::npos; in.erase(0, end + 4)) {
          ++requests_;
          const std::string answer = in.starts_with("GET /a ")
                                         ? "HTTP/1.1 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"
                                         : "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend";
          [[maybe_unused]] auto sent = ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
      }
      ::close(c);
    }
  }
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0}, requests_{0};
  std::thread thread_;
};

// A request's own address check runs at every hop, also when a redirect goes on over the
// connection the request already has (no socket is opened then), and is told which server's
// redirect led there.
TEST(HttpClient, ARequestsAddressCheckHoldsOnAReusedConnection) {
  KeepAliveServer server;
  for (const bool refuse_after_redirect : {false, true}) {
    std::vector<std::string> redirected_by;
    net::RequestOptions request;
    request.allow_address = [&](const sockaddr&, std::string_view by) {
      redirected_by.emplace_back(by);
      return !(refuse_after_redirect && !by.empty());
    };
    std::string body;
    auto r = net::Client().get_stream(
        server.url("/a"), {}, [](const net::ResponseHead&) { return true; },
        [&](std::string_view d) {
          body += d;
          return true;
        },
        {}, request);
    if (refuse_after_redirect) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().stage, net::Stage::Redirect);
      EXPECT_EQ(r.error().message, "connection to this address refused");
    } else {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(body, "end");
      EXPECT_EQ(r->primary_ip, "127.0.0.1");
    }
    ASSERT_FALSE(redirected_by.empty());
    EXPECT_EQ(redirected_by.front(), "");
    EXPECT_EQ(redirected_by.back(), "127.0.0.1");
  }
  // Both transfers went over one connection each: the second hop reused it.
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(server.requests(), 3);
}

}  // namespace
