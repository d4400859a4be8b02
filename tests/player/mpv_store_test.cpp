// Player creation and destruction against the recording fake: the option sequences, which
// failures end a creation and what they leave behind, replacement, and the order of surface
// removal and termination.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <stdexcept>

#include "fake_mpv.h"
#include "player/controls.h"
#include "player/hwdec.h"
#include "player/mpv_store.h"

using Calls = std::vector<std::string>;
using fake::FakeShell;

namespace {

// The whole name=value text the user-agent option is expected to carry; the sequence tests compare
// it character for character.
const std::string kUa =
    "user-agent=Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.0.0 Safari/537.36";

// The protocols stream-lavf-o allows for the top-level stream.
const std::string kWhitelist =
    "protocol_whitelist=[http,https,httpproxy,tls,tcp,udp,rtp,rtmp,rtmps,srt,crypto,data]";

// Set first, before anything can load.
Calls lockdown_options() {
  // The expected calls are compared as whole vectors, so any change in order in create_player
  // fails the sequence tests.
  return {
      "set_option_string config=no",
      "set_option_string load-scripts=no",
      "set_option_string load-auto-profiles=no",
      "set_option_string ytdl=no",
      "set_option_string osc=no",
      "set_option_string load-stats-overlay=no",
      "set_option_string load-osd-console=no",
      "set_option_string input-default-bindings=no",
      "set_option_string input-builtin-bindings=no",
      "set_option_string input-vo-keyboard=no",
      "set_option_string resume-playback=no",
      "set_option_string load-unsafe-playlists=no",
      "set_option_string demuxer=lavf",
      "set_option_string stream-lavf-o=" + kWhitelist,
  };
}

// Options set for both headless and desktop players, after vo and ao and before the demuxer sizes;
// the hwdec value is read from this machine's devices when the test runs, so the expectation
// follows the machine.
Calls shared_options() {
  return {
      "set_option_string keep-open=yes",
      "set_option_string " + kUa,
      "set_option_string gpu-api=d3d11",
      "set_option_string hwdec=" + player::hardware_decoding(),
      "set_option_string hwdec-codecs=all",
      "set_option_string audio-spdif=",
      "set_option_string audio-client-name=Morvellance",
      "set_option_string volume-max=150",
      "set_option_string network-timeout=30",
      "set_option_string cache=yes",
      "set_option_string cache-pause=no",
      "set_option_string demuxer-lavf-probescore=10",
      "set_option_string zimg-scaler=bilinear",
      "set_option_string zimg-dither=no",
      "set_option_string sws-scaler=fast-bilinear",
      "set_option_string demuxer-lavf-o=live_start_index=-1,extension_picky=0,protocol_whitelist=[crypto,data],"
      "format_whitelist=[hls,mpegts,mov,matroska,flv,live_flv,mpeg,avi,aac,mp3,ac3,eac3,h264,hevc,ogg,flac,wav,asf,webvtt]",
      "set_option_string http-header-fields=Origin: morvellance://localhost",
  };
}

// Flattens the pieces in order into one expected call list.
Calls concat(std::initializer_list<Calls> parts) {
  Calls out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Not live: 52428800 bytes (50 MiB) ahead and 26214400 (25 MiB) behind; live: 2097152 (2 MiB)
// ahead, nothing behind, and an 8-second cache.
const Calls kNotLive = {"set_option demuxer-max-bytes=52428800 (int64)",
                        "set_option demuxer-max-back-bytes=26214400 (int64)"};
const Calls kLive = {"set_option demuxer-max-bytes=2097152 (int64)", "set_option demuxer-max-back-bytes=0 (int64)",
                     "set_option_string cache-secs=8"};

// The FakeShell argument selects headless (true) or desktop (false); create always passes the
// geometry 0,0,1280,800 and defaults to not live.
struct PlayerStoreTest : ::testing::Test {
  fake::FakeMpv fake;
  player::MpvStore store{fake.table()};
  FakeShell headless{true};
  FakeShell desktop{false};

  core::Status create(FakeShell& shell, const std::string& id, bool live = false) {
    return player::create_player(store, shell, {id, {0, 0, 1280, 800}, live});
  }
};

// Headless players get null video and audio outputs and no surface; the fake numbers handles from
// 1.
TEST_F(PlayerStoreTest, HeadlessOptionSequenceNotLive) {
  ASSERT_TRUE(create(headless, "player-a"));
  EXPECT_EQ(fake.calls(), concat({{"create -> 1"}, lockdown_options(), {"set_option_string vo=null", "set_option_string ao=null"},
                                  shared_options(), kNotLive, {"initialize 1"}}));
  EXPECT_EQ(store.size(), 1u);
}

// A desktop player asks for its surface only after initialize succeeds; 7 is the surface id the
// fake shell answers.
TEST_F(PlayerStoreTest, DesktopOptionSequenceLiveThenSurface) {
  ASSERT_TRUE(create(desktop, "player-a", true));
  EXPECT_EQ(fake.calls(), concat({{"create -> 1"}, lockdown_options(), {"set_option_string vo=libmpv", "set_option_string ao=pipewire,pulse,alsa,jack,null"},
                                  shared_options(), kLive,
                                  {"initialize 1", "surface.create 1 0,0,1280,800 -> 7"}}));
  EXPECT_EQ(store.size(), 1u);
}

// Hardware decoding is asked for where a device a decoder could use exists, and only there.
TEST(HardwareDecoding, AutomaticOnlyWithADeviceNode) {
  struct Case {
    std::vector<const char*> nodes;
    const char* expected;
  } cases[] = {
      {{}, "no"},
      {{"null", "tty0", "snd/pcmC0D0p", "dri/by-path/x"}, "no"},
      {{"dri/renderD128"}, "auto"},
      {{"dri/card0"}, "auto"},
      {{"nvidia0"}, "auto"},
      {{"nvidiactl"}, "auto"},
      {{"video0"}, "auto"},
      {{"vchiq"}, "auto"},
  };
  // The process id keeps concurrent test runs from sharing a tree.
  const auto root = std::filesystem::temp_directory_path() / ("morv-hwdec-" + std::to_string(::getpid()));
  for (const auto& c : cases) {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    std::string shown;
    for (const char* n : c.nodes) {
      std::filesystem::create_directories((root / n).parent_path());
      // Writing one byte makes the name exist as a regular file.
      std::ofstream(root / n).put('x');
      shown += std::string(n) + " ";
    }
    EXPECT_EQ(player::hardware_decoding_for(root), c.expected) << shown;
  }
  std::filesystem::remove_all(root);
  EXPECT_EQ(player::hardware_decoding_for(root), "no");
}

// The count is the full sequence (create, lockdown, vo and ao, shared options, live sizes,
// initialize) with nothing added, so rejected later options neither stop the creation nor cause a
// termination.
TEST_F(PlayerStoreTest, RejectedLaterOptionsDoNotStopCreation) {
  for (const char* name : {"gpu-api", "hwdec-codecs", "audio-spdif", "demuxer-max-bytes", "cache-secs"})
    fake.option_rc[name] = -5;
  ASSERT_TRUE(create(headless, "p", true));
  EXPECT_EQ(fake.calls().size(), 1 + lockdown_options().size() + 2 + shared_options().size() + kLive.size() + 1);
  EXPECT_EQ(store.size(), 1u);
}

// Each listed option is required: its rejection returns the error and terminates the instance
// before initialize, no surface is asked for, and nothing is stored.
TEST_F(PlayerStoreTest, RejectedEarlyOptionEndsCreationAndTerminates) {
  struct Case {
    const char* option;
    bool headless;
    const char* error;
  } cases[] = {
      {"vo", true, "mpv_set_option_string(vo) failed: -5"},
      {"ao", true, "mpv_set_option_string(ao) failed: -5"},
      {"vo", false, "mpv_set_option_string(vo) failed: -5"},
      {"keep-open", false, "mpv_set_option_string(keep-open) failed: -5"},
      {"user-agent", true, "mpv_set_option_string(user-agent) failed: -5"},
      // A player that would run with libmpv's unsafe defaults is not made at all.
      {"config", true, "mpv_set_option_string(config) failed: -5"},
      {"ytdl", false, "mpv_set_option_string(ytdl) failed: -5"},
      {"load-scripts", true, "mpv_set_option_string(load-scripts) failed: -5"},
      {"input-default-bindings", false, "mpv_set_option_string(input-default-bindings) failed: -5"},
      {"load-unsafe-playlists", true, "mpv_set_option_string(load-unsafe-playlists) failed: -5"},
      {"demuxer", false, "mpv_set_option_string(demuxer) failed: -5"},
      {"stream-lavf-o", true, "mpv_set_option_string(stream-lavf-o) failed: -5"},
      {"demuxer-lavf-o", false, "mpv_set_option_string(demuxer-lavf-o) failed: -5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    fake.clear();
    fake.option_rc = {{c.option, -5}};
    auto st = create(c.headless ? headless : desktop, "p");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), c.error);
    auto calls = fake.calls();
    ASSERT_GE(calls.size(), 2u);
    // The failing option is the last one set; nothing follows but the termination.
    EXPECT_NE(calls[calls.size() - 2].find(std::string(c.option) + "="), std::string::npos);
    // rfind at position 0 is a prefix test.
    EXPECT_EQ(calls.back().rfind("terminate ", 0), 0u);
    EXPECT_TRUE(fake.calls_starting("initialize").empty());
    EXPECT_TRUE(fake.calls_starting("surface").empty());
    EXPECT_EQ(store.size(), 0u);
  }
}

// With no instance there is nothing to terminate, so create is the only call; a failed initialize
// terminates handle 1 and asks for no surface.
TEST_F(PlayerStoreTest, NullInstanceAndFailedInitialise) {
  fake.create_null = true;
  auto st = create(desktop, "p");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mpv_create returned null (is libmpv-2.dll present?)");
  EXPECT_EQ(fake.calls(), (Calls{"create -> null"}));

  fake.clear();
  fake.create_null = false;
  fake.initialize_rc = -1;
  st = create(desktop, "p");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "mpv_initialize failed: -1");
  auto calls = fake.calls();
  EXPECT_EQ(calls.back(), "terminate 1");
  EXPECT_TRUE(fake.calls_starting("surface").empty());
  EXPECT_EQ(store.size(), 0u);
}

