// A scripted HTTP/1.1 server on 127.0.0.1 (random port) for the tests: fake panels, portals,
// guide hosts, movie-database and update hosts all use it.
//
// Routes match the request path (the target without its query) exactly, or by prefix when the
// route ends in '*'. Every request is recorded (method, target, headers, body) in arrival order.
// One connection per request (the server answers "Connection: close").
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;    // target without the query
  std::string query;   // text after '?', "" when none
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
  // First header with that name (case-insensitive), "" when absent.
  std::string header(std::string_view name) const;
  // A query parameter's percent-decoded value, "" when absent.
  std::string param(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added unless chunked
  std::string body;
  std::chrono::milliseconds delay_before_head{0};  // stall before anything is sent
  std::chrono::milliseconds delay_before_body{0};  // stall after the head
  // Send only this many body bytes, then close (a body cut short); -1 = whole body.
  long long cut_body_after = -1;
  bool chunked = false;  // Transfer-Encoding: chunked instead of Content-Length
  // Sent instead of "HTTP/1.1 {status} {reason}" when set (a Shoutcast "ICY 200 OK").
  std::string status_line;
  bool no_head = false;  // the body alone, with no head at all (an HTTP/0.9 answer)
  // Streamed body: called repeatedly to get the next piece until it answers false.
  std::function<bool(std::string& next_piece)> stream;

  static HttpResponse text(std::string body, std::string content_type = "text/plain");
  static HttpResponse json(std::string body);
  static HttpResponse redirect(std::string location, int status = 302);
};

using Handler = std::function<HttpResponse(const HttpRequest&)>;

// A body sent in two parts, for tests of what happens while it is still on its way: the first
// part at once, the rest only once release() is called (or after a minute, so a failing test
// still ends). Shared with the responses that send it, so it outlives their requests.
class HeldBody {
 public:
  void release();
  bool released() const;
  // A chunked response sending head, then rest once released.
  static HttpResponse response(std::shared_ptr<HeldBody> held, std::string content_type, std::string head,
                               std::string rest);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
};

// A port on 127.0.0.1 where nothing listens (bound once by the system, then released), for
// tests of refused connections.
std::uint16_t closed_port();

class HttpServer {
 public:
  HttpServer();  // listens on 127.0.0.1, port chosen by the system, serving on its own thread
  // Listens on another loopback address (127.x.y.z only), for tests that need a second host.
  explicit HttpServer(std::string loopback_ip);
  ~HttpServer();  // stops accepting and joins (in-flight stalls are cut short)
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  std::uint16_t port() const;
  // "http://{its address}:{port}" followed by path.
  std::string url(std::string_view path = "") const;

  void route(std::string path, Handler h);
  // Fixed answer for a route.
  void route(std::string path, HttpResponse fixed);

  std::vector<HttpRequest> requests() const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace testsupport
