// A wait for the proxy to be done with every connection: a connection's hold on the byte budget
// is given back before it counts as ended, so once it drains nothing is held.
#pragma once

#include <chrono>
#include <thread>

#include "proxy/server.h"

namespace proxytest {

// Polls (for up to a minute, as a busy machine may need) until the proxy serves no connection.
inline bool drains(const proxy::Server& server) {
  for (int i = 0; i < 2400 && server.connections() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return server.connections() == 0;
}

}  // namespace proxytest
