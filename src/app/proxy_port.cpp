/*
 * Keeps the proxy's port in one atomic, zero meaning unpublished, so proxy_port reads it without a
 * lock; a mutex and condition variable let wait_for_proxy_port sleep until publish sets it.
 */
#include "app/proxy_port.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace app {

namespace {
// 0 = not published (the proxy never listens on port 0).
std::atomic<std::uint32_t> g_port{0};
std::mutex g_mu;
std::condition_variable g_published;
}  // namespace

std::optional<std::uint16_t> proxy_port() {
  auto p = g_port.load(std::memory_order_acquire);
  if (p == 0) return std::nullopt;
  return static_cast<std::uint16_t>(p);
}

void publish_proxy_port(std::uint16_t port) {
  std::uint32_t expected = 0;
  {
    std::lock_guard lock(g_mu);
    // Stored under g_mu so a waiter cannot check the predicate, miss this store, then sleep.
    g_port.compare_exchange_strong(expected, port, std::memory_order_acq_rel);
  }
  g_published.notify_all();
}

std::optional<std::uint16_t> wait_for_proxy_port(std::chrono::milliseconds limit) {
  std::unique_lock lock(g_mu);
  g_published.wait_for(lock, limit, [] { return g_port.load(std::memory_order_acquire) != 0; });
  return proxy_port();
}

}  // namespace app
