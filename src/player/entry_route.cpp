#include "player/entry_route.h"

#include "player/stream_address.h"
#include "player/stream_route.h"
#include "proxy/address_space.h"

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
  const std::string own = proxy_prefix(proxy_port);
  if (!address.starts_with(own)) return std::nullopt;
  // A list's entry carries the list's address space; read again as a list, it keeps it.
  const proxy::Untagged entry = proxy::untag(address.substr(own.size() - 1));
  constexpr std::string_view kFetch = "/proxy?url=";
  if (!entry.target.starts_with(kFetch)) return std::nullopt;
  return own.substr(0, own.size() - 1) +
         proxy::tag_target("/list?url=" + entry.target.substr(kFetch.size()), entry.bound);
}

}  // namespace player
