// Opens and creations inside a folder, for tests that show a player touches no local file.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace folder_watch {

// Every open or creation inside a folder from the moment of watching.
class FolderWatch {
 public:
  explicit FolderWatch(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_CREATE | IN_MODIFY | IN_ACCESS);
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  // Names touched since the last call ("." for the folder itself).
  std::vector<std::string> touched() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[8192];
    for (int round = 0; round < 1000; ++round) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
        names.emplace_back(ev->len ? ev->name : ".");
        at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      }
    }
    return names;
  }

 private:
  int fd_;
};

}  // namespace folder_watch
