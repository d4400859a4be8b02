// PROXY_PORT: the local HLS proxy's port, set once when the proxy is ready; read without a lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace app {

// The port, or nullopt before the proxy has published it.
std::optional<std::uint16_t> proxy_port();
// The port, waiting up to limit for the proxy to publish it (it starts with the program).
std::optional<std::uint16_t> wait_for_proxy_port(std::chrono::milliseconds limit);
// Sets the port; later calls are ignored (the first port stays for the whole run).
void publish_proxy_port(std::uint16_t port);

}  // namespace app
