// Address spaces: what a list names may not lead the proxy into a more private space than the list
// came from. Real HTTP on loopback only: the proxy is told to take 127.0.0.2 for a public address
// and 127.0.0.3 for a private one, and a name for a public host is made to resolve to 127.0.0.1.
#include "proxy/address_space.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/url.h"
#include "proxy/protocol.h"
#include "proxy/server.h"
#include "proxy/stream_sessions.h"
#include "raw_client.h"
#include "support/http_server.h"

namespace {

using proxy::Space;
using proxytest::parse_answer;
using proxytest::round_trip;
using testsupport::HttpResponse;

// ---- the spaces of addresses ----

TEST(AddressSpaces, AddressesAreJudgedAsBrowsersJudgeThem) {
  const proxy::SpaceTable table;
  const struct {
    const char* address;
    Space space;
  } cases[] = {
      {"127.0.0.1", Space::Loopback},        {"127.255.0.9", Space::Loopback},
      {"0.0.0.0", Space::Loopback},          {"0.1.2.3", Space::Loopback},
      {"::1", Space::Loopback},              {"::", Space::Loopback},
      {"::ffff:127.0.0.1", Space::Loopback}, {"::ffff:0.0.0.0", Space::Loopback},
      {"10.1.2.3", Space::Private},          {"172.16.0.1", Space::Private},
      {"172.31.255.255", Space::Private},    {"192.168.1.1", Space::Private},
      {"169.254.169.254", Space::Private},   {"100.64.0.1", Space::Private},
      {"100.127.255.255", Space::Private},   {"fe80::1", Space::Private},
      {"febf::1", Space::Private},           {"fc00::1", Space::Private},
      {"fd12:3456::1", Space::Private},      {"::ffff:192.168.0.10", Space::Private},
      {"::ffff:10.0.0.1", Space::Private},   {"172.32.0.1", Space::Public},
      {"172.15.255.255", Space::Public},     {"100.128.0.1", Space::Public},
      {"100.63.255.255", Space::Public},     {"192.169.0.1", Space::Public},
      {"8.8.8.8", Space::Public},            {"11.0.0.1", Space::Public},
      {"2001:db8::1", Space::Public},        {"fec0::1", Space::Private},
      {"::ffff:8.8.8.8", Space::Public},     {"not an address", Space::Public},
      {"", Space::Public},
  };
  for (const auto& c : cases) EXPECT_EQ(table.of(c.address), c.space) << c.address;

  // A test's table places loopback addresses elsewhere, also in their IPv4-mapped form.
  const proxy::SpaceTable test(proxy::parse_space_overrides(" 127.0.0.2=public, 127.0.0.3 = Private,bad,=x,1.2.3.4=nowhere"));
  EXPECT_EQ(test.of("127.0.0.2"), Space::Public);
  EXPECT_EQ(test.of("::ffff:127.0.0.2"), Space::Public);
  EXPECT_EQ(test.of("127.0.0.3"), Space::Private);
  EXPECT_EQ(test.of("127.0.0.1"), Space::Loopback);
  EXPECT_EQ(test.of("1.2.3.4"), Space::Public);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  ASSERT_EQ(::inet_pton(AF_INET, "127.0.0.3", &in.sin_addr), 1);
  EXPECT_EQ(test.of(reinterpret_cast<const sockaddr&>(in)), Space::Private);
  EXPECT_EQ(table.of(reinterpret_cast<const sockaddr&>(in)), Space::Loopback);
}

TEST(AddressSpaces, TagsAreWrittenAndReadInEveryForm) {
  const struct {
    std::string target;
    Space bound;
    std::string tagged;
  } cases[] = {
      {"/d/http%3A%2F%2Fh/a.ts", Space::Public, "/d/~public/http%3A%2F%2Fh/a.ts"},
      {"/d/http%3A%2F%2Fh/a.ts", Space::Private, "/d/~private/http%3A%2F%2Fh/a.ts"},
      {"/d/http%3A%2F%2Fh/a.ts", Space::Loopback, "/d/http%3A%2F%2Fh/a.ts"},
      {"/proxy?url=http%3A%2F%2Fh%2F", Space::Public, "/proxy/~public?url=http%3A%2F%2Fh%2F"},
      {"/list?url=http%3A%2F%2Fh%2F", Space::Private, "/list/~private?url=http%3A%2F%2Fh%2F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxy::tag_target(c.target, c.bound), c.tagged) << c.target;
    const proxy::Untagged u = proxy::untag(c.tagged);
    EXPECT_EQ(u.bound, c.bound) << c.tagged;
    EXPECT_EQ(u.target, c.target) << c.tagged;
  }
  // A tag that is not ours stays where it is: the target then names nothing.
  EXPECT_EQ(proxy::untag("/d/~loopback/http%3A%2F%2Fh/").target, "/d/~loopback/http%3A%2F%2Fh/");
  EXPECT_EQ(proxy::untag("/d/~loopback/http%3A%2F%2Fh/").bound, Space::Loopback);

  // An address of the proxy's own that a list names keeps the stricter tag.
  const std::string own = "http://127.0.0.1:4000";
  EXPECT_EQ(proxy::retagged_own_address(own + "/d/http%3A%2F%2Fh/x", 4000, Space::Public),
            own + "/d/~public/http%3A%2F%2Fh/x");
  EXPECT_EQ(proxy::retagged_own_address(own + "/d/~public/http%3A%2F%2Fh/x", 4000, Space::Private),
            own + "/d/~public/http%3A%2F%2Fh/x");
  EXPECT_EQ(proxy::retagged_own_address(own + "/proxy/~private?url=x", 4000, Space::Public),
            own + "/proxy/~public?url=x");
  EXPECT_EQ(proxy::retagged_own_address(own + "/proxy?url=x", 4000, Space::Loopback), own + "/proxy?url=x");
  EXPECT_EQ(proxy::retagged_own_address(own + "/other", 4000, Space::Public), std::nullopt);
  EXPECT_EQ(proxy::retagged_own_address("http://127.0.0.1:4001/d/x", 4000, Space::Public), std::nullopt);
}

// ---- through the proxy ----

constexpr const char* kPublicName = "cdn.public.example";

// Three providers, one in each space, and a proxy that knows them so.
class SpacesThroughProxy : public ::testing::Test {
 protected:
  void SetUp() override {
    proxy::Settings s;
    s.upstream.connect_timeout = std::chrono::seconds(5);
    s.test_spaces = {{"127.0.0.2", Space::Public}, {"127.0.0.3", Space::Private}};
    // A public name that resolves to this host.
    s.upstream.resolve = {std::string(kPublicName) + ":" + std::to_string(loopback_.port()) + ":127.0.0.1"};
    auto r = proxy::Server::start(std::move(s));
    ASSERT_TRUE(r.ok()) << r.error();
    proxy_ = std::move(r.value());
    for (auto* server : {&loopback_, &private_, &public_}) {
      server->route("/seg.ts", HttpResponse::text("media", "video/mp2t"));
      server->route("/key", HttpResponse::text("0123456789abcdef", "application/octet-stream"));
      server->route("/variant.m3u8", HttpResponse::text("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg.ts\n",
                                                        "application/vnd.apple.mpegurl"));
      server->route("/to-loopback", HttpResponse::redirect(loopback_.url("/seg.ts")));
    }
  }

  std::string own() const { return "http://127.0.0.1:" + std::to_string(proxy_->port()); }

  std::string page_get(const std::string& target, const std::string& extra = "") const {
    return round_trip(proxy_->port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                          std::to_string(proxy_->port()) +
                                          "\r\nOrigin: morvellance://localhost\r\n" + extra + "\r\n");
  }

  // The proxy address the rewritten text gives for the upstream address holding `marker`.
  std::string proxy_address_of(const std::string& rewritten, const std::string& marker) const {
    for (std::size_t at = rewritten.find(own()); at != std::string::npos; at = rewritten.find(own(), at + 1)) {
      const std::size_t end = rewritten.find_first_of("\"\n<", at);
      const std::string address = rewritten.substr(at, end - at);
      if (address.find(marker) != std::string::npos) return address;
    }
    return "";
  }

  std::unique_ptr<proxy::Server> proxy_;
  testsupport::HttpServer loopback_;
  testsupport::HttpServer private_{"127.0.0.3"};
  testsupport::HttpServer public_{"127.0.0.2"};
};

const std::string kLoopbackRefused =
    proxy::bad_gateway_answer("address refused: a provider on a public address may not lead to a loopback address");

// Each row: a list on one provider names something on another, in one of the places a list
// names addresses; the player then asks the proxy for it.
TEST_F(SpacesThroughProxy, WhatAListNamesKeepsToItsSpace) {
  testsupport::HttpServer* const loop = &loopback_;
  testsupport::HttpServer* const priv = &private_;
  testsupport::HttpServer* const pub = &public_;
  const auto refused = [](const char* from, const char* to) {
    return proxy::bad_gateway_answer(std::string("address refused: a provider on a ") + from +
                                     " address may not lead to a " + to + " address");
  };
  const std::string seg = "HTTP/1.1 200 OK";
  struct Case {
    const char* name;
    testsupport::HttpServer* list_on;
    std::string line;         // the list's line naming the address; {A} stands for it
    testsupport::HttpServer* target_on;
    std::string path;         // on target_on
    std::string answer;       // the whole answer, or its status line when it is one of ours
  };
  const std::string segment = "#EXTINF:2,\n{A}";
  const std::string key = "#EXT-X-KEY:METHOD=AES-128,URI=\"{A}\"";
  const std::string map = "#EXT-X-MAP:URI=\"{A}\"";
  const std::string variant = "#EXT-X-STREAM-INF:BANDWIDTH=1\n{A}";
  const std::string rendition = "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"a\",URI=\"{A}\"";
  const Case cases[] = {
      {"public segment to loopback", pub, segment, loop, "/seg.ts", kLoopbackRefused},
      {"public key to loopback", pub, key, loop, "/key", kLoopbackRefused},
      {"public map to loopback", pub, map, loop, "/seg.ts", kLoopbackRefused},
      {"public variant to loopback", pub, variant, loop, "/variant.m3u8", kLoopbackRefused},
      {"public rendition to loopback", pub, rendition, loop, "/variant.m3u8", kLoopbackRefused},
      {"public segment to private", pub, segment, priv, "/seg.ts", refused("public", "private")},
      {"public key to private", pub, key, priv, "/key", refused("public", "private")},
      {"public segment redirected to loopback", pub, segment, pub, "/to-loopback", kLoopbackRefused},
      {"private segment to loopback", priv, segment, loop, "/seg.ts", refused("private", "loopback")},
      {"private segment redirected to loopback", priv, segment, priv, "/to-loopback", refused("private", "loopback")},
      {"public segment to public", pub, segment, pub, "/seg.ts", seg},
      {"public variant to public", pub, variant, pub, "/variant.m3u8", seg},
      {"private segment to private", priv, segment, priv, "/seg.ts", seg},
      {"private segment to public", priv, segment, pub, "/seg.ts", seg},
      {"loopback segment to loopback", loop, segment, loop, "/seg.ts", seg},
      {"loopback segment to private", loop, segment, priv, "/seg.ts", seg},
      {"loopback segment to public", loop, segment, pub, "/seg.ts", seg},
      {"loopback map redirected to loopback", loop, map, loop, "/to-loopback", seg},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    line.replace(line.find("{A}"), 3, c.target_on->url(c.path));
    c.list_on->route("/list.m3u8", HttpResponse::text("#EXTM3U\n" + line + "\n", "application/vnd.apple.mpegurl"));
    const auto list = parse_answer(page_get("/proxy?url=" + net::percent_encode(c.list_on->url("/list.m3u8"))));
    ASSERT_EQ(list.status_line, "HTTP/1.1 200 OK") << c.name;
    const std::string address = proxy_address_of(list.body, c.path.substr(1));
    ASSERT_FALSE(address.empty()) << c.name << "\n" << list.body;
    for (auto* s : {loop, priv, pub}) s->clear_requests();
    const std::string answer = page_get(address.substr(own().size()));
    if (c.answer.starts_with("HTTP/1.1 200"))
      EXPECT_EQ(parse_answer(answer).status_line, c.answer) << c.name << "\n" << answer;
    else
      EXPECT_EQ(answer, c.answer) << c.name;
    // Refused before anything is sent: the loopback provider is never asked.
    if (c.answer != seg) {
      EXPECT_TRUE(loop->requests().empty()) << c.name;
      if (c.target_on != c.list_on) EXPECT_TRUE(c.target_on->requests().empty()) << c.name;
    }
  }
}

// A public list names the proxy's own addresses (which point at loopback) or a public name that
// resolves to this host: neither gets past its space. The user's own choice may go anywhere.
TEST_F(SpacesThroughProxy, NeitherTheProxysOwnAddressesNorDnsLeadOut) {
  const std::string untagged_path = own() + "/d/" + net::percent_encode(loopback_.url("")) + "/seg.ts";
  const std::string untagged_query = own() + "/proxy?url=" + net::percent_encode(loopback_.url("/key"));
  const std::string by_name = "http://" + std::string(kPublicName) + ":" + std::to_string(loopback_.port()) + "/variant.m3u8";
  public_.route("/list.m3u8", HttpResponse::text("#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"" + untagged_query +
                                                     "\"\n#EXTINF:2,\n" + untagged_path + "\n#EXTINF:2,\n" + by_name + "\n",
                                                 "application/vnd.apple.mpegurl"));
  const auto list = parse_answer(page_get("/proxy?url=" + net::percent_encode(public_.url("/list.m3u8"))));
  ASSERT_EQ(list.status_line, "HTTP/1.1 200 OK");
  for (const char* marker : {"seg.ts", "key", "variant.m3u8"}) {
    const std::string address = proxy_address_of(list.body, marker);
    ASSERT_FALSE(address.empty()) << marker << "\n" << list.body;
    EXPECT_NE(address.find("~public"), std::string::npos) << address;
    loopback_.clear_requests();
    EXPECT_EQ(page_get(address.substr(own().size())), kLoopbackRefused) << marker;
    EXPECT_TRUE(loopback_.requests().empty()) << marker;
  }
  // Asked for directly, the same addresses are the user's to reach.
  EXPECT_EQ(parse_answer(page_get(untagged_path.substr(own().size()))).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(parse_answer(page_get("/proxy?url=" + net::percent_encode(by_name))).status_line, "HTTP/1.1 200 OK");
  // A tag a list wrote cannot be loosened by writing the address again, even in another form.
  const std::string tagged = proxy_address_of(list.body, "seg.ts");
  public_.route("/again.m3u8", HttpResponse::text("#EXTM3U\n#EXTINF:2,\n" + tagged + "\n", "application/vnd.apple.mpegurl"));
  loopback_.route("/again.m3u8", HttpResponse::text("#EXTM3U\n#EXTINF:2,\n" + tagged + "\n", "application/vnd.apple.mpegurl"));
  for (auto* server : {&public_, &loopback_}) {
    const auto again = parse_answer(page_get("/proxy?url=" + net::percent_encode(server->url("/again.m3u8"))));
    const std::string address = proxy_address_of(again.body, "seg.ts");
    EXPECT_NE(address.find("/d/~public/"), std::string::npos) << again.body;
    EXPECT_EQ(page_get(address.substr(own().size())), kLoopbackRefused);
  }
}

// A redirect leads no further than the server that sent it, even for the user's own address.
TEST_F(SpacesThroughProxy, ARedirectIsHeldToTheSpaceOfItsSender) {
  loopback_.clear_requests();
  EXPECT_EQ(page_get("/proxy?url=" + net::percent_encode(public_.url("/to-loopback"))), kLoopbackRefused);
  EXPECT_TRUE(loopback_.requests().empty());
  EXPECT_EQ(parse_answer(page_get("/proxy?url=" + net::percent_encode(loopback_.url("/to-loopback")))).status_line,
            "HTTP/1.1 200 OK");
}

// DASH: the manifest's bases are written with its space, so the segments the player resolves
// against them keep it.
TEST_F(SpacesThroughProxy, DashBasesCarryTheManifestsSpace) {
  const std::string mpd =
      "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
      "mediaPresentationDuration=\"PT2S\"><BaseURL>" +
      loopback_.url("/") +
      "</BaseURL><Period><AdaptationSet mimeType=\"video/mp2t\"><Representation id=\"v\" bandwidth=\"1\">"
      "<SegmentList duration=\"2\"><SegmentURL media=\"seg.ts\"/></SegmentList>"
      "</Representation></AdaptationSet></Period></MPD>";
  public_.route("/a.mpd", HttpResponse::text(mpd, "application/dash+xml"));
  const auto manifest = parse_answer(page_get("/proxy?url=" + net::percent_encode(public_.url("/a.mpd"))));
  ASSERT_EQ(manifest.status_line, "HTTP/1.1 200 OK");
  const std::size_t open = manifest.body.find("<BaseURL>"), close = manifest.body.find("</BaseURL>");
  ASSERT_NE(close, std::string::npos) << manifest.body;
  const std::string base = manifest.body.substr(open + 9, close - open - 9);
  ASSERT_TRUE(base.starts_with(own() + "/d/~public/")) << base;
  // The player resolves the segment against the base it was given.
  loopback_.clear_requests();
  EXPECT_EQ(page_get(base.substr(own().size()) + "seg.ts"), kLoopbackRefused);
  EXPECT_TRUE(loopback_.requests().empty());
}

// A native player's request in absolute form carries no tag: it is held to the space of its
// stream's first answer.
TEST_F(SpacesThroughProxy, AbsoluteFormRequestsKeepToTheirStreamsSpace) {
  public_.route("/list.m3u8", HttpResponse::text("#EXTM3U\n#EXTINF:2,\nseg.ts\n", "application/vnd.apple.mpegurl"));
  const auto absolute = [&](const proxy::StreamSession& session, const std::string& address) {
    return round_trip(proxy_->port(), "GET " + address + " HTTP/1.1\r\nOrigin: morvellance://localhost\r\n" +
                                          session.header_field() + "\r\n\r\n");
  };
  auto on_public = proxy::StreamSession::open();
  ASSERT_TRUE(on_public.ok()) << on_public.error();
  const std::string first = "/proxy?url=" + net::percent_encode(public_.url("/list.m3u8"));
  ASSERT_EQ(parse_answer(page_get(first, on_public.value().header_field() + "\r\n")).status_line, "HTTP/1.1 200 OK");
  loopback_.clear_requests();
  EXPECT_EQ(absolute(on_public.value(), loopback_.url("/seg.ts")), kLoopbackRefused);
  EXPECT_TRUE(loopback_.requests().empty());
  EXPECT_EQ(parse_answer(absolute(on_public.value(), public_.url("/seg.ts"))).status_line, "HTTP/1.1 200 OK");

  // A stream on loopback reaches loopback.
  auto on_loopback = proxy::StreamSession::open();
  ASSERT_TRUE(on_loopback.ok()) << on_loopback.error();
  EXPECT_EQ(parse_answer(absolute(on_loopback.value(), loopback_.url("/seg.ts"))).status_line, "HTTP/1.1 200 OK");
  EXPECT_EQ(parse_answer(absolute(on_loopback.value(), public_.url("/seg.ts"))).status_line, "HTTP/1.1 200 OK");
}

// A live manifest the proxy holds for a stream was fetched within its request's bound: a media
// list asked for with a stricter one is not written from it.
TEST_F(SpacesThroughProxy, AHeldLiveManifestIsGivenOnlyWithinItsBound) {
  const std::string mpd =
      "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"dynamic\" "
      "minimumUpdatePeriod=\"PT30S\" availabilityStartTime=\"2020-01-01T00:00:00Z\"><Period start=\"PT0S\">"
      "<AdaptationSet mimeType=\"video/mp2t\"><Representation id=\"v\" bandwidth=\"1\">"
      "<SegmentTemplate media=\"$Number$.ts\" duration=\"2\"/></Representation></AdaptationSet></Period></MPD>";
  loopback_.route("/live.mpd", HttpResponse::text(mpd, "application/dash+xml"));
  auto session = proxy::StreamSession::open();
  ASSERT_TRUE(session.ok()) << session.error();
  const std::string token = session.value().header_field() + "\r\n";
  const std::string untagged = "/d/" + net::percent_encode(loopback_.url("")) + "/live.mpd";
  const auto master = parse_answer(page_get(untagged, token));
  ASSERT_EQ(master.status_line, "HTTP/1.1 200 OK");
  // The master names its media list at the proxy, untagged: the manifest came from loopback.
  const std::string own = "http://127.0.0.1:" + std::to_string(proxy_->port());
  const std::size_t at = master.body.find(own + "/h/");
  ASSERT_NE(at, std::string::npos) << master.body;
  const std::string list = master.body.substr(at + own.size(), master.body.find('\n', at) - at - own.size());
  // Held: the list is written without asking the provider.
  loopback_.clear_requests();
  ASSERT_EQ(parse_answer(page_get(list, token)).status_line, "HTTP/1.1 200 OK");
  ASSERT_TRUE(loopback_.requests().empty());
  EXPECT_EQ(page_get(proxy::tag_target(list, Space::Public), token), kLoopbackRefused);
  EXPECT_TRUE(loopback_.requests().empty());
}

// A list of files read through the list address (a radio's PLS) names its entries in the query
// form: they carry the list's space as well.
TEST_F(SpacesThroughProxy, AListOfFilesTagsItsEntries) {
  public_.route("/radio.pls", HttpResponse::text("[playlist]\nFile1=" + loopback_.url("/seg.ts") + "\n", "audio/x-scpls"));
  const auto list = parse_answer(page_get("/list?url=" + net::percent_encode(public_.url("/radio.pls"))));
  ASSERT_EQ(list.status_line, "HTTP/1.1 200 OK");
  const std::string entry = proxy_address_of(list.body, "seg.ts");
  ASSERT_TRUE(entry.starts_with(own() + "/proxy/~public?url=")) << list.body;
  loopback_.clear_requests();
  EXPECT_EQ(page_get(entry.substr(own().size())), kLoopbackRefused);
  EXPECT_TRUE(loopback_.requests().empty());
}

}  // namespace
