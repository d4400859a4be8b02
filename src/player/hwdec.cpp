#include "player/hwdec.h"

#include <array>
#include <string_view>
#include <system_error>

namespace player {

namespace {

// Node names, by prefix, under dev and under dev/dri.
constexpr std::array<std::string_view, 3> kDevNodes = {"nvidia", "video", "vchiq"};
constexpr std::array<std::string_view, 2> kDriNodes = {"renderD", "card"};

template <std::size_t N>
bool holds_node(const std::filesystem::path& dir, const std::array<std::string_view, N>& prefixes) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  // A large /dev is read only up to the first match; a folder we cannot read holds nothing usable.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (auto p : prefixes)
      if (name.starts_with(p)) return true;
  }
  return false;
}

}  // namespace

std::string hardware_decoding_for(const std::filesystem::path& dev) {
  return holds_node(dev / "dri", kDriNodes) || holds_node(dev, kDevNodes) ? "auto" : "no";
}

const std::string& hardware_decoding() {
  static const std::string choice = hardware_decoding_for("/dev");
  return choice;
}

}  // namespace player
