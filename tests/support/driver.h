// Runs build/bin/morvellance-driver as a child process: feeds it request lines, closes its input
// and collects every output line (bounded by a deadline; the child is killed when it passes).
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "json/value.h"

namespace testsupport {

struct DriverRun {
  std::vector<std::string> lines;  // stdout lines in order
  std::string stderr_text;
  int exit_code = -1;
  bool timed_out = false;

  // The parsed answer line for request id (nullptr-like Null value when missing).
  json::Value answer(long long id) const;
  // Parsed event lines ({"event":...,"payload":...}) in order.
  std::vector<json::Value> events() const;
};

// env: extra "NAME=value" entries (XDG_DATA_HOME etc.); the rest of the environment is inherited.
DriverRun run_driver(const std::vector<std::string>& requests, const std::vector<std::string>& env = {},
                     std::chrono::seconds deadline = std::chrono::seconds(60));

// {"id":id,"cmd":cmd,"args":args_json}
std::string request(long long id, std::string_view cmd, std::string_view args_json = "{}");

std::string driver_path();

// This process's environment with the given "NAME=value" entries put in place of their names.
std::vector<std::string> environment_with(const std::vector<std::string>& env);

}  // namespace testsupport
