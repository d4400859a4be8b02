/*
 * Chooses how a checked address is loaded. http and https go through the local proxy's address,
 * with libavformat's http_proxy set to that proxy. rtsp keeps its address and its transport
 * protocols. Any other scheme keeps its address with nothing networked beneath it.
 */
#include "player/stream_route.h"

#include "proxy/rewrite.h"
#include "proxy/server.h"

namespace player {

bool goes_through_proxy(std::string_view address) {
  return address.starts_with("http:") || address.starts_with("https:");
}

std::string stream_header_fields(std::string_view session_field) {
  std::string fields = "Origin: " + std::string(proxy::kPageOrigin);
  // With no session, the origin field is the only field sent.
  if (!session_field.empty()) {
    fields += ',';
    fields += session_field;
  }
  return fields;
}

std::string proxy_address(std::uint16_t proxy_port) {
  return "http://127.0.0.1:" + std::to_string(proxy_port) + "/";
}

StreamRoute stream_route(const std::string& address, std::uint16_t proxy_port) {
  if (goes_through_proxy(address))
    return {proxy::proxied_url(address, address, proxy_port),
            "http_proxy=" + proxy_address(proxy_port) + "," + std::string(kNestedHttpOptions)};
  if (address.starts_with("rtsp:")) return {address, std::string(kNestedRtspOptions)};
  return {address, std::string(kNestedOptions)};
}

}  // namespace player
