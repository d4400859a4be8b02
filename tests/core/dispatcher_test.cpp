// The dispatcher: name matching, the bridge's argument texts, get_proxy_port, the task boundary
// and that a blocked command never delays another.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>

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

app::CommandResult blocking_body(app::Context&) {
  std::unique_lock lk(g_mu);
  g_cv.wait_for(lk, 20s, [] { return g_release; });
  return app::null_result();
}

app::CommandResult quick_body(app::Context&) { return std::string("\"quick\""); }

struct Fixture : ::testing::Test {
  platform::HeadlessShell shell;
  app::TaskPool pool;
  app::AppHandle app{shell, pool};

  static void SetUpTestSuite() {
    app::register_command("fetch_tmdb_similar", &similar_body);
    app::register_command("fetch_tmdb_season", &throwing_body);
    app::register_command("fetch_epg", &blocking_body);
    app::register_command("fetch_omdb", &quick_body);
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
  EXPECT_EQ(app::command_names().size(), 51u);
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
  std::vector<std::future<std::string>> blocked;
  for (int i = 0; i < 6; ++i) blocked.push_back(std::async(std::launch::async, [&] { return call("fetch_epg", "{}"); }));
  std::this_thread::sleep_for(100ms);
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
