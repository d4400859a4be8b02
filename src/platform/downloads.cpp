#include "platform/downloads.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/bridge.h"

namespace platform {

namespace {
constexpr int kMaxCopies = 999;
constexpr size_t kMaxNameBytes = 255;
}  // namespace

bool download_allowed(std::string_view uri) {
  if (!uri.starts_with("blob:")) return false;
  auto rest = uri.substr(5);
  constexpr std::string_view origin = "morvellance://localhost/";
  static_assert(origin == kPageUrl);
  return rest.starts_with(origin) && rest.size() > origin.size();
}

core::Result<std::string> download_file_name(std::string_view suggested) {
  if (suggested.empty() || suggested.size() > kMaxNameBytes) return core::err("unusable file name");
  if (suggested.front() == '.') return core::err("unusable file name");
  for (unsigned char c : suggested) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\') return core::err("unusable file name");
  }
  return std::string(suggested);
}

core::Result<std::string> reserve_download_file(const std::string& dir, const std::string& name) {
  auto dot = name.rfind('.');
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  for (int n = 1; n <= kMaxCopies; n++) {
    std::string file = n == 1 ? name : stem + " (" + std::to_string(n) + ")" + ext;
    if (file.size() > kMaxNameBytes) return core::err("unusable file name");
    std::string path = dir + "/" + file;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) return core::err(std::string("cannot create ") + path + ": " + std::strerror(errno));
  }
  return core::err("too many files named " + name);
}

}  // namespace platform
