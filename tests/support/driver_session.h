// An interactive morvellance-driver: one request at a time, each answer awaited (with a deadline)
// before the next goes out, so a test can poll a player through the real dispatcher.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace testsupport {

class DriverSession {
 public:
  // env: extra "NAME=value" entries; the rest of the environment is inherited.
  explicit DriverSession(const std::vector<std::string>& env);
  ~DriverSession();  // closes the driver's input, waits a bounded time, then kills it
  DriverSession(const DriverSession&) = delete;
  DriverSession& operator=(const DriverSession&) = delete;

  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The answer object ({"id":..,"ok":..} or {"id":..,"err":..}); Null when none came in time.
  json::Value call(std::string_view cmd, std::string_view args_json,
                   std::chrono::milliseconds limit = std::chrono::seconds(20));

 private:
  bool read_line(std::string& line, std::chrono::steady_clock::time_point deadline);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  long long next_id_ = 1;
  std::string buf_;
};

}  // namespace testsupport
