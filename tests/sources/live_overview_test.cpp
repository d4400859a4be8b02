// The Live TV page's overview: the count, the groups and the first channels of the list
// fetch_live_channels answers, and the hand-over of that list to the fetch that follows it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "command_harness.h"
#include "commands/live_overview.h"
#include "json/source.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace sourcestest {
namespace {

// Calls live_overview_json directly. count is the number of entries. groups holds each distinct
// group_title in first-seen order, with a single null standing for both null and missing titles.
// channels holds the first `limit` entries verbatim.
TEST(LiveOverviewJson, CountsGroupsAndFirstChannels) {
  struct Case {
    const char* answer;
    std::size_t limit;
    const char* expected;
  } cases[] = {
      {"[]", 5, R"({"count":0,"groups":[],"channels":[]})"},
      {R"([{"id":"1","group_title":"News"}])", 5, R"({"count":1,"groups":["News"],"channels":[{"id":"1","group_title":"News"}]})"},
      {R"([{"id":"1","group_title":"B"},{"id":"2","group_title":null},{"id":"3","group_title":"A"},{"id":"4","group_title":"B"},{"id":"5"}])",
       2, R"({"count":5,"groups":["B",null,"A"],"channels":[{"id":"1","group_title":"B"},{"id":"2","group_title":null}]})"},
      // A name that spells the key is a text, not the member.
      {R"([{"name":"x\",\"group_title\":\"Fake","group_title":"Real, [1] {2}"},{"name":"\"group_title\":","group_title":"Real, [1] {2}"}])",
       0, R"({"count":2,"groups":["Real, [1] {2}"],"channels":[]})"},
      {R"([{"group_title":"\"q\" \\ ü"},{"group_title":"\"q\" \\ ü"}])", 1,
       R"({"count":2,"groups":["\"q\" \\ ü"],"channels":[{"group_title":"\"q\" \\ ü"}]})"},
  };
  // The output is compared as text, so member order and spacing must match exactly.
  for (const auto& c : cases) EXPECT_EQ(commands::live_overview_json(c.answer, c.limit), c.expected) << c.answer;
}

class LiveOverview : public CommandTest {
 protected:
  // Adds a LiveHandoff to the app. It carries the list an overview fetched over to the next
  // fetch_live_channels for the same playlist.
  void SetUp() override {
    CommandTest::SetUp();
    app_->manage(std::make_shared<commands::LiveHandoff>());
  }
  testsupport::HttpServer host;

  std::string add(const std::string& path) {
    // The host URL is JSON-escaped through to_string before it is spliced into the args text.
    auto a = call("add_m3u_playlist", R"({"name":"L","url":)" + json::to_string(json::Value(host.url(path))) + "}");
    EXPECT_TRUE(a.ok) << a.body;
    return a.value().find("id")->as_string();
  }
  std::size_t requests_for(const std::string& path) {
    // Counts the requests the host saw for one path. This is how the tests tell whether a fetch
    // actually reached the provider.
    std::size_t n = 0;
    for (const auto& r : host.requests()) n += r.path == path;
    return n;
  }
  // The answer's text, also when the reply shares it.
  Answer run(const std::string& name, const std::string& args) {
    auto promise = std::make_shared<std::promise<app::Reply>>();
    auto future = promise->get_future();
    app::Call c{name, *json::parse(args), false, [promise](app::Reply r) { promise->set_value(std::move(r)); }};
    EXPECT_TRUE(app::dispatch_command(*app_, std::move(c)));
    // A timeout after 60 s yields the default Answer without a failure of its own, so the caller's
    // checks on ok report it.
    if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return {};
    auto r = future.get();
    return {r.ok, r.text()};
  }
};

std::string m3u(int channels) {
  // Builds `channels` entries grouped G0, G1, G2 in turn, then one entry with no group. m3u(50)
  // therefore has 51 entries and the groups G0, G1, G2 and null.
  std::string out = "#EXTM3U\n";
  for (int i = 0; i < channels; ++i)
    out += "#EXTINF:-1 group-title=\"G" + std::to_string(i % 3) + "\",Ch " + std::to_string(i) + "\nhttp://127.0.0.1:9/" +
           std::to_string(i) + ".ts\n";
  return out + "#EXTINF:-1,No group\nhttp://127.0.0.1:9/x.ts\n";
}

TEST_F(LiveOverview, FirstScreenThenTheSameListFetchedOnce) {
  host.route("/a.m3u", testsupport::HttpResponse::text(m3u(50), "audio/x-mpegurl"));
  host.route("/b.m3u", testsupport::HttpResponse::text(m3u(5), "audio/x-mpegurl"));
  const std::string a = add("/a.m3u");
  const std::string b = add("/b.m3u");
  const std::string args = R"({"playlistId":")" + a + "\"}";

  const Answer plain = run("fetch_live_channels", args);
  ASSERT_TRUE(plain.ok) << plain.body;
  const json::Value list = plain.value();
  // 50 grouped entries plus the one ungrouped entry.
  ASSERT_EQ(list.as_array().size(), 51u);
  ASSERT_EQ(requests_for("/a.m3u"), 1u);

  const Answer overview = run("fetch_live_overview", R"({"playlistId":")" + a + R"(","limit":7})");
  ASSERT_TRUE(overview.ok) << overview.body;
  const json::Value o = overview.value();
  EXPECT_EQ(json::to_string(*o.find("count")), "51");
  EXPECT_EQ(json::to_string(*o.find("groups")), R"(["G0","G1","G2",null])");
  ASSERT_EQ(o.find("channels")->as_array().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(o.find("channels")->as_array()[i], list.as_array()[i]) << i;
  // The overview fetches from the provider itself rather than reusing the plain fetch before it,
  // so the request count goes from 1 to 2.
  ASSERT_EQ(requests_for("/a.m3u"), 2u);

  // Another playlist's fetch leaves the hand-over in place.
  ASSERT_TRUE(run("fetch_live_channels", R"({"playlistId":")" + b + "\"}").ok);
  // The list the overview fetched, not fetched again; then each fetch goes to the provider.
  const Answer handed = run("fetch_live_channels", args);
  ASSERT_TRUE(handed.ok) << handed.body;
  EXPECT_EQ(handed.value(), list);
  // Still 2, because the hand-over served this fetch. The next fetch reaches the host again,
  // making 3, so a hand-over is used only once.
  EXPECT_EQ(requests_for("/a.m3u"), 2u);
  EXPECT_EQ(run("fetch_live_channels", args).value(), list);
  EXPECT_EQ(requests_for("/a.m3u"), 3u);
}

