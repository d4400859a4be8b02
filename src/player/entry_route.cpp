#include "player/entry_route.h"

#include "player/stream_address.h"
#include "player/stream_route.h"

namespace player {

namespace {

std::string proxy_prefix(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

}  // namespace

EntryOpen route_entry(std::string_view address, std::uint16_t proxy_port) {
  auto checked = checked_stream_address(address);
  if (!checked || (goes_through_proxy(*checked) && proxy_port == 0)) return {true, {}, {}, false};
  const StreamRoute route = stream_route(*checked, proxy_port);
  return {false, route.address, std::string(route.demuxer_options), route.address.starts_with("rtsp:")};
}

std::optional<std::string> list_address(std::string_view address, std::uint16_t proxy_port) {
  if (proxy_port == 0) return std::nullopt;
  const std::string fetch = proxy_prefix(proxy_port) + "proxy?url=";
  if (!address.starts_with(fetch)) return std::nullopt;
  return proxy_prefix(proxy_port) + "list?url=" + std::string(address.substr(fetch.size()));
}

}  // namespace player
