#include <gtest/gtest.h>

#include <string>

#include "command_harness.h"
#include "fakes.h"

namespace sourcestest {
namespace {

// Through the command driver: the catalogue as the program itself answers it.
class Catalogue : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    via_driver_ = true;
  }
};

const std::string kMixed =
    "#EXTM3U\n#EXTINF:-1 tvg-id=\"a.uk\" group-title=\"News\",Alpha\nhttp://h/live/1.ts\n"
    "#EXTINF:-1 tvg-logo=\"http://l/p.jpg\" group-title=\"Films\",Crouching Tiger, Hidden Dragon\nhttp://h/movie/2.mkv\n"
    "#EXTINF:-1,Beta\nhttp://h/live/3.ts\n";
const std::string kMoviesOnly =
    "#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.mp4\n#EXTINF:-1,B\nhttp://h/b.mkv\n#EXTINF:-1,C\nhttp://h/series/c.ts\n";

std::string pid(const std::string& id) { return R"({"playlistId":")" + id + R"("})"; }

TEST_F(Catalogue, M3uKinds) {
  const std::string file = write_file("mixed.m3u", kMixed);
  const std::string id = str(ok("add_m3u_playlist", R"({"name":"M","url":)" + quoted(file) + "}"), "id");

  auto live = ok("fetch_live_channels", pid(id));
  ASSERT_EQ(live.as_array().size(), 2u);
  EXPECT_EQ(str(live.as_array()[0], "name"), "Alpha");
  EXPECT_EQ(str(live.as_array()[0], "epg_channel_id"), "a.uk");
  EXPECT_EQ(str(live.as_array()[0], "group_title"), "News");
  EXPECT_EQ(str(live.as_array()[0], "playlist_id"), id);
  EXPECT_TRUE(live.as_array()[0].find("stream_id")->is_null());
  EXPECT_EQ(str(live.as_array()[1], "name"), "Beta");

  auto vod = ok("fetch_vod", pid(id));
  ASSERT_EQ(vod.as_array().size(), 1u);
  EXPECT_EQ(str(vod.as_array()[0], "name"), "Crouching Tiger, Hidden Dragon");
  EXPECT_EQ(str(vod.as_array()[0], "poster"), "http://l/p.jpg");
  EXPECT_EQ(str(vod.as_array()[0], "genre"), "Films");

  // Ids stay the same from one load to the next.
  EXPECT_EQ(ok("fetch_live_channels", pid(id)), live);

  EXPECT_EQ(call("fetch_series", pid(id)).body, "[]");
  EXPECT_EQ(err("fetch_series_info", R"({"playlistId":")" + id + R"(","seriesId":1})"),
            "Series info only available for Xtream playlists");
}

TEST_F(Catalogue, M3uMoviesOnlyAndFailures) {
  const std::string file = write_file("vod.m3u", kMoviesOnly);
  const std::string id = str(ok("add_m3u_playlist", R"({"name":"M","url":)" + quoted(file) + "}"), "id");
  EXPECT_EQ(err("fetch_live_channels", pid(id)),
            "No live channels found, but 3 VOD items were detected. This looks like a Movies/VOD playlist \xE2\x80\x94 "
            "browse it under Movies instead.");
  EXPECT_EQ(ok("fetch_vod", pid(id)).as_array().size(), 3u);

  const std::string empty = write_file("empty.m3u", "#EXTM3U\n#EXTINF:-1,dangling\n");
  const std::string eid = str(ok("add_m3u_playlist", R"({"name":"E","url":)" + quoted(empty) + "}"), "id");
  EXPECT_EQ(call("fetch_live_channels", pid(eid)).body, "[]");

  const std::string html = write_file("page.html", "<html>\nnope</html>");
  const std::string hid = str(ok("add_m3u_playlist", R"({"name":"H","url":)" + quoted(html) + "}"), "id");
  EXPECT_EQ(err("fetch_vod", pid(hid)),
            "No #EXTINF entries found. Response may not be an M3U playlist. Preview: \"<html> nope</html>\"");

  const std::string mid = str(ok("add_m3u_playlist", R"({"name":"X","url":"/nonexistent/list.m3u"})"), "id");
  EXPECT_EQ(err("fetch_live_channels", pid(mid)), "Failed to read M3U file");
}

