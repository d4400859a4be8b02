// The command driver end to end: unknown names, get_proxy_port, malformed lines, every request
// answered before the driver exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "json/writer.h"
#include "support/driver.h"

namespace {

using testsupport::request;

// Runs the driver over four lines: an unknown name, get_proxy_port, text that is not JSON, and an
// object with an id but no cmd. It expects one answer line for each, in the order sent, and exit
// code 0.
TEST(Driver, AnswersEveryLine) {
  // A data directory of this process's own is handed to the driver as XDG_DATA_HOME and removed at
  // the end.
  auto dir = std::filesystem::temp_directory_path() / ("morv-driver-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto run = testsupport::run_driver(
      {request(1, "nope"), request(2, "get_proxy_port"), "{not json", R"({"id":4})"},
      {"XDG_DATA_HOME=" + dir.string()});
  ASSERT_FALSE(run.timed_out);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(json::to_string(run.answer(1)), R"({"id":1,"err":"Command nope not found"})");
  auto port = run.answer(2);
  ASSERT_TRUE(port.is_object());
  const json::Value* ok = port.find("ok");
  ASSERT_NE(ok, nullptr);
  // The port is null until one is published, else an integer from 1 to 65535.
  EXPECT_TRUE(ok->is_null() || (ok->is_integer() && ok->as_u64() > 0 && ok->as_u64() < 65536));
  ASSERT_EQ(run.lines.size(), 4u);
  // Only the presence of an error is checked for the malformed line, not its text.
  EXPECT_NE(run.lines[2].find("\"err\""), std::string::npos);
  EXPECT_EQ(run.lines[3], R"({"id":4,"err":"request has no cmd"})");
  std::filesystem::remove_all(dir);
}

}  // namespace