// Whether the main thread drops or refuses the surface request, creation fails and terminates the
// handle just made (next_handle - 1). The later failed surface creation passes its own text
// through and terminates handle 3, the third attempt here.
TEST_F(PlayerStoreTest, SurfaceThatNeverComesEndsCreation) {
  for (auto main : {FakeShell::Main::Drop, FakeShell::Main::Refuse}) {
    fake.clear();
    desktop.main = main;
    auto st = create(desktop, "p");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), "player surface channel closed");
    EXPECT_EQ(fake.calls().back(), "terminate " + std::to_string(fake.next_handle - 1));
    EXPECT_EQ(store.size(), 0u);
  }
  fake.clear();
  desktop.main = FakeShell::Main::Inline;
  desktop.fake_surfaces().fail_create = true;
  auto st = create(desktop, "p");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "surface refused");
  EXPECT_EQ(fake.calls().back(), "terminate 3");
  EXPECT_EQ(store.size(), 0u);
}

// True when the store's lock can be taken (within a bounded wait) from another thread.
bool store_lock_free(player::MpvStore& store) {
  // size() takes the store's lock; a future from std::async waits on destruction, so on a timeout
  // this still returns only once the probe ends.
  auto probe = std::async(std::launch::async, [&] { return store.size(); });
  return probe.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
}