TEST_F(Catalogue, UnknownPlaylistAndBridgeErrors) {
  EXPECT_EQ(err("fetch_live_channels", pid("missing")), "Playlist 'missing' not found");
  EXPECT_EQ(err("fetch_series_info", R"({"playlistId":"missing","seriesId":1})"), "Playlist 'missing' not found");
  // The arguments are decoded before the lookup: a bad seriesId wins over an unknown playlist.
  EXPECT_EQ(err("fetch_series_info", R"({"playlistId":"missing","seriesId":"42"})").rfind(
                "invalid args `seriesId` for command `fetch_series_info`: ", 0),
            0u);
  EXPECT_EQ(err("fetch_series_info", R"({"playlistId":"missing","seriesId":-1})").rfind("invalid args `seriesId`", 0), 0u);
  EXPECT_EQ(err("fetch_vod", "{}"),
            "invalid args `playlistId` for command `fetch_vod`: command fetch_vod missing required key playlistId");
}

TEST_F(Catalogue, StalkerKinds) {
  FakePortal portal(30, 14);
  const std::string id =
      str(ok("add_stalker_playlist", R"({"name":"S","url":")" + portal.url() + R"(","mac":"m"})"), "id");
  portal.server.clear_requests();

  auto live = ok("fetch_live_channels", pid(id));
  ASSERT_EQ(live.as_array().size(), 30u);  // every page, not only the first
  EXPECT_EQ(str(live.as_array()[29], "id"), "29");
  EXPECT_EQ(str(live.as_array()[29], "stream_url"), "http://s/29");
  EXPECT_EQ(portal.server.requests().size(), 4u);

  portal.server.clear_requests();
  EXPECT_EQ(call("fetch_vod", pid(id)).body, "[]");
  EXPECT_EQ(call("fetch_series", pid(id)).body, "[]");
  EXPECT_EQ(err("fetch_series_info", R"({"playlistId":")" + id + R"(","seriesId":1})"),
            "Series info only available for Xtream playlists");
  EXPECT_TRUE(portal.server.requests().empty());
}

class XtreamCatalogue : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    via_driver_ = true;
    if (!has_keyring()) GTEST_SKIP() << "no session bus: run through scripts/test (private keyring)";
  }
};

TEST_F(XtreamCatalogue, AllFourKinds) {
  FakePanel panel;
  const std::string id = str(ok("add_xtream_playlist", R"({"name":"X","url":")" + panel.url() +
                                                           R"(","username":"u","password":"p w"})"),
                             "id");
  auto live = ok("fetch_live_channels", pid(id));
  ASSERT_EQ(live.as_array().size(), 2u);
  EXPECT_EQ(str(live.as_array()[0], "group_title"), "News");
  EXPECT_EQ(live.as_array()[0].find("stream_id")->as_u64(), 1u);

  auto vod = ok("fetch_vod", pid(id));
  ASSERT_EQ(vod.as_array().size(), 1u);
  EXPECT_EQ(str(vod.as_array()[0], "genre"), "Films");

  auto series = ok("fetch_series", pid(id));
  ASSERT_EQ(series.as_array().size(), 1u);
  EXPECT_EQ(series.as_array()[0].find("series_id")->as_u64(), 20u);

  panel.server.clear_requests();
  auto detail = ok("fetch_series_info", R"({"playlistId":")" + id + R"(","seriesId":20})");
  EXPECT_EQ(str(*detail.find("series"), "name"), "Show");
  const json::Value* s1 = detail.find("seasons")->find("1");
  ASSERT_NE(s1, nullptr);
  EXPECT_EQ(str(s1->as_array().at(0), "title"), "Pilot");
  auto reqs = panel.server.requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].param("series_id"), "20");
  EXPECT_EQ(reqs[0].param("password"), "p w");

  *panel.fail_streams = true;
  EXPECT_EQ(err("fetch_live_channels", pid(id)).rfind("Failed to parse live streams: ", 0), 0u);
  EXPECT_EQ(call("remove_playlist", R"({"id":")" + id + R"("})").body, "null");
}

}  // namespace
}  // namespace sourcestest
