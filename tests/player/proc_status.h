// The driver's memory as the system counts it, read from /proc.
#pragma once

#include <sys/types.h>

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
