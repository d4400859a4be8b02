// The guide-source and guide commands through the dispatcher, with the cache's merge rules.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>

#include "app/app_handle.h"
#include "app/task_pool.h"
#include "epg/epg_cache.h"
#include "guide_docs.h"
#include "json/source.h"
#include "json/writer.h"
#include "platform/headless/headless_shell.h"
#include "support/dispatch.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using epgtest::gzip;
using epgtest::guide;
using epgtest::programme;
using testsupport::HttpResponse;
using testsupport::HttpServer;

struct EpgCommands : ::testing::Test {
  std::filesystem::path dir;
  platform::HeadlessShell shell;
  app::TaskPool pool;
  app::AppHandle app{shell, pool};
  HttpServer host;

  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("morv-epg-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    app.manage(std::make_shared<epg::EpgCache>());
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  // "ok:<json>" or "err:<text>".
  std::string call(const std::string& name, std::string_view args_json) {
    auto r = testsupport::dispatch_and_wait(app, name, args_json, 30s);
    return (r.ok ? "ok:" : "err:") + r.body;
  }
  std::string fetch(const std::string& path) {
    return call("fetch_epg", R"({"sourceUrl":")" + host.url(path) + "\"}");
  }
  std::string titles_of(const std::string& channel) {
    auto r = call("get_epg_for_channel", R"({"channelId":")" + channel + "\"}");
    if (r.rfind("ok:", 0) != 0) return r;
    auto v = json::parse(r.substr(3));
    std::string out;
    for (const auto& p : v->as_array()) out += (out.empty() ? "" : ",") + p.find("title")->as_string();
    return out;
  }
  std::string file_text() {
    std::ifstream in(dir / "com.morvellance.app" / "epg_sources.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST_F(EpgCommands, SourcesAreAddedListedRemovedAndSaved) {
  EXPECT_EQ(call("list_epg_sources", "{}"), "ok:[]");
  auto a = call("add_epg_source", R"({"name":"  Padded ","url":"http://example.invalid/a.xml"})");
  ASSERT_EQ(a.rfind("ok:", 0), 0u) << a;
  auto rec = json::parse(a.substr(3));
  const std::string id = rec->find("id")->as_string();
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '4');
  EXPECT_EQ(a, "ok:{\"id\":\"" + id + R"(","url":"http://example.invalid/a.xml","name":"  Padded "})");
  auto b = call("add_epg_source", R"({"name":"","url":"http://example.invalid/a.xml"})");
  const std::string id2 = json::parse(b.substr(3))->find("id")->as_string();
  EXPECT_NE(id, id2);
  EXPECT_EQ(file_text(), "[\n  {\n    \"id\": \"" + id +
                             "\",\n    \"url\": \"http://example.invalid/a.xml\",\n    \"name\": \"  Padded \"\n  },\n"
                             "  {\n    \"id\": \"" + id2 +
                             "\",\n    \"url\": \"http://example.invalid/a.xml\",\n    \"name\": \"\"\n  }\n]");

  EXPECT_EQ(call("remove_epg_source", R"({"id":"no such id"})"), "ok:null");
  EXPECT_EQ(call("remove_epg_source", "{\"id\":\"" + id + "\"}"), "ok:null");
  EXPECT_EQ(call("list_epg_sources", "{}"), "ok:[" + b.substr(3) + "]");
  EXPECT_EQ(file_text(), "[\n  {\n    \"id\": \"" + id2 +
                             "\",\n    \"url\": \"http://example.invalid/a.xml\",\n    \"name\": \"\"\n  }\n]");
}

TEST_F(EpgCommands, RemoveTakesEveryRecordWithTheId) {
  auto& cache = app.state<epg::EpgCache>();
  {
    std::lock_guard lock(cache.sources_mu);
    cache.sources = {{"same", "u1", "n1"}, {"other", "u2", "n2"}, {"same", "u3", "n3"}};
  }
  EXPECT_EQ(call("remove_epg_source", R"({"id":"same"})"), "ok:null");
  EXPECT_EQ(call("list_epg_sources", "{}"), R"(ok:[{"id":"other","url":"u2","name":"n2"}])");
}

TEST_F(EpgCommands, ArgumentsAreCheckedByTheBridge) {
  EXPECT_EQ(call("add_epg_source", R"({"url":"u"})"),
            "err:invalid args `name` for command `add_epg_source`: command add_epg_source missing required key name");
  EXPECT_EQ(call("fetch_epg", R"({"sourceUrl":5})"),
            "err:invalid args `sourceUrl` for command `fetch_epg`: invalid type: integer `5`, expected a string");
}

TEST_F(EpgCommands, FetchAnswersTheDocumentAndFilesItByChannel) {
  host.route("/a.xml", HttpResponse::text(guide(programme("one", "A1") + programme("two", "A2") + programme("one", "A3"))));
  auto r = fetch("/a.xml");
  EXPECT_EQ(r,
            R"(ok:[{"channel_id":"one","title":"A1","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"},)"
            R"({"channel_id":"two","title":"A2","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"},)"
            R"({"channel_id":"one","title":"A3","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"}])");
  EXPECT_EQ(titles_of("one"), "A1,A3");
  EXPECT_EQ(titles_of("two"), "A2");
  EXPECT_EQ(titles_of("ONE"), "");
  EXPECT_EQ(call("get_epg_for_channel", R"({"channelId":"nobody"})"), "ok:[]");
}

// A guide may give its times without seconds (the DTD allows it): the answer's time text is the
// one the page reads for the same moment written with seconds.
TEST_F(EpgCommands, TimesWithoutSecondsAnswerAsWithSeconds) {
  host.route("/a.xml", HttpResponse::text(guide(programme("one", "Minutes", "202403011200 +0100") +
                                                programme("one", "Seconds", "20240301120000 +0100"))));
  EXPECT_EQ(fetch("/a.xml"),
            R"(ok:[{"channel_id":"one","title":"Minutes","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"},)"
            R"({"channel_id":"one","title":"Seconds","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"}])");
}

// The cache keeps the answer itself: a refresh holds the guide it replaces and the new answer,
// never a third copy made for the cache.
TEST_F(EpgCommands, TheAnswerIsTheCachedGuideAndARefreshLetsTheOldOneGo) {
  host.route("/a.xml", HttpResponse::text(guide(programme("one", "A1") + programme("two", "A2") + programme("one", "A3"))));
  auto raw_fetch = [&] {
    auto promise = std::make_shared<std::promise<app::Reply>>();
    auto future = promise->get_future();
    json::Object args;
    args.emplace_back("sourceUrl", json::Value(host.url("/a.xml")));
    EXPECT_TRUE(app::dispatch_command(app, app::Call{"fetch_epg", json::Value(std::move(args)), false,
                                                     [promise](app::Reply r) { promise->set_value(std::move(r)); }}));
    EXPECT_EQ(future.wait_for(30s), std::future_status::ready);
    return future.get();
  };
  app::Reply first = raw_fetch();
  ASSERT_TRUE(first.ok) << first.body;
  ASSERT_TRUE(first.shared);
  EXPECT_TRUE(first.body.empty());
  std::weak_ptr<const std::string> first_text = first.shared;
  first = app::Reply{};
  // Kept by the cache, which answers from it.
  EXPECT_FALSE(first_text.expired());
  EXPECT_EQ(titles_of("one"), "A1,A3");

  app::Reply second = raw_fetch();
  ASSERT_TRUE(second.ok) << second.body;
  // Every channel replaced: the first answer is gone while the second is still being handed over.
  EXPECT_TRUE(first_text.expired());
  EXPECT_EQ(titles_of("one"), "A1,A3");
  EXPECT_EQ(titles_of("two"), "A2");
}

TEST_F(EpgCommands, MergeRules) {
  host.route("/a.xml", HttpResponse::text(guide(programme("one", "A1") + programme("two", "A2"))));
  host.route("/b.xml.gz", HttpResponse::text(gzip(guide(programme("two", "B2") + programme("three", "B3")))));
  HttpResponse cut = HttpResponse::text(guide(programme("one", "C1") + programme("two", "C2") + programme("three", "C3")));
  cut.cut_body_after = static_cast<long long>(cut.body.size() - 10);
  host.route("/cut.xml", cut);
  host.route("/latin1.xml", HttpResponse::text(guide(programme("one", "Caf\xE9"))));

  EXPECT_EQ(titles_of("one"), "");  // before any fetch
  ASSERT_EQ(fetch("/a.xml").rfind("ok:", 0), 0u);
  ASSERT_EQ(fetch("/a.xml").rfind("ok:", 0), 0u);  // a repeated fetch keeps one copy
  EXPECT_EQ(titles_of("one"), "A1");
  ASSERT_EQ(fetch("/b.xml.gz").rfind("ok:", 0), 0u);
  EXPECT_EQ(titles_of("one"), "A1");  // not in the later document: untouched
  EXPECT_EQ(titles_of("two"), "B2");  // shared: the later document decides
  EXPECT_EQ(titles_of("three"), "B3");

  // Failed fetches change nothing, although the cut one had read programmes of these channels.
  EXPECT_EQ(fetch("/cut.xml"), "err:Failed to read EPG response");
  EXPECT_EQ(fetch("/latin1.xml"), "err:EPG response is not valid UTF-8");
  EXPECT_EQ(titles_of("one"), "A1");
  EXPECT_EQ(titles_of("two"), "B2");
  EXPECT_EQ(titles_of("three"), "B3");
}

// A removed source's programmes go with it; those another source gave stay, and so do an address's
// while another source still names it.
TEST_F(EpgCommands, RemovingASourceTakesItsProgrammesAlong) {
  host.route("/a.xml", HttpResponse::text(guide(programme("one", "A1") + programme("two", "A2"))));
  host.route("/b.xml", HttpResponse::text(guide(programme("two", "B2") + programme("three", "B3"))));
  auto add = [&](const std::string& name, const std::string& path) {
    auto r = call("add_epg_source", R"({"name":")" + name + R"(","url":")" + host.url(path) + R"("})");
    EXPECT_EQ(r.rfind("ok:", 0), 0u) << r;
    return json::parse(r.substr(3))->find("id")->as_string();
  };
  auto remove = [&](const std::string& id) { EXPECT_EQ(call("remove_epg_source", R"({"id":")" + id + R"("})"), "ok:null"); };
  const std::string a = add("A", "/a.xml");
  const std::string a_again = add("A again", "/a.xml");
  const std::string b = add("B", "/b.xml");
  ASSERT_EQ(fetch("/a.xml").rfind("ok:", 0), 0u);
  ASSERT_EQ(fetch("/b.xml").rfind("ok:", 0), 0u);
  ASSERT_EQ(titles_of("one") + "|" + titles_of("two") + "|" + titles_of("three"), "A1|B2|B3");

  remove(a);  // "A again" still names the address
  EXPECT_EQ(titles_of("one") + "|" + titles_of("two") + "|" + titles_of("three"), "A1|B2|B3");
  remove(b);  // "two" was B's list: it goes, although A once listed it
  EXPECT_EQ(titles_of("one") + "|" + titles_of("two") + "|" + titles_of("three"), "A1||");
  remove(a_again);
  EXPECT_EQ(titles_of("one"), "");
  EXPECT_EQ(call("list_epg_sources", "{}"), "ok:[]");

  // The address fetched again after being forgotten is filed as before.
  ASSERT_EQ(fetch("/a.xml").rfind("ok:", 0), 0u);
  EXPECT_EQ(titles_of("one") + "|" + titles_of("two"), "A1|A2");
}

TEST_F(EpgCommands, AnAnswerLongerThanTheDocumentIsWholeAndFiledAlike) {
  // Quotes in titles take twice the room in the answer as in the document, which is sized from the
  // document's length: the answer has to grow past what was set aside for it. Titles stay within
  // the bound on provider titles, so many of them make the room.
  const std::string quotes(480, '"');
  constexpr int kCount = 3000;
  std::string programmes, one, two;
  for (int i = 0; i < kCount; ++i) {
    const std::string channel = i % 3 == 0 ? "two" : "one";
    programmes += programme(channel, quotes + std::to_string(i));
    std::string json = R"({"channel_id":")" + channel + R"(","title":")";
    for (std::size_t k = 0; k < quotes.size(); ++k) json += "\\\"";
    json += std::to_string(i) + R"(","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"})";
    std::string& list = channel == "one" ? one : two;
    list += (list.empty() ? "" : ",") + json;
  }
  host.route("/quotes.xml", HttpResponse::text(guide(programmes)));
  auto r = fetch("/quotes.xml");
  ASSERT_EQ(r.rfind("ok:[", 0), 0u) << r.substr(0, 200);
  auto v = json::parse(r.substr(3));
  ASSERT_TRUE(v);
  ASSERT_EQ(v->as_array().size(), std::size_t(kCount));
  EXPECT_EQ(v->as_array()[kCount - 1].find("title")->as_string(), quotes + std::to_string(kCount - 1));
  EXPECT_EQ(call("get_epg_for_channel", R"({"channelId":"one"})"), "ok:[" + one + "]");
  EXPECT_EQ(call("get_epg_for_channel", R"({"channelId":"two"})"), "ok:[" + two + "]");
}

