// PROXY_PORT: the local HLS proxy's port, set once when the proxy is ready; read without a lock.
#pragma once

#include <cstdint>
#include <optional>

namespace app {

// The port, or nullopt before the proxy has published it.
std::optional<std::uint16_t> proxy_port();
// Sets the port; later calls are ignored (the first port stays for the whole run).
void publish_proxy_port(std::uint16_t port);

}  // namespace app