// Re-creating an existing id builds the new player first; the old one is then retired, with
// on_terminate probing that the lock is free while it is terminated.
TEST_F(PlayerStoreTest, ReplacedPlayerIsRetiredAfterTheLockIsReleased) {
  ASSERT_TRUE(create(desktop, "same"));
  bool lock_free_during_terminate = false;
  fake.on_terminate = [&](mpv_handle*) { lock_free_during_terminate = store_lock_free(store); };
  fake.clear();
  ASSERT_TRUE(create(desktop, "same"));
  EXPECT_TRUE(lock_free_during_terminate);
  auto calls = fake.calls();
  // New player complete, then the old surface goes (render context freed), then the old instance.
  ASSERT_GE(calls.size(), 3u);
  // The new player is handle 2, and its surface is 8.
  EXPECT_EQ(calls[calls.size() - 3], "surface.create 2 0,0,1280,800 -> 8");
  EXPECT_EQ(calls[calls.size() - 2], "surface.destroy 7");
  EXPECT_EQ(calls[calls.size() - 1], "terminate 1");
  EXPECT_EQ(store.size(), 1u);

  // The survivor is the new player.
  fake.clear();
  fake.on_terminate = nullptr;
  // After the replacement, destroy reaches only the new player.
  ASSERT_TRUE(player::destroy_player(store, desktop, "same"));
  EXPECT_EQ(fake.calls(), (Calls{"surface.destroy 8", "terminate 2"}));
}

