// A channel whose address is a list of streams (a radio's PLS, a plain M3U, an ASF reference), read
// by the real player in the headless driver. The players read containers through libavformat
// only; such a list is read again through the proxy's list address, and each of its entries is
// checked and routed as the page's own address: an entry that would listen or reach a local
// file opens nothing, and a list that names itself is read a bounded number of times.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip.h"
#include "driver_json.h"
#include "driver_player.h"
#include "loopback.h"
#include "player/entry_route.h"
#include "player/load_guard.h"
#include "support/media_files.h"

namespace {

using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpResponse;

class ChannelLists : public DriverPlayerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    serve_hls();
    start_player(true);
  }

  void serve_list(const std::string& path, const std::string& body, const std::string& type) {
    host_.server().route(path, HttpResponse::text(body, type));
  }
  void play(const std::string& url) {
    auto a = load(url);
    ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  }
  int asked(const std::string& path) {
    int n = 0;
    for (const auto& r : host_.server().requests()) n += r.path == path;
    return n;
  }
};

TEST_F(ChannelLists, AListAsAChannelAddressPlaysItsStream) {
  const std::string stream = host_.server().url("/hls/index.m3u8");
  struct Case {
    const char* path;
    std::string body;
    const char* type;
  };
  const Case cases[] = {
      {"/radio.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + stream + "\nTitle1=Radio\n", "audio/x-scpls"},
      {"/plain.m3u", "#EXTM3U\n#EXTINF:-1,Channel\n" + stream + "\n", "audio/x-mpegurl"},
      {"/plain.txt", "#EXTM3U\n#EXTINF:-1,Channel\n" + stream + "\n", "text/plain"},
      {"/ref.asx", "[Reference]\r\nRef1=" + stream + "\r\n", "text/plain"},
      // A key without a number, as libmpv reads it.
      {"/bare.pls", "[playlist]\nFile=" + stream + "\n", "audio/x-scpls"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    serve_list(c.path, c.body, c.type);
    const int before = asked("/hls/index.m3u8");
    play(host_.server().url(c.path));
    ASSERT_TRUE(poll_until([&] { return asked("/hls/index.m3u8") > before; })) << text_of(last_);
    EXPECT_TRUE(plays_continuously(2.0, 2));
    EXPECT_FALSE(asked_past_proxy("/hls/index.m3u8")) << "an entry was opened past the proxy";
  }
}

TEST_F(ChannelLists, AnEntryThatIsNoStreamOpensNothing) {
  const std::uint16_t srt_port = loopback::free_port(SOCK_DGRAM), tcp_port = loopback::free_port(SOCK_STREAM);
  const std::string stream = host_.server().url("/hls/index.m3u8");
  const std::string bad[] = {
      "srt://127.0.0.1:" + std::to_string(srt_port) + "?mode=listener",
      "tcp://127.0.0.1:" + std::to_string(tcp_port) + "?listen=1",
      "file:///etc/passwd",
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b);
    serve_list("/bad.pls", "[playlist]\nFile=" + b + "\n", "audio/x-scpls");
    play(host_.server().url("/bad.pls"));
    ASSERT_TRUE(poll_until([&] {
      return loopback::udp_taken(srt_port) || loopback::listening(tcp_port) || flag("idle");
    })) << text_of(last_);
    EXPECT_FALSE(loopback::udp_taken(srt_port)) << "an entry bound a port";
    EXPECT_FALSE(loopback::listening(tcp_port)) << "an entry listened";
  }
  // The player still plays an ordinary entry after them.
  serve_list("/good.pls", "[playlist]\nFile=" + stream + "\n", "audio/x-scpls");
  play(host_.server().url("/good.pls"));
  EXPECT_TRUE(plays_continuously(2.0, 2));
}

TEST_F(ChannelLists, AListThatNamesItselfIsReadABoundedNumberOfTimes) {
  const std::string self = host_.server().url("/self.pls");
  serve_list("/self.pls", "[playlist]\nNumberOfEntries=1\nFile1=" + self + "\n", "audio/x-scpls");
  play(self);
  ASSERT_TRUE(poll_until([&] { return asked("/self.pls") > 0; }));
  ASSERT_TRUE(poll_until([&] { return asked("/self.pls") > 64 || flag("idle"); })) << text_of(last_);
  // Each read of the list is a try as a stream and one as a list.
  EXPECT_LE(asked("/self.pls"), 2 * (player::kMaxListReads + 1));
  EXPECT_TRUE(flag("idle"));
}

// Bodies that do not start as a list are never handed to the list reader: an HTML error page or
// a media stream at a list's address fail as they would as the channel's own address.
TEST_F(ChannelLists, OnlyAListIsReadAsOne) {
  serve_list("/page.pls", "<html><body>\n" + host_.server().url("/never.ts") + "\n</body></html>\n", "audio/x-scpls");
  play(host_.server().url("/page.pls"));
  ASSERT_TRUE(poll_until([&] { return asked("/page.pls") > 0 && flag("idle"); })) << text_of(last_);
  EXPECT_EQ(asked("/never.ts"), 0) << "a line of a page was opened as an entry";
}

}  // namespace
