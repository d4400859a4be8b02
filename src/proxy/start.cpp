#include <cstdio>
#include <thread>

#include "app/proxy_port.h"
#include "proxy/server.h"

namespace proxy {

void start_hls_proxy() {
  std::thread([] {
    auto server = Server::start(settings_from_env());
    if (!server) {
      std::fprintf(stderr, "%s\n", server.error().c_str());
      return;
    }
    app::publish_proxy_port(server.value()->port());
    // The proxy serves until the process ends; nothing tears it down.
    [[maybe_unused]] Server* forever = server.value().release();
  }).detach();
}

}  // namespace proxy