TEST_F(LiveOverview, AFailedFetchAnswersItsErrorAndHandsNothingOver) {
  // The list holds a single entry, which the command counts as a VOD item and not as a live
  // channel.
  host.route("/vod.m3u", testsupport::HttpResponse::text("#EXTM3U\n#EXTINF:-1,A\nhttp://h/a.mp4\n", "audio/x-mpegurl"));
  const std::string id = add("/vod.m3u");
  const Answer overview = run("fetch_live_overview", R"({"playlistId":")" + id + "\"}");
  EXPECT_FALSE(overview.ok);
  EXPECT_EQ(overview.body,
            "No live channels found, but 1 VOD items were detected. This looks like a Movies/VOD playlist \xE2\x80\x94 "
            "browse it under Movies instead.");
  EXPECT_FALSE(run("fetch_live_channels", R"({"playlistId":")" + id + "\"}").ok);
  // Nothing was handed over, so the failing fetch_live_channels requested the list again.
  EXPECT_EQ(requests_for("/vod.m3u"), 2u);
  // In the second call the id is also missing, yet the limit error wins. Argument decoding
  // therefore fails before the playlist is looked up.
  EXPECT_EQ(run("fetch_live_overview", R"({"playlistId":"missing"})").body, "Playlist 'missing' not found");
  EXPECT_EQ(run("fetch_live_overview", R"({"playlistId":"missing","limit":-1})").body,
            "invalid args `limit` for command `fetch_live_overview`: invalid value: integer `-1`, expected u64");
}

TEST_F(LiveOverview, TheFirstChannelsArriveWhileTheRestOfTheListIsHeld) {
  const std::string text = m3u(1000);
  // The first 300 entries (each "#EXTINF" line and its URL line), then the rest.
  std::size_t cut = 0;
  // Passes the header line and 300 entry pairs, 601 line ends in all. cut ends up just past the
  // 601st newline.
  for (int lines = 0; lines < 1 + 2 * 300; ++lines) cut = text.find('\n', cut) + 1;
  const auto held = std::make_shared<testsupport::HeldBody>();
  // The host sends the first part and holds back the rest until release() is called, so the
  // overview cannot finish before that.
  host.route("/held.m3u", testsupport::HeldBody::response(held, "audio/x-mpegurl", text.substr(0, cut), text.substr(cut)));
  const std::string id = add("/held.m3u");

  // Runs on another thread, so the test thread can wait for the event while the overview is
  // blocked on the held body.
  auto overview = std::async(std::launch::async, [&] {
    return run("fetch_live_overview", R"({"playlistId":")" + id + R"(","limit":120})");
  });
  // The first 120 entries are already among the 300 that were sent, so the event can be sent
  // before the rest of the list arrives.
  const auto payload = wait_event(std::string(commands::kFirstChannelsEvent), std::chrono::seconds(60));
  // Sent while the host still held the rest of the list, so the overview could not have answered.
  EXPECT_NE(overview.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  held->release();
  const Answer o = overview.get();
  ASSERT_TRUE(payload.has_value());
  ASSERT_TRUE(o.ok) << o.body;

  // The same first channels the overview (and the list handed to fetch_live_channels) answers.
  const auto first = json::parse(*payload);
  ASSERT_TRUE(first.ok()) << *payload;
  EXPECT_EQ(str(*first, "playlistId"), id);
  EXPECT_EQ(*first->find("channels"), *o.value().find("channels"));
  ASSERT_EQ(first->find("channels")->as_array().size(), 120u);
  // 1000 grouped entries plus the one ungrouped entry.
  EXPECT_EQ(json::to_string(*o.value().find("count")), "1001");
  const Answer list = run("fetch_live_channels", R"({"playlistId":")" + id + "\"}");
  ASSERT_TRUE(list.ok);
  // The handed-over list agrees with the event at the last of its 120 channels.
  EXPECT_EQ(list.value().as_array()[119], first->find("channels")->as_array()[119]);
  EXPECT_EQ(events_named(std::string(commands::kFirstChannelsEvent)), 1u);

  // A list shorter than the limit sends nothing ahead: the overview itself is as soon.
  host.route("/short.m3u", testsupport::HttpResponse::text(m3u(5), "audio/x-mpegurl"));
  ASSERT_TRUE(run("fetch_live_overview", R"({"playlistId":")" + add("/short.m3u") + R"(","limit":120})").ok);
  // Still one event: the five-entry list is shorter than the limit of 120.
  EXPECT_EQ(events_named(std::string(commands::kFirstChannelsEvent)), 1u);
}

}  // namespace
}  // namespace sourcestest
