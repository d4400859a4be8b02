/*
 * Binds a loopback listener on a port the system picks and runs one accept thread that hands each
 * accepted socket to a detached thread of its own. The set open_fds in Shared, guarded by its mu
 * and signalled through its cv, both holds accepting back at max_connections and lets the
 * destructor cut every page socket and wait until each thread has closed its own. An eventfd wakes
 * the accept thread out of poll on stop.
 */
#include "proxy/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <utility>

#include "proxy/connection.h"

namespace proxy {
namespace {

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Closes a descriptor unless released.
struct FdGuard {
  int fd;
  ~FdGuard() {
    if (fd >= 0) ::close(fd);
  }
  // Hands the descriptor on so the destructor leaves it open; start releases both into the Server.
  int release() { return std::exchange(fd, -1); }
};

// Trims both ends; an all-blank string ends empty, as find_last_not_of then gives npos and npos +
// 1 is 0.
std::string trim_ascii(std::string s) {
  const char* ws = " \t\r\n";
  s.erase(0, s.find_first_not_of(ws));
  s.erase(s.find_last_not_of(ws) + 1);
  return s;
}

}  // namespace

net::Options upstream_options() {
  net::Options o;
  o.connect_timeout = std::chrono::seconds(10);
  // Nothing at all for a minute: the upstream is dead (a blocking playlist reload may legitimately
  // hold its answer for several target durations).
  o.low_speed_bytes = 1;
  o.low_speed_time = std::chrono::seconds(60);
  o.max_redirects = 10;
  o.decode_content = false;
  return o;
}

Settings settings_from_env() {
  Settings s;
  if (const char* env = std::getenv("MORV_PROXY_ALLOWED_ORIGINS")) {
    // A set variable replaces the default origins; an empty or all-blank value leaves the list
    // empty.
    s.allowed_origins.clear();
    std::string_view list = env;
    while (!list.empty()) {
      std::size_t comma = list.find(',');
      std::string item = trim_ascii(std::string(list.substr(0, comma)));
      if (!item.empty()) s.allowed_origins.push_back(std::move(item));
      // With no comma left the rest becomes empty and the loop ends; "a, ,b" gives "a" and "b".
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
  }
  if (const char* env = std::getenv("MORV_PROXY_TEST_SPACES")) s.test_spaces = parse_space_overrides(env);
  return s;
}

core::Result<std::unique_ptr<Server>> Server::start(Settings settings) {
  FdGuard listener{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  if (listener.fd < 0) return core::err("HLS proxy: bind failed: " + errno_text(errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(listener.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listener.fd, 128) != 0)
    return core::err("HLS proxy: bind failed: " + errno_text(errno));

  socklen_t len = sizeof addr;
  if (::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return core::err("HLS proxy: addr failed: " + errno_text(errno));
  const std::uint16_t port = ntohs(addr.sin_port);

  FdGuard wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  if (wake.fd < 0) return core::err("HLS proxy: bind failed: " + errno_text(errno));

  std::shared_ptr<Shared> shared;
  try {
    shared = std::make_shared<Shared>(std::move(settings), port);
  } catch (const std::exception& e) {
    return core::err(std::string("HLS proxy: HTTP client failed: ") + e.what());
  }
  std::unique_ptr<Server> server(new Server(std::move(shared), listener.release(), wake.release()));
  server->accept_thread_ = std::thread([s = server.get()] { s->accept_loop(); });
  return server;
}

Server::Server(std::shared_ptr<Shared> shared, int listen_fd, int wake_fd)
    : shared_(std::move(shared)), listen_fd_(listen_fd), wake_fd_(wake_fd) {}

Server::~Server() {
  {
    std::lock_guard lock(shared_->mu);
    // Set under mu so the accept thread cannot miss it between its predicate check and its wait.
    shared_->stopping = true;
  }
  shared_->cv.notify_all();
  std::uint64_t one = 1;
  // Wakes the accept thread if it is blocked in poll rather than on cv.
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  if (accept_thread_.joinable()) accept_thread_.join();
  {
    std::unique_lock lock(shared_->mu);
    // Shutdown makes each connection thread's socket calls fail so it finishes and erases its
    // descriptor; descriptors are closed only under mu, so none listed here is reused yet.
    for (int fd : shared_->open_fds) ::shutdown(fd, SHUT_RDWR);
    shared_->cv.wait(lock, [&] { return shared_->open_fds.empty(); });
  }
  ::close(listen_fd_);
  ::close(wake_fd_);
}

std::uint16_t Server::port() const { return shared_->port; }

std::size_t Server::connections() const {
  std::lock_guard lock(shared_->mu);
  return shared_->open_fds.size();
}

std::size_t Server::held_bytes() const { return shared_->held.held(); }

std::size_t Server::peak_held_bytes() const { return shared_->held.peak(); }

void Server::accept_loop() {
  // A max_connections of 0 counts as 1, so accepting never stalls for good.
  const std::size_t limit = std::max<std::size_t>(1, shared_->settings.max_connections);
  for (;;) {
    {
      // Leave further connections in the backlog while the limit is reached.
      std::unique_lock lock(shared_->mu);
      shared_->cv.wait(
          lock, [&] { return shared_->stopping.load() || shared_->open_fds.size() < limit; });
    }
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) continue;
    // Checked after poll: a wake from the destructor ends the loop before any further accept.
    if (shared_->stopping.load()) return;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;  // the peer gave up already, or a passing shortage: accept again

    {
      std::lock_guard lock(shared_->mu);
      // Listed before its thread starts, so the limit and the destructor both count it at once.
      shared_->open_fds.insert(fd);
    }
    auto finish = [](const std::shared_ptr<Shared>& shared, int fd) {
      std::lock_guard lock(shared->mu);
      shared->open_fds.erase(fd);
      ::close(fd);
      shared->cv.notify_all();
    };
    try {
      std::thread([shared = shared_, fd, finish] {
        try {
          handle_connection(fd, *shared);
        } catch (...) {
          // Only allocation can throw here; the connection just ends.
        }
        finish(shared, fd);
      }).detach();
    } catch (const std::system_error&) {
      // When no thread can be started the socket is closed here and its slot freed.
      finish(shared_, fd);
    }
  }
}

}  // namespace proxy
