#include "player/stream_address.h"

#include <array>

namespace player {

namespace {

constexpr std::array<std::string_view, 8> kNetworkSchemes = {"http", "https", "rtmp", "rtmps",
                                                             "rtsp", "rtp",   "udp",  "srt"};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// SRT's listener and rendezvous modes bind the address and wait for peers to call in, which
// would let anyone on the network hand the player a stream (and reach it). Only the caller mode,
// SRT's default, goes out to the provider. libavformat reads the mode from the query.
bool srt_waits_for_peers(std::string_view rest) {
  const auto query_at = rest.find('?');
  if (query_at == std::string_view::npos) return false;
  std::string_view query = rest.substr(query_at + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = pair.find('=');
    std::string key, value;
    for (char c : pair.substr(0, eq)) key.push_back(lower(c));
    if (eq != std::string_view::npos)
      for (char c : pair.substr(eq + 1)) value.push_back(lower(c));
    if (key == "mode" && value != "caller") return true;
  }
  return false;
}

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
  if (scheme == "srt" && srt_waits_for_peers(rest)) return core::err(kUnsupportedStreamAddress);
  // libmpv picks its stream reader by the scheme as written and knows only the lower-case
  // names: "HTTP://h/x" would be opened by nothing and leave the player idle.
  return scheme + ":" + std::string(rest);
}

}  // namespace player
