// The whole update road through the command driver: an installer downloaded in one run of the
// program is started by install_update in that same run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "support/driver_session.h"
#include "json/writer.h"
#include "support/http_server.h"

namespace {

using namespace std::chrono_literals;
using testsupport::HttpResponse;
using testsupport::HttpServer;
namespace fs = std::filesystem;

// A missing file reads as an empty string, so the poll below simply retries until the script has
// written.
std::string read_all(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// One long-lived session keeps the same process across calls, which is what lets a download be
// followed by a launch.
TEST(UpdaterDriver, DownloadedInstallerIsStarted) {
  std::string tmpl = (fs::temp_directory_path() / "morv-launch-XXXXXX").string();
  const std::string tmp = ::mkdtemp(tmpl.data());
  const std::string marker = tmp + "/marker";
  HttpServer server;
  // The served script writes "launched" into the marker, with the marker path single-quoted.
  server.route("/setup.sh", HttpResponse::text("#!/bin/sh\necho launched > '" + marker + "'\n"));

  testsupport::DriverSession driver({"MORV_UPDATE_ALLOW_LOOPBACK_HTTP=1", "TMPDIR=" + tmp, "XDG_DATA_HOME=" + tmp});
  ASSERT_TRUE(driver.running());
  auto saved = driver.call("download_update", R"({"url":")" + server.url("/setup.sh") + R"(","filename":"setup.sh"})");
  const json::Value* path = saved.find("ok");
  ASSERT_TRUE(path && path->is_string()) << json::to_string(saved);

  // Another file in the same folder was not produced by a download.
  const std::string other = fs::path(path->as_string()).parent_path() / "other.sh";
  // The stranger file is made executable and placed in the download folder, so its refusal cannot
  // come from its place or its mode.
  std::ofstream(other) << "#!/bin/sh\ntouch '" << marker << "'\n";
  fs::permissions(other, fs::perms::owner_all);
  EXPECT_EQ(json::to_string(driver.call("install_update", R"({"path":")" + other + R"("})")),
            R"({"id":2,"err":"Failed to launch installer: not a downloaded installer"})");
  // A missing marker shows the refused script never ran.
  EXPECT_FALSE(fs::exists(marker));

  EXPECT_EQ(json::to_string(driver.call("install_update", R"({"path":")" + path->as_string() + R"("})")),
            R"({"id":3,"ok":null})");
  // The wait is at most 500 × 20 ms, that is 10 s, for the started script to write.
  for (int i = 0; i < 500 && read_all(marker).empty(); ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(read_all(marker), "launched\n");
  fs::remove_all(tmp);
}

}  // namespace
