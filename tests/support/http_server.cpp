/*
 * A loopback HTTP/1.1 server for tests. An acceptor thread takes connections and starts one thread
 * per connection. That thread reads a single request, records it, picks a handler by exact or
 * longest-prefix route, and writes the response with Connection: close. Responses can be shaped
 * with delays, a custom or missing status line and headers, chunking, a streaming callback and a
 * cut-off body. Routes, recorded requests, connections and the stop flag share one mutex. The
 * destructor stops everything through the flag, a condition variable and a wake pipe, then joins
 * every thread.
 */
#include "support/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <list>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

// Limits keep a misbehaving client (or test) from hanging or exhausting the test process.
constexpr std::size_t kMaxHead = 64 * 1024;
constexpr std::size_t kMaxBody = 64 * 1024 * 1024;
// Each wait_fd gives up after 15 one-second polls.
constexpr int kIoTimeoutMs = 15000;
// Connections beyond this many live ones are closed right after accept.
constexpr std::size_t kMaxLiveConnections = 256;

// ASCII-only case folding, used for header names.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string decode_component(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // "%41" decodes to 'A'; "%zz", or a '%' with fewer than two characters after it, is kept
    // literally, and '+' is not turned into a space.
    if (s[i] == '%' && i + 2 < s.size()) {
      int h = hex_value(s[i + 1]), l = hex_value(s[i + 2]);
      if (h >= 0 && l >= 0) {
        out.push_back(char(h * 16 + l));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

// Returns the first matching header; a missing header and an empty one both give "".
std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (iequals(k, name)) return v;
  return "";
}

// Returns the first key that matches after decoding. For query "a=1&b&c=%20", param("b") is "" and
// param("c") is " ".
std::string HttpRequest::param(std::string_view name) const {
  std::string_view q = query;
  while (!q.empty()) {
    std::size_t amp = q.find('&');
    std::string_view pair = q.substr(0, amp);
    q = amp == std::string_view::npos ? std::string_view{} : q.substr(amp + 1);
    std::size_t eq = pair.find('=');
    std::string_view key = pair.substr(0, eq);
    if (decode_component(key) == name)
      return eq == std::string_view::npos ? "" : decode_component(pair.substr(eq + 1));
  }
  return "";
}

HttpResponse HttpResponse::text(std::string body, std::string content_type) {
  HttpResponse r;
  r.headers.emplace_back("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

HttpResponse HttpResponse::json(std::string body) {
  return text(std::move(body), "application/json");
}

// The flag is set under the lock and waiters are notified after it is released.
void HeldBody::release() {
  {
    std::lock_guard lk(mu_);
    released_ = true;
  }
  cv_.notify_all();
}

bool HeldBody::released() const {
  std::lock_guard lk(mu_);
  return released_;
}

// The stream yields head on its first call. On its second call it waits for release, at most 60 s,
// then yields rest and ends, so a client sees a partial body until the test releases it.
HttpResponse HeldBody::response(std::shared_ptr<HeldBody> held, std::string content_type, std::string head,
                                std::string rest) {
  HttpResponse r;
  r.headers = {{"Content-Type", std::move(content_type)}};
  r.chunked = true;
  r.stream = [held = std::move(held), head = std::move(head), rest = std::move(rest), sent = false](std::string& next) mutable {
    if (!sent) {
      sent = true;
      next = head;
      return true;
    }
    std::unique_lock lk(held->mu_);
    held->cv_.wait_for(lk, std::chrono::seconds(60), [&] { return held->released_; });
    next = rest;
    return false;
  };
  return r;
}

HttpResponse HttpResponse::redirect(std::string location, int status) {
  HttpResponse r;
  r.status = status;
  // Any other status keeps its number but gets the reason "Found".
  r.reason = status == 301 ? "Moved Permanently"
             : status == 303 ? "See Other"
             : status == 307 ? "Temporary Redirect"
             : status == 308 ? "Permanent Redirect"
                             : "Found";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// Binds an ephemeral loopback port and closes it, so nothing listens there when the port is
// returned.
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test http server: socket failed");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    throw std::runtime_error("test http server: bind on 127.0.0.1 failed");
  }
  ::close(fd);
  return ntohs(a.sin_port);
}

struct HttpServer::Impl {
  // Kept in a std::list so each Conn stays at a fixed address while its thread holds a reference
  // to it.
  struct Conn {
    int fd = -1;
    std::thread thread;
    std::atomic<bool> done{false};
  };

  int listen_fd = -1;
  int wake[2] = {-1, -1};  // written once at stop; stays readable so every poll wakes at once
  std::uint16_t port = 0;
  std::string ip = "127.0.0.1";
  std::thread acceptor;

  mutable std::mutex mu;  // routes, requests, conns, stopping
  std::condition_variable stop_cv;
  bool stopping = false;
  std::vector<std::pair<std::string, Handler>> routes;
  std::vector<HttpRequest> requests;
  std::list<Conn> conns;

  // Sleeps for d unless the server is stopping; answers false when it is.
  bool pause(std::chrono::milliseconds d) {
    // A zero or negative delay does not wait but still reports whether the server is stopping.
    if (d.count() <= 0) return !is_stopping();
    std::unique_lock lk(mu);
    return !stop_cv.wait_for(lk, d, [&] { return stopping; });
  }

  bool is_stopping() {
    std::lock_guard lk(mu);
    return stopping;
  }

  // An exact path match is preferred over any prefix route.
  Handler find_route(const std::string& path) {
    std::lock_guard lk(mu);
    for (const auto& [p, h] : routes)
      if (p == path) return h;
    // Longest prefix route wins, so "/a/*" can be refined by "/a/b/*".
    const Handler* best = nullptr;
    std::size_t best_len = 0;
    for (const auto& [p, h] : routes) {
      if (p.empty() || p.back() != '*') continue;
      std::string_view prefix(p.data(), p.size() - 1);
      if (path.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() >= best_len)) {
        best = &h;
        best_len = prefix.size();
      }
    }
    // A copy is returned so the handler runs without the lock held.
    return best ? *best : Handler{};
  }

  void reap_finished() {
    // Called with mu held.
    for (auto it = conns.begin(); it != conns.end();) {
      // done is stored under mu just before the thread ends, so the join only waits for that
      // thread to return.
      if (it->done.load()) {
        if (it->thread.joinable()) it->thread.join();
        it = conns.erase(it);
      } else {
        ++it;
      }
    }
  }

  void accept_loop() {
    for (;;) {
      pollfd p[2] = {{listen_fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      // The one-second timeout bounds the wait; after a stop the wake pipe stays readable.
      int r = ::poll(p, 2, 1000);
      if (is_stopping()) return;
      if (r <= 0 || !(p[0].revents & POLLIN)) continue;
      int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      std::lock_guard lk(mu);
      reap_finished();
      // Checked again under the lock, because the destructor may have begun since the last check.
      if (stopping || conns.size() >= kMaxLiveConnections) {
        ::close(fd);
        continue;
      }
      Conn& c = conns.emplace_back();
      c.fd = fd;
      // Captures c by reference, which stays valid because the list node is erased only after this
      // thread is joined.
      c.thread = std::thread([this, &c] {
        serve(c.fd);
        // Closed under the lock so the destructor never shuts down a reused descriptor number.
        std::lock_guard lk2(mu);
        ::close(c.fd);
        c.fd = -1;
        c.done.store(true);
      });
    }
  }

  // Waits until fd is readable/writable; false on time-out, error or stop.
  bool wait_fd(int fd, short events) {
    for (int waited = 0; waited < kIoTimeoutMs; waited += 1000) {
      if (is_stopping()) return false;
      pollfd p[2] = {{fd, events, 0}, {wake[0], POLLIN, 0}};
      int r = ::poll(p, 2, 1000);
      if (is_stopping()) return false;
      // Any revents, including error or hang-up, counts as ready, so the following send or recv
      // reports the failure.
      if (r > 0 && p[0].revents) return true;
      if (r < 0 && errno != EINTR) return false;
    }
    return false;
  }

  bool send_all(int fd, std::string_view data) {
    while (!data.empty()) {
      if (!wait_fd(fd, POLLOUT)) return false;
      // MSG_NOSIGNAL turns a write to a closed peer into an error rather than a SIGPIPE on the
      // test process.
      ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        return false;
      }
      data.remove_prefix(std::size_t(n));
    }
    return true;
  }

  // Reads more bytes into buf; false at end, error, time-out or stop.
  bool read_more(int fd, std::string& buf) {
    if (!wait_fd(fd, POLLIN)) return false;
    char tmp[16384];
    ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
    if (n <= 0) return false;
    buf.append(tmp, std::size_t(n));
    return true;
  }

  bool read_request(int fd, HttpRequest& req) {
    std::string buf;
    std::size_t head_end;
    while ((head_end = buf.find("\r\n\r\n")) == std::string::npos) {
      // The size is checked before each read, so the head can pass kMaxHead by up to one 16 KiB
      // read before it is rejected.
      if (buf.size() > kMaxHead) return false;
      if (!read_more(fd, buf)) return false;
    }
    std::string_view head(buf.data(), head_end);
    std::size_t line_end = head.find("\r\n");
    std::string_view line = head.substr(0, line_end);
    std::size_t sp1 = line.find(' ');
    // sp2 is the last space, so "GET /x?y=1 HTTP/1.1" gives method GET, path /x and query y=1; a
    // line with only one space is rejected.
    std::size_t sp2 = line.rfind(' ');
    if (sp1 == std::string_view::npos || sp2 == sp1) return false;
    req.method = std::string(line.substr(0, sp1));
    req.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
    std::size_t q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    std::string_view rest =
        line_end == std::string_view::npos ? std::string_view{} : head.substr(line_end + 2);
    while (!rest.empty()) {
      std::size_t e = rest.find("\r\n");
      std::string_view h = rest.substr(0, e);
      rest = e == std::string_view::npos ? std::string_view{} : rest.substr(e + 2);
      std::size_t colon = h.find(':');
      // Header lines without a colon are ignored.
      if (colon == std::string_view::npos) continue;
      req.headers.emplace_back(std::string(h.substr(0, colon)), std::string(trim(h.substr(colon + 1))));
    }
    // Bytes read past the blank line are the start of the body.
    std::string body = buf.substr(head_end + 4);
    if (iequals(req.header("Transfer-Encoding"), "chunked")) {
      // Decode a chunked request body.
      std::string out;
      std::size_t pos = 0;
      for (;;) {
        std::size_t le;
        while ((le = body.find("\r\n", pos)) == std::string::npos) {
          if (body.size() > kMaxBody || !read_more(fd, body)) return false;
        }
        std::size_t size = 0;
        // The size comes from leading hex digits only, so "1a;ext\r\n" gives 26.
        for (std::size_t i = pos; i < le && hex_value(body[i]) >= 0; ++i) {
          size = size * 16 + std::size_t(hex_value(body[i]));
          if (size > kMaxBody) return false;
        }
        pos = le + 2;
        // A zero-size chunk ends the body; trailers after it are not read.
        if (size == 0) break;
        // Waits for the chunk data and its closing CRLF, which is skipped without being checked.
        while (body.size() < pos + size + 2) {
          if (!read_more(fd, body)) return false;
        }
        out.append(body, pos, size);
        pos += size + 2;
      }
      req.body = std::move(out);
      return true;
    }
    std::string cl = req.header("Content-Length");
    std::size_t want = 0;
    // Without Content-Length the body is empty; a non-digit character rejects the request.
    if (!cl.empty()) {
      for (char c : cl) {
        if (c < '0' || c > '9') return false;
        want = want * 10 + std::size_t(c - '0');
        if (want > kMaxBody) return false;
      }
    }
    while (body.size() < want)
      if (!read_more(fd, body)) return false;
    // Bytes beyond Content-Length are dropped, so a pipelined second request is ignored.
    body.resize(want);
    req.body = std::move(body);
    return true;
  }

  void serve(int fd) {
    HttpRequest req;
    // A request that cannot be read is neither recorded nor answered; the socket is only shut
    // down.
    bool ok = read_request(fd, req);
    if (ok) {
      {
        std::lock_guard lk(mu);
        // Recorded before the handler runs, so requests() sees it even while the handler is
        // blocked.
        requests.push_back(req);
      }
      HttpResponse resp;
      Handler h = find_route(req.path);
      if (!h) {
        resp = HttpResponse::text("not found");
        resp.status = 404;
        resp.reason = "Not Found";
      } else {
        try {
          resp = h(req);
        } catch (const std::exception& e) {
          resp = HttpResponse::text(std::string("handler threw: ") + e.what());
          resp.status = 500;
          resp.reason = "Internal Server Error";
        }
      }
      respond(fd, req, resp);
    }
    ::shutdown(fd, SHUT_RDWR);
  }

  void respond(int fd, const HttpRequest& req, HttpResponse& resp) {
    if (!pause(resp.delay_before_head)) return;
    const bool head_only = req.method == "HEAD";
    const bool streamed = static_cast<bool>(resp.stream);
    // A non-empty status_line is sent verbatim in place of the built one.
    std::string head = (resp.status_line.empty()
                            ? "HTTP/1.1 " + std::to_string(resp.status) + " " + resp.reason
                            : resp.status_line) +
                       "\r\n";
    bool has_length = false;
    for (const auto& [k, v] : resp.headers) {
      if (iequals(k, "Content-Length")) has_length = true;
      head += k + ": " + v + "\r\n";
    }
    // Non-chunked streamed responses get no length, so the body ends only when the connection
    // closes.
    if (resp.chunked)
      head += "Transfer-Encoding: chunked\r\n";
    else if (!streamed && !has_length)
      head += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // With no_head the body goes out with no status line or headers.
    if (resp.no_head) head.clear();
    if (!head.empty() && !send_all(fd, head)) return;
    // HEAD gets the full head, including the body's Content-Length, but no body.
    if (head_only) return;
    if (!pause(resp.delay_before_body)) return;

    // Bytes of body content still allowed before the cut (-1: no cut).
    long long budget = resp.cut_body_after;
    // Trims each piece to the remaining budget. Once cut, it omits the chunk's closing CRLF and
    // returns false, so nothing more is sent. With a budget of 5 and body "hello world", only
    // "hello" goes out ("5\r\nhello" when chunked).
    auto send_piece = [&](std::string_view piece) -> bool {
      bool cut = false;
      if (budget >= 0 && static_cast<long long>(piece.size()) > budget) {
        piece = piece.substr(0, std::size_t(budget));
        cut = true;
      }
      if (budget >= 0) budget -= static_cast<long long>(piece.size());
      if (!piece.empty()) {
        if (resp.chunked) {
          char size[32];
          std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
          if (!send_all(fd, size)) return false;
          if (!send_all(fd, piece)) return false;
          if (!cut && !send_all(fd, "\r\n")) return false;
        } else if (!send_all(fd, piece)) {
          return false;
        }
      }
      return !cut;
    };

    // The stream is called until it returns false; each non-empty piece is sent through
    // send_piece.
    if (streamed) {
      std::string next;
      for (;;) {
        if (is_stopping()) return;
        next.clear();
        bool more = resp.stream(next);
        if (!next.empty() && !send_piece(next)) return;
        if (!more) break;
      }
    } else if (!send_piece(resp.body)) {
      return;
    }
    // The terminating chunk is reached only when no cut or send failure happened earlier.
    if (resp.chunked) send_all(fd, "0\r\n\r\n");
  }
};

HttpServer::HttpServer() : HttpServer("127.0.0.1") {}

HttpServer::HttpServer(std::string loopback_ip) : impl_(std::make_unique<Impl>()) {
  in_addr ip{};
  if (::inet_pton(AF_INET, loopback_ip.c_str(), &ip) != 1 || (ntohl(ip.s_addr) >> 24) != 127)
    throw std::runtime_error("test http server: " + loopback_ip + " is not a loopback address");
  impl_->ip = std::move(loopback_ip);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("test http server: socket failed");
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr = ip;
  // Port 0 lets the kernel choose; getsockname then reads the chosen port.
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    throw std::runtime_error("test http server: bind/listen on " + impl_->ip + " failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  if (::pipe2(impl_->wake, O_CLOEXEC) != 0) {
    ::close(fd);
    throw std::runtime_error("test http server: pipe failed");
  }
  impl_->listen_fd = fd;
  impl_->port = ntohs(addr.sin_port);
  // The acceptor holds a raw Impl pointer, which stays valid because the destructor joins it while
  // impl_ still exists.
  impl_->acceptor = std::thread([impl = impl_.get()] { impl->accept_loop(); });
}

// Stops in a fixed order: set stopping and shut down live sockets under the lock, wake pause
// waiters, make the wake pipe readable so every poll returns, then join the acceptor so no new
// connection starts, then join the connections.
HttpServer::~HttpServer() {
  {
    std::lock_guard lk(impl_->mu);
    impl_->stopping = true;
    // Wake connections blocked on a client that never reads or writes.
    for (auto& c : impl_->conns)
      if (c.fd >= 0) ::shutdown(c.fd, SHUT_RDWR);
  }
  impl_->stop_cv.notify_all();
  [[maybe_unused]] auto w = ::write(impl_->wake[1], "x", 1);
  if (impl_->acceptor.joinable()) impl_->acceptor.join();
  std::list<Impl::Conn> conns;
  {
    std::lock_guard lk(impl_->mu);
    // Connections are moved out so their threads are joined without mu held, since each thread
    // takes mu before it finishes.
    conns.splice(conns.end(), impl_->conns);
  }
  for (auto& c : conns)
    if (c.thread.joinable()) c.thread.join();
  ::close(impl_->listen_fd);
  ::close(impl_->wake[0]);
  ::close(impl_->wake[1]);
}

std::uint16_t HttpServer::port() const { return impl_->port; }

std::string HttpServer::url(std::string_view path) const {
  return "http://" + impl_->ip + ":" + std::to_string(impl_->port) + std::string(path);
}

void HttpServer::route(std::string path, Handler h) {
  std::lock_guard lk(impl_->mu);
  // Registering an existing path replaces its handler in place.
  for (auto& [p, existing] : impl_->routes) {
    if (p == path) {
      existing = std::move(h);
      return;
    }
  }
  impl_->routes.emplace_back(std::move(path), std::move(h));
}

void HttpServer::route(std::string path, HttpResponse fixed) {
  // Each request gets its own copy of the fixed response.
  route(std::move(path), Handler([fixed = std::move(fixed)](const HttpRequest&) { return fixed; }));
}

std::vector<HttpRequest> HttpServer::requests() const {
  std::lock_guard lk(impl_->mu);
  // Returns a copy, so later requests do not change the caller's vector.
  return impl_->requests;
}

void HttpServer::clear_requests() {
  std::lock_guard lk(impl_->mu);
  impl_->requests.clear();
}

}  // namespace testsupport
