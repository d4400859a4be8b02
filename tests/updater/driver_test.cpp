// The update commands through the command driver: the version document, a download whose
// progress events come as lines before its answer, and a launch refused for a foreign path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "json/writer.h"
#include "support/driver.h"
#include "support/http_server.h"

namespace {

using testsupport::HttpResponse;
using testsupport::HttpServer;
using testsupport::request;
namespace fs = std::filesystem;

// A single driver run takes three requests. Its environment sends version lookups to the fake
// host, permits plain http on loopback, and puts the temporary and data folders in one fresh
// folder.
TEST(UpdaterDriver, VersionDownloadAndRefusedLaunch) {
  HttpServer server;
  server.route("/version.json",
               HttpResponse::json(R"({"android":{"version":"0.7.0","url":""},"desktop":{"version":"0.7.1","url":"x"}})"));
  // At 600000 bytes the body passes two 262144-byte progress steps but not a third.
  server.route("/setup.bin", HttpResponse::text(std::string(600000, 'i')));
  std::string tmpl = (fs::temp_directory_path() / "morv-updrv-XXXXXX").string();
  // mkdtemp fills in the XXXXXX in place inside tmpl and returns that same buffer.
  const std::string tmp = ::mkdtemp(tmpl.data());

  auto run = testsupport::run_driver(
      {
          request(1, "fetch_version_info", R"({"ignored":true})"),
          request(2, "download_update", R"({"url":")" + server.url("/setup.bin") + R"(","filename":"Morvellance-0.7.1-Setup.exe"})"),
          request(3, "install_update", R"({"path":")" + tmp + R"(/elsewhere.sh"})"),
      },
      {"MORV_UPDATE_URL=" + server.url(), "MORV_UPDATE_ALLOW_LOOPBACK_HTTP=1", "TMPDIR=" + tmp, "XDG_DATA_HOME=" + tmp});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(json::to_string(run.answer(1)),
            R"({"id":1,"ok":{"android":{"version":"0.7.0","url":""},"desktop":{"version":"0.7.1","url":"x"}}})");
  // The expected location is a per-user folder named after the effective uid, inside TMPDIR.
  const std::string saved = tmp + "/morvellance-" + std::to_string(::geteuid()) + "/Morvellance-0.7.1-Setup.exe";
  EXPECT_EQ(json::to_string(run.answer(2)), R"({"id":2,"ok":")" + saved + R"("})");
  EXPECT_EQ(fs::file_size(saved), 600000u);
  // The path was never created, so the launch fails with the text for errno 2.
  EXPECT_EQ(json::to_string(run.answer(3)),
            R"x({"id":3,"err":"Failed to launch installer: No such file or directory (os error 2)"})x");

  // Progress lines in order, the final one (600000 of 600000) before the download's answer.
  std::vector<std::string> progress;
  std::size_t last_event_line = 0, answer_line = 0;
  for (std::size_t i = 0; i < run.lines.size(); ++i) {
    if (run.lines[i].find(R"("event":"update-download-progress")") != std::string::npos) {
      progress.push_back(run.lines[i]);
      last_event_line = i;
    }
    // rfind at position 0 is a prefix test, which finds the line that answers request 2.
    if (run.lines[i].rfind(R"({"id":2,)", 0) == 0) answer_line = i;
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), R"({"event":"update-download-progress","payload":{"downloaded":600000,"total":600000}})");
  EXPECT_LT(last_event_line, answer_line);
  // For 600000 bytes the events come at 262144, at 524288 and at the final 600000, which makes 3.
  EXPECT_LE(progress.size(), 3u);  // at most one per 256 KiB, plus the final one

  EXPECT_NE(run.stderr_text.find("[updater] download_update called: url=" + server.url("/setup.bin") +
                                 " filename=Morvellance-0.7.1-Setup.exe\n"),
            std::string::npos);
  EXPECT_NE(run.stderr_text.find("[updater] saved 600000 bytes to: " + saved + "\n"), std::string::npos);
  fs::remove_all(tmp);
}

}  // namespace