// Destroy removes the surface before terminating the instance, terminates with the lock released,
// and leaves the other player stored.
TEST_F(PlayerStoreTest, DestroyTerminatesOutsideTheLockAfterTheSurface) {
  ASSERT_TRUE(create(desktop, "p"));
  ASSERT_TRUE(create(desktop, "other"));
  bool lock_free_during_terminate = false;
  fake.on_terminate = [&](mpv_handle*) { lock_free_during_terminate = store_lock_free(store); };
  fake.clear();
  ASSERT_TRUE(player::destroy_player(store, desktop, "p"));
  EXPECT_EQ(fake.calls(), (Calls{"surface.destroy 7", "terminate 1"}));
  EXPECT_TRUE(lock_free_during_terminate);
  EXPECT_EQ(store.size(), 1u);

  // Unknown or already destroyed ids answer success and touch nothing.
  fake.clear();
  ASSERT_TRUE(player::destroy_player(store, desktop, "p"));
  ASSERT_TRUE(player::destroy_player(store, desktop, "never"));
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(store.size(), 1u);
}

// When the surface removal is dropped, the render context may still exist, so the instance is left
// unterminated (no calls at all) while its entry still leaves the store.
TEST_F(PlayerStoreTest, InstanceIsNotTerminatedUnderARenderContextThatCouldNotBeFreed) {
  ASSERT_TRUE(create(desktop, "p"));
  desktop.main = FakeShell::Main::Drop;
  fake.clear();
  ASSERT_TRUE(player::destroy_player(store, desktop, "p"));
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_EQ(store.size(), 0u);
}

// Headless replacement, resize and destroy all succeed without any surface call; the replaced
// player 1 and the destroyed player 2 are each terminated.
TEST_F(PlayerStoreTest, HeadlessPlayersHaveNoSurfaces) {
  ASSERT_TRUE(create(headless, "p"));
  ASSERT_TRUE(create(headless, "p"));
  ASSERT_TRUE(player::resize(store, headless, "p", {1, 2, 3, 4}));
  ASSERT_TRUE(player::destroy_player(store, headless, "p"));
  EXPECT_TRUE(fake.calls_starting("surface").empty());
  EXPECT_EQ(fake.calls_starting("terminate"), (Calls{"terminate 1", "terminate 2"}));
}

// Dropping the store terminates every player still in it; the order is not fixed, so the calls are
// sorted before comparing.
TEST_F(PlayerStoreTest, DroppingTheStoreTerminatesItsPlayers) {
  {
    player::MpvStore local(fake.table());
    ASSERT_TRUE(player::create_player(local, headless, {"a", {}, false}));
    ASSERT_TRUE(player::create_player(local, headless, {"b", {}, false}));
    fake.clear();
  }
  auto t = fake.calls_starting("terminate");
  std::sort(t.begin(), t.end());
  EXPECT_EQ(t, (Calls{"terminate 1", "terminate 2"}));
}

// An exception thrown inside with_player reaches the caller and releases the lock, and later
// lookups, creations and destructions still work.
TEST_F(PlayerStoreTest, AFailureInsideTheLockLeavesTheStoreUsable) {
  ASSERT_TRUE(create(headless, "p"));
  EXPECT_THROW(store.with_player("p", [](player::MpvPlayer&) { throw std::runtime_error("boom"); }),
               std::runtime_error);
  EXPECT_TRUE(store_lock_free(store));
  ASSERT_TRUE(player::set_paused(store, "p", true));
  ASSERT_TRUE(create(headless, "q"));
  ASSERT_TRUE(player::destroy_player(store, headless, "p"));
  EXPECT_EQ(store.size(), 1u);
}

}  // namespace
