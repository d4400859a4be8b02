// The one HTTP client every network part uses (libcurl underneath).
//
// Each call site builds a Client with its own Options (time-outs, user agent, body cap) and uses it
// for that command's requests; a Client may be used from several threads at once (each request
// gets its own easy handle).
//
// Only http and https are spoken, also after redirects: any other scheme fails before anything is
// sent (Stage::Build) or at the redirect (Stage::Redirect). A Shoutcast server's "ICY 200 OK" is
// read as the status line "HTTP/1.0 200 OK" (its header lines are HTTP's); an answer without a
// head (HTTP/0.9) is refused. Failures are classified by how far the request got, so each caller
// can give its own texts:
//   Build    - the address or the request could not be built (bad URL, unsupported scheme)
//   Send     - no answer head yet: name resolution, connection, TLS, a time-out before the head
//   Redirect - a redirect that could not be followed (too many, bad target or scheme)
//   Read     - the head arrived but the body could not be read to its end (cut short, time-out,
//              over the size cap, aborted by the caller)
// The message of a failure never contains the request's address (it may carry credentials or keys).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sockaddr;

namespace net {

enum class Stage { Build, Send, Redirect, Read };

struct HttpError {
  Stage stage;
  std::string message;  // libcurl's description or our own; never the URL
};

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Options {
  std::chrono::milliseconds timeout{0};          // whole request; 0 = none
  std::chrono::milliseconds connect_timeout{0};  // 0 = none (libcurl's default)
  std::optional<std::string> user_agent;         // no User-Agent header when absent
  // Abort when fewer than low_speed_bytes per second arrive for low_speed_time (0 = off).
  long low_speed_bytes = 0;
  std::chrono::seconds low_speed_time{0};
  long max_redirects = 10;  // 0 = do not follow
  std::size_t max_body = std::size_t(512) << 20;  // for bodies held in memory (get)
  // Send "Accept-Encoding" for gzip/deflate/br and decode the body (false: raw bytes as sent).
  bool decode_content = false;
  bool verify_tls = true;  // check the server's certificate and name
  // Asked before every connection is opened, at the first hop and after each redirect, with the
  // address about to be connected to; false refuses it (the request then fails at that hop with
  // "connection to this address refused"). Unset: every address may be reached.
  std::function<bool(const sockaddr& address)> allow_address;
  // Asked with every address the request goes to: the first before anything is sent, and each
  // redirect's target (as libcurl resolves it) before it is connected to; asked again with the
  // address of each request just before it is sent, whether on a new or a reused connection.
  // false refuses it: the request fails with "address refused" (Stage::Build for the first,
  // Stage::Redirect after a redirect). Unset: every http or https address may be asked.
  std::function<bool(std::string_view url)> allow_url;
  // Names resolved as given instead of asking DNS, in libcurl's CURLOPT_RESOLVE form
  // ("host:port:address"); for tests, which may reach loopback alone.
  std::vector<std::string> resolve;
};

class CookieJar;

// What one request may change of its client's options.
struct RequestOptions {
  std::optional<bool> verify_tls;       // unset: the client's own
  const CookieJar* cookies = nullptr;  // the jar the request takes cookies from and puts them in
  // Asked, beside the client's allow_address, before every connection this request opens (at
  // the first hop, after each redirect, for each address a name resolves to) and again with the
  // address of a reused connection before each request is sent on it. redirected_by is the
  // numeric address (as CURLINFO_PRIMARY_IP gives it) of the server whose redirect led to this
  // hop, "" at the first. false refuses it as the client's allow_address does ("connection to
  // this address refused"). A request has a transfer handle of its own, so no connection made
  // for another request is ever reused for it.
  std::function<bool(const sockaddr& address, std::string_view redirected_by)> allow_address;
};

struct ResponseHead {
  long status = 0;
  std::string reason;       // the status line's reason phrase as sent ("" for HTTP/2)
  Headers headers;          // names lower-cased, in order received (last response after redirects)
  std::string final_url;    // after redirects
  std::string primary_ip;   // the numeric address the final response came from ("" if unknown)

  // First header with that lower-case name, or nullptr.
  const std::string* header(std::string_view lower_name) const;
  // The body's length as Content-Length announces it (digits only, no Transfer-Encoding), or
  // nothing.
  std::optional<std::size_t> announced_length() const;
};

struct Response : ResponseHead {
  std::string body;
};

template <class T>
class HttpResult {
 public:
  HttpResult(T v) : v_(std::move(v)) {}
  HttpResult(HttpError e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T* operator->() { return &value(); }
  const HttpError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, HttpError> v_;
};

class Client {
 public:
  explicit Client(Options options = {});

  // GET, body read whole (up to options.max_body; more fails as a Read failure).
  HttpResult<Response> get(const std::string& url, const Headers& headers = {}) const;

  // GET, body handed over in chunks as it arrives. on_head runs once when the final head is in
  // (after redirects) and may answer false to stop; on_data answers false to abort (a Read
  // failure with message "aborted by callback"). Returns the head once the body has ended, or
  // as soon as on_head has answered false (no body is handed over then). on_head runs when the
  // first body bytes arrive, or at the end for an empty body. keep_going, when given, is asked
  // all through the transfer, also while nothing arrives (about once a second then), from the
  // connection on; false stops the transfer as a failure at the stage it reached, with message
  // "aborted by callback". request changes the client's options for this request alone.
  HttpResult<ResponseHead> get_stream(const std::string& url, const Headers& headers,
                                      const std::function<bool(const ResponseHead&)>& on_head,
                                      const std::function<bool(std::string_view)>& on_data,
                                      const std::function<bool()>& keep_going = {},
                                      const RequestOptions& request = {}) const;

  const Options& options() const { return options_; }

 private:
  Options options_;
};

// True for an absolute http:// or https:// address (scheme compared without case).
bool is_http_url(std::string_view url);

}  // namespace net
