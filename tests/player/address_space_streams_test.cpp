// A stream whose master names a variant in a more private address space than the master's own:
// the player never reaches it and plays the variant that remains. The program's proxy is told to
// take 127.0.0.2 for a public address (all of 127/8 is loopback here).
#include <gtest/gtest.h>

#include "driver_json.h"
#include "driver_player.h"
#include "support/http_server.h"
#include "support/media_files.h"

namespace {

using clip::poll_until;
using driver_json::text_of;
using testsupport::HttpResponse;

class SpacedStreams : public DriverPlayerTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(home_.path().empty());
    serve_hls();
    start_player(false, {"MORV_PROXY_TEST_SPACES=127.0.0.2=public"});
  }
};

TEST_F(SpacedStreams, AVariantOnLoopbackOfAPublicMasterIsLeftAndTheOtherPlays) {
  testsupport::HttpServer provider("127.0.0.2");
  testsupport::serve_stream_files(provider, "/hls/*", host_.dir() / "hls");
  // The loopback variant first and richer: a player that could reach it would take it.
  provider.route("/master.m3u8",
                 HttpResponse::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9000000\n" + host_.server().url("/hls/index.m3u8") +
                                        "\n#EXT-X-STREAM-INF:BANDWIDTH=90000\n" + provider.url("/hls/index.m3u8") + "\n",
                                    "application/vnd.apple.mpegurl"));
  host_.server().clear_requests();
  auto a = load(provider.url("/master.m3u8"));
  ASSERT_NE(a.find("ok"), nullptr) << text_of(a);
  ASSERT_TRUE(poll_until([&] { return number("position") > 0.5; })) << text_of(last_);
  EXPECT_TRUE(plays_continuously(2.0, 1));
  EXPECT_TRUE(host_.server().requests().empty()) << "the public master led the player to loopback";
}

}  // namespace