TEST_F(EpgCommands, TheFourErrorTexts) {
  host.route("/cut.xml", [] {
    HttpResponse r = HttpResponse::text(guide(programme("one", "A")));
    r.cut_body_after = 20;
    return r;
  }());
  host.route("/bad.gz", HttpResponse::text(gzip(guide(programme("one", "Caf\xE9")))));
  host.route("/latin1.xml", HttpResponse::text(guide(programme("one", "Caf\xE9"))));
  EXPECT_EQ(call("fetch_epg", R"({"sourceUrl":"gopher://127.0.0.1/x"})"), "err:Failed to fetch EPG XML");
  EXPECT_EQ(fetch("/cut.xml"), "err:Failed to read EPG response");
  EXPECT_EQ(fetch("/bad.gz"), "err:Failed to decompress gzip EPG");
  EXPECT_EQ(fetch("/latin1.xml"), "err:EPG response is not valid UTF-8");
}

TEST_F(EpgCommands, MalformedDocumentWritesOneWarningAndFilesWhatCameBefore) {
  const std::string doc = "<tv>" + programme("one", "Kept") + "<programme channel=\"one\"><x></y>";
  host.route("/bad.xml", HttpResponse::text(doc));
  testing::internal::CaptureStderr();
  auto r = fetch("/bad.xml");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.rfind("ok:[{", 0), 0u) << r;
  EXPECT_EQ(titles_of("one"), "Kept");
  const std::string pos = std::to_string(doc.find("</y>"));
  EXPECT_EQ(err, "XMLTV parse warning at position " + pos + ": expected </x>, found </y>\n");
}

}  // namespace
