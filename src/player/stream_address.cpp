#include "player/stream_address.h"

#include <array>

#include "player/stream_query.h"

namespace player {

namespace {

constexpr std::array<std::string_view, 8> kNetworkSchemes = {"http", "https", "rtmp", "rtmps",
                                                             "rtsp", "rtp",   "udp",  "srt"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

core::Result<std::string> checked_stream_address(std::string_view address) {
  while (!address.empty() && is_blank(address.front())) address.remove_prefix(1);
  while (!address.empty() && is_blank(address.back())) address.remove_suffix(1);
  for (char c : address)
    if (is_control(static_cast<unsigned char>(c))) return core::err(kUnsupportedStreamAddress);

  const auto colon = address.find(':');
  if (colon == std::string_view::npos || colon == 0 || !is_alpha(address.front()))
    return core::err(kUnsupportedStreamAddress);
  std::string scheme;
  for (char c : address.substr(0, colon)) scheme.push_back(lower(c));
  const std::string_view rest = address.substr(colon + 1);
  bool known = false;
  for (auto s : kNetworkSchemes) known = known || s == scheme;
  // Something must follow the "//": an address that names no host is no stream.
  if (!known || rest.size() <= 2 || rest.substr(0, 2) != "//") return core::err(kUnsupportedStreamAddress);
  const auto bounded = bounded_stream_query(scheme, rest);
  if (!bounded) return core::err(kUnsupportedStreamAddress);
  // libmpv picks its stream reader by the scheme as written and knows only the lower-case
  // names: "HTTP://h/x" would be opened by nothing and leave the player idle.
  return scheme + ":" + *bounded;
}

}  // namespace player
