// The dispatcher: name matching, the bridge's argument texts, get_proxy_port, the task boundary,
// lanes, and that a blocked command never delays another.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app_handle.h"
#include "app/command.h"
#include "app/dispatcher.h"
#include "app/proxy_port.h"
#include "app/task_pool.h"
#include "json/source.h"
#include "platform/headless/headless_shell.h"

namespace {

using namespace std::chrono_literals;

// Test bodies under real names (this test program replaces those commands with its own).
app::CommandResult similar_body(app::Context& cx) {
  auto id = cx.args.get<std::uint64_t>("tmdbId");
  if (!id) return id.take_error();
  auto media = cx.args.get<std::string>("mediaType");
  if (!media) return media.take_error();
  auto year = cx.args.opt<std::string>("year");
  if (!year) return year.take_error();
  return app::to_result(json::Value(json::Object{{"id", json::Value(*id)}, {"media", json::Value(*media)},
                                                 {"year", *year ? json::Value(**year) : json::Value()}}));
}

app::CommandResult throwing_body(app::Context&) { throw std::runtime_error("boom"); }

std::mutex g_mu;
std::condition_variable g_cv;
bool g_release = false;
int g_blocked = 0;  // bodies now waiting for g_release

app::CommandResult blocking_body(app::Context&) {
  std::unique_lock lk(g_mu);
  ++g_blocked;
  g_cv.notify_all();
  g_cv.wait_for(lk, 20s, [] { return g_release; });
  --g_blocked;
  return app::null_result();
}

app::CommandResult quick_body(app::Context&) { return std::string("\"quick\""); }

// A name longer than any of the program's own.
constexpr const char* kLongName = "test_command_of_24_chars";
static_assert(std::char_traits<char>::length(kLongName) == 24);
app::CommandResult long_name_body(app::Context&) { return std::string("\"long\""); }

// Two commands of one lane; each records its start and end, and the first of each pair yields
// its worker so that a second worker would overtake it if the lane let one.
std::mutex g_lane_mu;
std::vector<std::string> g_lane_log;
app::CommandResult lane_log(const char* who) {
  {
    std::lock_guard lk(g_lane_mu);
    g_lane_log.push_back(std::string("start ") + who);
  }
  std::this_thread::yield();
  std::lock_guard lk(g_lane_mu);
  g_lane_log.push_back(std::string("end ") + who);
  return app::null_result();
}
app::CommandResult lane_first(app::Context& cx) {
  auto i = cx.args.get<std::string>("i");
  if (!i) return i.take_error();
  return lane_log(("first " + *i).c_str());
}
app::CommandResult lane_second(app::Context& cx) {
  auto i = cx.args.get<std::string>("i");
  if (!i) return i.take_error();
  return lane_log(("second " + *i).c_str());
}

// Records the thread it ran on.
std::thread::id g_immediate_thread;
app::CommandResult immediate_body(app::Context&) {
  g_immediate_thread = std::this_thread::get_id();
  return std::string("\"here\"");
}

struct Fixture : ::testing::Test {
  platform::HeadlessShell shell;
  app::TaskPool pool;
  app::AppHandle app{shell, pool};

  static void SetUpTestSuite() {
    app::register_command("fetch_tmdb_similar", &similar_body);
    app::register_command("fetch_tmdb_season", &throwing_body);
    app::register_command("fetch_epg", &blocking_body);
    app::register_command("fetch_omdb", &quick_body);
    app::register_command(kLongName, &long_name_body);
    app::register_command("test_lane_first", &lane_first, "test_lane");
    app::register_command("test_lane_second", &lane_second, "test_lane");
    app::register_command("test_keyed_first", &lane_first, "test_keyed", "who");
    app::register_command("test_keyed_second", &lane_second, "test_keyed", "who");
    app::register_command("test_keyed_block", &blocking_body, "test_keyed", "who");
    app::register_immediate_command("test_immediate", &immediate_body);
  }

