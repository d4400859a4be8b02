// An RTSP server that redirects every DESCRIBE to itself: real libmpv follows a bounded number
// of redirects, then the player ends idle, as after any stream that failed to open.
#include <gtest/gtest.h>

#include <clocale>

#include "clip.h"
#include "fake_mpv.h"
#include "player/controls.h"
#include "player/load_guard.h"
#include "player/mpv_store.h"
#include "redirecting_rtsp_server.h"

namespace {

using rtsp_fake::RedirectingRtspServer;

TEST(PlayerRtspRedirects, ARedirectLoopIsFollowedABoundedNumberOfTimes) {
  std::setlocale(LC_NUMERIC, "C");
  RedirectingRtspServer server;
  player::MpvStore store;
  fake::FakeShell shell{true};
  ASSERT_TRUE(player::create_player(store, shell, {"p", {0, 0, 640, 360}, true}));
  ASSERT_TRUE(player::load_url(store, "p", server.url()));
  // The first call comes before the player can have given up.
  ASSERT_TRUE(clip::poll_until([&] { return server.connections() > 0; }));
  ASSERT_TRUE(clip::poll_until([&] {
    return server.connections() > 16 * player::kMaxRtspRedirects || player::get_properties(store, "p").idle;
  }));
  const int at_end = server.connections();
  // The log reaches the guard, and its stop libavformat, some calls after the bound (on a busy
  // machine a few dozen at fifty a second); without the bound the calls never end.
  EXPECT_LE(at_end, 4 * player::kMaxRtspRedirects);
  EXPECT_TRUE(player::get_properties(store, "p").idle);
  // A new load is watched afresh, and the player is still usable.
  ASSERT_TRUE(player::load_url(store, "p", server.url()));
  ASSERT_TRUE(clip::poll_until([&] { return server.connections() > at_end; }));
  ASSERT_TRUE(player::destroy_player(store, shell, "p"));
  EXPECT_LE(server.connections(), 8 * player::kMaxRtspRedirects);
}

}  // namespace
