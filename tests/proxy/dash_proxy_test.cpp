// DASH through the proxy over real sockets: manifests held, rewritten and bounded, and the
// path-form addresses they are given served with the same checks as the query form.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "drains.h"
#include "net/url.h"
#include "proxy/dash_rewrite.h"
#include "proxy/server.h"
#include "raw_client.h"
#include "support/http_server.h"

namespace {

using proxytest::parse_answer;
using proxytest::round_trip;
using testsupport::HttpRequest;
using testsupport::HttpResponse;

const std::string kManifest =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MPD type=\"static\"><Period><AdaptationSet><Representation "
    "id=\"0\"><SegmentTemplate initialization=\"init-stream$RepresentationID$.m4s\" "
    "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\"/></Representation></AdaptationSet></Period></MPD>\n";

class DashProxy : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }

  void start(proxy::Settings s) {
    proxy_.reset();
    s.upstream.connect_timeout = std::chrono::seconds(5);
    auto r = proxy::Server::start(std::move(s));
    ASSERT_TRUE(r.ok()) << r.error();
    proxy_ = std::move(r.value());
  }
  std::uint16_t port() const { return proxy_->port(); }
  std::string own() const { return "http://127.0.0.1:" + std::to_string(port()); }

  // A request from the page for target (a path and query on the proxy).
  proxytest::Answer get(const std::string& target, bool with_origin = true) const {
    return parse_answer(round_trip(port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                                               "\r\n" + (with_origin ? "Origin: morvellance://localhost\r\n" : "") +
                                               "\r\n"));
  }
  std::string fetch_target(const std::string& address) const {
    return "/proxy?url=" + net::percent_encode(address);
  }

  std::unique_ptr<proxy::Server> proxy_;
  testsupport::HttpServer up_;
};

// Known by its first bytes whatever its type, and whether the player asked for it directly or
// through a redirect: relative addresses then resolve against where the redirects ended.
TEST_F(DashProxy, ManifestsAreRewrittenAgainstTheirFinalAddress) {
  testsupport::HttpServer other;
  other.route("/vod/manifest.mpd", HttpResponse::text(kManifest, "application/octet-stream"));
  up_.route("/start.mpd", HttpResponse::redirect(other.url("/vod/manifest.mpd")));
  // Blanks and a comment before the root, no declaration (which may only come first).
  const std::string commented = "\xEF\xBB\xBF\r\n<!-- made here -->\n" + kManifest.substr(kManifest.find("<MPD"));
  up_.route("/xml", HttpResponse::text(commented, "text/xml"));
  struct Case {
    std::string address;
    std::string final_address;
    std::string body;
  };
  const Case cases[] = {
      {up_.url("/start.mpd"), other.url("/vod/manifest.mpd"), kManifest},
      {up_.url("/xml"), up_.url("/xml"), commented},
  };
  for (const auto& c : cases) {
    auto a = get(fetch_target(c.address));
    EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK") << c.address;
    const std::string expected(std::string_view(proxy::rewrite_manifest(c.body, c.final_address, port()).value()));
    EXPECT_EQ(a.body, expected) << c.address << "\n" << a.body.substr(0, 400);
    EXPECT_EQ(a.header("Content-Length"), std::to_string(expected.size()));
    // The base the player resolves against is the final address, in the path form.
    const std::string origin = c.final_address.substr(0, c.final_address.find('/', 7));
    EXPECT_NE(a.body.find("<BaseURL>" + own() + "/d/" + net::percent_encode(origin) + "/"), std::string::npos)
        << a.body.substr(0, 400);
  }
}

