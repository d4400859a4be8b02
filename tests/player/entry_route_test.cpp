#include "player/entry_route.h"

#include <gtest/gtest.h>

#include "player/stream_route.h"

namespace {

using player::list_address;
using player::route_entry;

constexpr std::uint16_t kPort = 4321;
const std::string kProxy = "http://127.0.0.1:4321/proxy?url=";

TEST(EntryRoute, EachEntryIsCheckedAndRoutedAsAPageAddress) {
  struct Case {
    const char* entry;
    bool refused;
    std::string opened;
    bool rtsp;
  };
  const Case cases[] = {
      {"http://h/a.ts", false, kProxy + "http%3A%2F%2Fh%2Fa.ts", false},
      {"HTTPS://h/a.ts", false, kProxy + "https%3A%2F%2Fh%2Fa.ts", false},
      // Already the proxy's: a list it rewrote names only such addresses.
      {"http://127.0.0.1:4321/proxy?url=http%3A%2F%2Fh%2Fa.ts", false, kProxy + "http%3A%2F%2Fh%2Fa.ts", false},
      {"rtsp://h/live", false, "rtsp://h/live", true},
      {"udp://@239.0.0.1:1234", false, "udp://@239.0.0.1:1234", false},
      {"srt://h:9000?mode=listener", true, "", false},
      {"srt://0.0.0.0:9000?mode=rendezvous", true, "", false},
      {"tcp://127.0.0.1:9?listen=1", true, "", false},
      {"file:///etc/passwd", true, "", false},
      {"/etc/passwd", true, "", false},
      {"edl://http://h/a.ts", true, "", false},
      {"mmsh://h/a.asf", true, "", false},
      {"memory://#EXTM3U", true, "", false},
      {"", true, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    const auto e = route_entry(c.entry, kPort);
    EXPECT_EQ(e.refused, c.refused);
    if (c.refused) continue;
    EXPECT_EQ(e.address, c.opened);
    EXPECT_EQ(e.rtsp, c.rtsp);
    EXPECT_EQ(e.demuxer_options, player::stream_route(e.address, kPort).demuxer_options);
  }
}

TEST(EntryRoute, AnHttpEntryWithoutAProxyIsRefused) {
  EXPECT_TRUE(route_entry("http://h/a.ts", 0).refused);
  EXPECT_FALSE(route_entry("rtsp://h/a", 0).refused);
}

TEST(EntryRoute, OnlyTheProxysOwnAddressesAreAskedForAgainAsLists) {
  EXPECT_EQ(list_address(kProxy + "http%3A%2F%2Fh%2Fr.pls", kPort),
            "http://127.0.0.1:4321/list?url=http%3A%2F%2Fh%2Fr.pls");
  EXPECT_EQ(list_address("http://127.0.0.1:4322/proxy?url=x", kPort), std::nullopt);
  EXPECT_EQ(list_address("http://h/r.pls", kPort), std::nullopt);
  EXPECT_EQ(list_address("rtsp://h/r", kPort), std::nullopt);
  EXPECT_EQ(list_address("http://127.0.0.1:4321/list?url=x", kPort), std::nullopt);
  EXPECT_EQ(list_address(kProxy + "x", 0), std::nullopt);
  // An entry of a list keeps that list's address space when it is read again as a list.
  EXPECT_EQ(list_address("http://127.0.0.1:4321/proxy/~public?url=http%3A%2F%2Fh%2Fr.pls", kPort),
            "http://127.0.0.1:4321/list/~public?url=http%3A%2F%2Fh%2Fr.pls");
  EXPECT_EQ(list_address("http://127.0.0.1:4321/proxy/~private?url=x", kPort),
            "http://127.0.0.1:4321/list/~private?url=x");
  EXPECT_EQ(list_address("http://127.0.0.1:4321/proxy/~other?url=x", kPort), std::nullopt);
}

}  // namespace
