// The guide commands through the command driver (the real program's dispatcher, stores and
// data folder): sources added and kept across runs, guides fetched plain and gzip.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "guide_docs.h"
#include "json/source.h"
#include "json/writer.h"
#include "support/driver.h"
#include "support/http_server.h"

namespace {

// The "ok" member of an answer as compact JSON, or the whole answer line when it failed.
std::string ok_of(const testsupport::DriverRun& run, long long id) {
  json::Value a = run.answer(id);
  const json::Value* ok = a.is_object() ? a.find("ok") : nullptr;
  return ok ? json::to_string(*ok) : "no answer: " + json::to_string(a);
}

using epgtest::gzip;
using epgtest::guide;
using epgtest::programme;
using testsupport::request;

TEST(EpgDriver, SourcesPersistAndGuidesFetchPlainAndGzip) {
  auto dir = std::filesystem::temp_directory_path() / ("morv-epg-driver-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  testsupport::HttpServer host;
  host.route("/plain.xml", testsupport::HttpResponse::text(guide(programme("one", "Plain"))));
  host.route("/xmltv.php", testsupport::HttpResponse::text(gzip(guide(programme("two", "Zipped")))));

  const std::string env = "XDG_DATA_HOME=" + dir.string();
  auto first = testsupport::run_driver(
      {request(1, "add_epg_source", R"({"name":"Plain","url":")" + host.url("/plain.xml") + "\"}"),
       request(2, "add_epg_source", R"({"name":"Zipped","url":")" + host.url("/xmltv.php?username=u") + "\"}"),
       request(3, "list_epg_sources"),
       request(4, "fetch_epg", R"({"sourceUrl":")" + host.url("/plain.xml") + "\"}"),
       request(5, "fetch_epg", R"({"sourceUrl":")" + host.url("/xmltv.php?username=u") + "\"}")},
      {env});
  ASSERT_FALSE(first.timed_out);
  const std::string listed = ok_of(first, 3);
  auto sources = json::parse(listed);
  ASSERT_TRUE(sources && sources->is_array()) << listed << first.stderr_text;
  ASSERT_EQ(sources->as_array().size(), 2u);
  EXPECT_EQ(sources->as_array()[1].find("name")->as_string(), "Zipped");
  EXPECT_EQ(ok_of(first, 4),
            R"([{"channel_id":"one","title":"Plain","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"}])");
  EXPECT_EQ(ok_of(first, 5),
            R"([{"channel_id":"two","title":"Zipped","start":"2024-03-01T12:00:00+01:00","stop":"2024-03-01T13:00:00+01:00"}])");

  // A new run: the sources come back from the file; the guide itself was memory only.
  auto second = testsupport::run_driver({request(1, "list_epg_sources"),
                                         request(2, "get_epg_for_channel", R"({"channelId":"one"})")},
                                        {env});
  ASSERT_FALSE(second.timed_out);
  EXPECT_EQ(ok_of(second, 1), listed);
  EXPECT_EQ(ok_of(second, 2), "[]");
  std::filesystem::remove_all(dir);
}

}  // namespace
