#include "app/proxy_port.h"

#include <atomic>

namespace app {

namespace {
// 0 = not published (the proxy never listens on port 0).
std::atomic<std::uint32_t> g_port{0};
}  // namespace

std::optional<std::uint16_t> proxy_port() {
  auto p = g_port.load(std::memory_order_acquire);
  if (p == 0) return std::nullopt;
  return static_cast<std::uint16_t>(p);
}

void publish_proxy_port(std::uint16_t port) {
  std::uint32_t expected = 0;
  g_port.compare_exchange_strong(expected, port, std::memory_order_acq_rel);
}

}  // namespace app
