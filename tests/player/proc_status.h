// The driver's memory as the system counts it, read from /proc.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <fstream>
#include <string>

// A line of a process's /proc status in bytes ("VmRSS:", "VmHWM:"...; 0 when it cannot be read).
inline long long status_bytes(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoll(line.substr(field.size())) * 1024;
  return 0;
}

// How far a process's resident memory has grown past where it stood when this was made, at the
// most among the readings taken (with the kernel's high-water mark too when asked: it holds
// peaks between readings).
class MemoryGrowth {
 public:
  explicit MemoryGrowth(pid_t pid, bool high_water = false)
      : pid_(pid), high_water_(high_water), before_(status_bytes(pid, "VmRSS:")), peak_(before_) {}
  long long before() const { return before_; }
  // Reads the process again and answers the most it has grown.
  long long most() {
    peak_ = std::max(peak_, status_bytes(pid_, "VmRSS:"));
    if (high_water_) peak_ = std::max(peak_, status_bytes(pid_, "VmHWM:"));
    return peak_ - before_;
  }
  // How far above the start it stands now.
  long long now() const { return status_bytes(pid_, "VmRSS:") - before_; }

 private:
  pid_t pid_;
  bool high_water_;
  long long before_;
  long long peak_;
};