// The player follows the path-form base: a segment named relative to the manifest is fetched
// from the provider through the proxy.
TEST_F(DashProxy, PathFormAddressesAreServed) {
  up_.route("/vod/manifest.mpd", HttpResponse::text(kManifest, "application/dash+xml"));
  up_.route("/vod/chunk-stream0-00001.m4s", HttpResponse::text(std::string(70000, 's'), "video/iso.segment"));
  const std::string manifest = get(fetch_target(up_.url("/vod/manifest.mpd"))).body;
  const std::size_t open = manifest.find("<BaseURL>") + 9;
  const std::string base = manifest.substr(open, manifest.find("</BaseURL>") - open);
  const std::string segment = net::resolve_url(base, "chunk-stream0-00001.m4s").value();
  ASSERT_TRUE(segment.starts_with(own() + "/d/")) << segment;
  const std::string target = segment.substr(own().size());
  auto a = get(target);
  EXPECT_EQ(a.status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(a.body, std::string(70000, 's'));
  EXPECT_EQ(a.header("Content-Type"), "video/iso.segment");

  // Same Host and Origin rule as the query form: nothing goes upstream without the page's origin.
  up_.clear_requests();
  EXPECT_EQ(get(target, false).status_line, "HTTP/1.1 403 Forbidden");
  EXPECT_TRUE(up_.requests().empty());

  // An origin of another scheme, or one holding a path, is a bad request; the proxy's own port is
  // refused as for the query form.
  const std::string p = std::to_string(port());
  const std::string bad[] = {"/d/tcp%3A%2F%2F127.0.0.1%3A" + std::to_string(up_.port()) + "/x",
                             "/d/http%3A%2F%2F127.0.0.1%2Fvod/chunk-stream0-00001.m4s", "/d/x/y"};
  for (const auto& b : bad) EXPECT_EQ(get(b).status_line, "HTTP/1.1 400 Bad Request") << b;
  auto self = get("/d/http%3A%2F%2F127.0.0.1%3A" + p + "/proxy?url=" + net::percent_encode(up_.url("/x")));
  EXPECT_EQ(self.status_line, "HTTP/1.1 502 Bad Gateway");
  EXPECT_EQ(self.body, "proxy error: connection to this address refused");
  EXPECT_TRUE(up_.requests().empty());
}

// A manifest that never ends, one that grows past its bound once rewritten, and one the proxy
// cannot read safely: each answered 502, none passed on.
TEST_F(DashProxy, ManifestsAreBoundedAndRefusedWhole) {
  proxy::Settings s;
  s.max_playlist_bytes = 4096;
  s.max_rewritten_bytes = 8000;
  start(std::move(s));
  for (const bool chunked : {false, true}) {
    up_.route("/endless", [chunked](const HttpRequest&) {
      HttpResponse r;
      r.headers = {{"Content-Type", "text/xml"}};
      r.chunked = chunked;
      auto n = std::make_shared<int>(0);
      r.stream = [n](std::string& next) {
        next = *n == 0 ? "<MPD>" : "<Period/>";
        return ++*n < 100000;  // bounds the test if nothing stops it
      };
      return r;
    });
    auto a = get(fetch_target(up_.url("/endless")));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << chunked;
    EXPECT_EQ(a.body, "proxy error: playlist larger than 4096 bytes") << chunked;
  }
  // 4 KB of root-relative segments: each grows into a proxy address of its own.
  std::string list = "<MPD><Period><SegmentList>";
  while (list.size() < 3900) list += "<SegmentURL media=\"/s\"/>";
  list += "</SegmentList></Period></MPD>";
  const std::string path = "/grows.mpd";
  up_.route(path, HttpResponse::text(list, "application/dash+xml"));
  up_.route("/doctype.mpd", HttpResponse::text("<!DOCTYPE MPD [<!ENTITY b \"tcp://127.0.0.1:1/\">]>"
                                               "<MPD><BaseURL>&b;</BaseURL></MPD>",
                                               "application/dash+xml"));
  up_.route("/cut.mpd", HttpResponse::text("<MPD><Period><SegmentTemplate media=\"a.m4s\"/>", "text/xml"));
  const std::pair<std::string, std::string> refused[] = {
      {path, "proxy error: rewritten manifest larger than 8000 bytes"},
      {"/doctype.mpd", "proxy error: DASH manifest has a document type"},
      {"/cut.mpd", "proxy error: DASH manifest is not well-formed XML"},
  };
  for (const auto& [p, error] : refused) {
    auto a = get(fetch_target(up_.url(p)));
    EXPECT_EQ(a.status_line, "HTTP/1.1 502 Bad Gateway") << p;
    EXPECT_EQ(a.body.substr(0, 200), error) << p;
  }
  // Everything held is given back once the connections are done.
  proxytest::drains(*proxy_);
  EXPECT_EQ(proxy_->held_bytes(), 0u);
}

}  // namespace
