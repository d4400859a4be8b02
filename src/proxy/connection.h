// One proxied request on an accepted connection (internal to the proxy).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

#include "net/http.h"
#include "proxy/budget.h"
#include "proxy/held_manifests.h"
#include "proxy/loop_guard.h"
#include "proxy/server.h"
#include "proxy/stream_sessions.h"

namespace proxy {

// What every connection shares: settings, the one upstream client, the port, the byte budget and
// the stop flag; the open connection sockets are tracked so that stopping can cut them.
struct Server::Shared {
  Shared(Settings s, std::uint16_t p)
      : settings(std::move(s)),
        client(guarded_upstream(settings.upstream, p)),
        port(p),
        held(settings.max_held_bytes) {}

  const Settings settings;
  const net::Client client;
  const std::uint16_t port;
  ByteBudget held;
  HeldManifests manifests{held};  // after held, whose bytes it takes
  // What is held for a stream goes as soon as it ends.
  SessionEndWatch session_ends{[this](std::string_view token) { manifests.forget(token); }};
  std::atomic<bool> stopping{false};

  std::mutex mu;
  std::condition_variable cv;
  std::set<int> open_fds;  // guarded by mu
};

// Reads one request from fd and answers it. Does not close fd.
void handle_connection(int fd, Server::Shared& shared);

}  // namespace proxy