  // Dispatches and waits (bounded) for the answer; "NOT FOUND" when the name is not ours.
  std::string call(const std::string& name, std::string_view args_json) {
    auto args = json::parse(args_json);
    EXPECT_TRUE(args);
    auto p = std::make_shared<std::promise<app::Reply>>();
    auto f = p->get_future();
    app::Call c{name, *args, false, [p](app::Reply r) { p->set_value(std::move(r)); }};
    if (!app::dispatch_command(app, std::move(c))) return "NOT FOUND";
    if (f.wait_for(10s) != std::future_status::ready) return "TIMEOUT";
    auto r = f.get();
    return (r.ok ? "ok:" : "err:") + r.body;
  }
};

TEST_F(Fixture, NamesMatchExactly) {
  EXPECT_EQ(call("Get_favorites", "{}"), "NOT FOUND");
  EXPECT_EQ(call("fetch_tmdb_similar ", "{}"), "NOT FOUND");
  EXPECT_EQ(call("nope", "{}"), "NOT FOUND");
  EXPECT_EQ(app::not_found_text("nope"), "Command nope not found");
  auto names = app::command_names();
  for (const char* n : {"get_proxy_port", "fetch_live_overview", "fetch_tmdb_similar", kLongName})
    EXPECT_NE(std::find(names.begin(), names.end(), n), names.end()) << n;
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(Fixture, AnyRegisteredNameAnswers) {
  EXPECT_EQ(call(kLongName, "{}"), "ok:\"long\"");
  EXPECT_EQ(call(std::string(kLongName) + "x", "{}"), "NOT FOUND");
  EXPECT_EQ(call(std::string(kLongName).substr(0, 23), "{}"), "NOT FOUND");
}

// Sends 20 calls alternating between the lane's two commands (with extra arguments) and expects
// them to have run one after another in the order sent.
static void expect_lane_order(app::AppHandle& app, const std::string& first, const std::string& second, json::Object extra = {}) {
  {
    std::lock_guard lk(g_lane_mu);
    g_lane_log.clear();
  }
  std::vector<std::future<std::string>> answers;
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    const std::string& name = i % 2 ? second : first;
    auto who = std::string(i % 2 ? "second " : "first ") + std::to_string(i);
    expected.push_back("start " + who);
    expected.push_back("end " + who);
    auto p = std::make_shared<std::promise<std::string>>();
    answers.push_back(p->get_future());
    json::Object args = extra;
    args.emplace_back("i", json::Value(std::to_string(i)));
    app::Call c{name, json::Value(std::move(args)), false, [p](app::Reply r) { p->set_value((r.ok ? "ok:" : "err:") + r.body); }};
    ASSERT_TRUE(app::dispatch_command(app, std::move(c)));
  }
  for (auto& a : answers) {
    ASSERT_EQ(a.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(a.get(), "ok:null");
  }
  std::lock_guard lk(g_lane_mu);
  EXPECT_EQ(g_lane_log, expected);
}

TEST_F(Fixture, LaneRunsInTheOrderSent) { expect_lane_order(app, "test_lane_first", "test_lane_second"); }

// A lane split by an argument: one value's calls keep their order while another value's lane is
// held up by a call that blocks.
TEST_F(Fixture, SplitLaneKeepsEachValuesOrderAndLetsOtherValuesPass) {
  {
    std::lock_guard lk(g_mu);
    g_release = false;
  }
  auto blocked = std::async(std::launch::async, [&] { return call("test_keyed_block", R"({"who":"held"})"); });
  {
    std::unique_lock lk(g_mu);
    ASSERT_TRUE(g_cv.wait_for(lk, 10s, [] { return g_blocked == 1; }));
  }
  expect_lane_order(app, "test_keyed_first", "test_keyed_second", json::Object{{"who", json::Value("free")}});
  {
    std::lock_guard lk(g_mu);
    g_release = true;
  }
  g_cv.notify_all();
  EXPECT_EQ(blocked.get(), "ok:null");
  // The held lane went on once released, and ran dry: a new call on it runs at once.
  EXPECT_EQ(call("test_keyed_first", R"({"who":"held","i":"again"})"), "ok:null");
}

// An immediate command has run, and been answered, on the dispatching thread by the time
// dispatch_command returns.
TEST_F(Fixture, AnImmediateCommandRunsOnTheDispatchingThreadBeforeDispatchReturns) {
  // Shared, so that an answer given later from a worker (the fault looked for) lands safely.
  auto reply = std::make_shared<std::optional<app::Reply>>();
  g_immediate_thread = {};
  app::Call c{"test_immediate", json::Value(json::Object{}), false, [reply](app::Reply r) { *reply = std::move(r); }};
  EXPECT_TRUE(app::dispatch_command(app, std::move(c)));
  EXPECT_EQ(g_immediate_thread, std::this_thread::get_id());
  ASSERT_TRUE(reply->has_value());
  EXPECT_TRUE((*reply)->ok);
  EXPECT_EQ((*reply)->body, "\"here\"");
}

TEST_F(Fixture, BridgeArgumentTexts) {
  struct Case {
    const char* args;
    const char* expected;
  } cases[] = {
      {R"({"tmdbId":5,"mediaType":"movie"})", R"(ok:{"id":5,"media":"movie","year":null})"},
      {R"({"tmdbId":5,"mediaType":"tv","year":null,"state":1,"app":2})", R"(ok:{"id":5,"media":"tv","year":null})"},
      {R"({"tmdbId":5,"mediaType":"tv","year":"1999"})", R"(ok:{"id":5,"media":"tv","year":"1999"})"},
      {R"({"mediaType":"movie"})",
       "err:invalid args `tmdbId` for command `fetch_tmdb_similar`: command fetch_tmdb_similar missing required key tmdbId"},
      {R"({"tmdbId":-1,"mediaType":"movie"})",
       "err:invalid args `tmdbId` for command `fetch_tmdb_similar`: invalid value: integer `-1`, expected u64"},
      {R"({"tmdbId":1.5,"mediaType":"movie"})",
       "err:invalid args `tmdbId` for command `fetch_tmdb_similar`: invalid type: floating point `1.5`, expected u64"},
      {R"({"tmdbId":"5","mediaType":"movie"})",
       "err:invalid args `tmdbId` for command `fetch_tmdb_similar`: invalid type: string \"5\", expected u64"},
      // The first failing argument in parameter order decides.
      {R"({"tmdbId":"5"})",
       "err:invalid args `tmdbId` for command `fetch_tmdb_similar`: invalid type: string \"5\", expected u64"},
      {R"({"tmdbId":5,"mediaType":"movie","year":3})",
       "err:invalid args `year` for command `fetch_tmdb_similar`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(call("fetch_tmdb_similar", c.args), c.expected) << c.args;
}

TEST_F(Fixture, BytesPayloadText) {
  auto p = std::make_shared<std::promise<app::Reply>>();
  auto f = p->get_future();
  app::Call c{"fetch_tmdb_similar", json::Value(json::Object{}), true, [p](app::Reply r) { p->set_value(r); }};
  ASSERT_TRUE(app::dispatch_command(app, std::move(c)));
  ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(f.get().body,
            "invalid args `tmdbId` for command `fetch_tmdb_similar`: command fetch_tmdb_similar expected a value for "
            "key tmdbId but the IPC call used a bytes payload");
}

TEST_F(Fixture, ExceptionBecomesAnErrorAndThePoolGoesOn) {
  EXPECT_EQ(call("fetch_tmdb_season", "{}"), "err:internal error: boom");
  EXPECT_EQ(call("fetch_omdb", "{}"), "ok:\"quick\"");
}

TEST_F(Fixture, BlockedCommandsDoNotDelayOthers) {
  {
    std::lock_guard lk(g_mu);
    g_release = false;
  }
  std::vector<std::future<std::string>> blocked;
  for (int i = 0; i < 6; ++i) blocked.push_back(std::async(std::launch::async, [&] { return call("fetch_epg", "{}"); }));
  {
    std::unique_lock lk(g_mu);
    ASSERT_TRUE(g_cv.wait_for(lk, 10s, [] { return g_blocked == 6; })) << g_blocked << " of 6 started";
  }
  // Answers while six blocked tasks hold workers (the wait is bounded by call()).
  EXPECT_EQ(call("fetch_omdb", "{}"), "ok:\"quick\"");
  {
    std::lock_guard lk(g_mu);
    g_release = true;
  }
  g_cv.notify_all();
  for (auto& b : blocked) EXPECT_EQ(b.get(), "ok:null");
}

TEST(ProxyPort, AnsweredAtOnceAndSetOnce) {
  platform::HeadlessShell shell;
  app::TaskPool pool;
  app::AppHandle app{shell, pool};
  std::string answer;
  auto ask = [&] {
    app::Call c{"get_proxy_port", json::Value(json::Object{}), false, [&](app::Reply r) { answer = r.body; }};
    EXPECT_TRUE(app::dispatch_command(app, std::move(c)));
    return answer;  // answered synchronously
  };
  if (!app::proxy_port()) EXPECT_EQ(ask(), "null");
  app::publish_proxy_port(4321);
  auto first = ask();
  app::publish_proxy_port(1234);
  EXPECT_EQ(ask(), first);
  EXPECT_NE(first, "null");
}

}  // namespace
