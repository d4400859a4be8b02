#include "proxy/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/duration_text.h"
#include "core/utf8.h"
#include "net/url.h"
#include "proxy/body_pump.h"
#include "proxy/budget.h"
#include "proxy/protocol.h"
#include "proxy/rewrite.h"
#include "proxy/send.h"

namespace proxy {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kMaxHead = 8192;
// A streamed body gathers at most this much for the page while a send is under way.
constexpr std::size_t kRelayGather = std::size_t(512) << 10;

enum class HeadRead { Complete, Incomplete, Nothing };

// Reads until the blank line that ends the head, at most kMaxHead bytes and no longer than the
// deadline. head is cut right after the blank line when it is complete.
HeadRead read_head(int fd, std::chrono::milliseconds limit, std::string& head) {
  const auto deadline = Clock::now() + limit;
  std::array<char, kMaxHead> buf;
  while (head.size() < kMaxHead) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return HeadRead::Nothing;
    }
    if (r == 0) break;
    ssize_t n = ::recv(fd, buf.data(), kMaxHead - head.size(), 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return HeadRead::Nothing;
    }
    if (n == 0) break;
    const std::size_t scan_from = head.size() >= 2 ? head.size() - 2 : 0;
    head.append(buf.data(), static_cast<std::size_t>(n));
    std::size_t crlf = head.find("\n\r\n", scan_from);
    std::size_t lf = head.find("\n\n", scan_from);
    std::size_t end = std::min(crlf == std::string::npos ? std::string::npos : crlf + 3,
                               lf == std::string::npos ? std::string::npos : lf + 2);
    if (end != std::string::npos) {
      head.resize(end);
      return HeadRead::Complete;
    }
  }
  return head.empty() ? HeadRead::Nothing : HeadRead::Incomplete;
}

std::optional<std::uint64_t> parse_length(const std::string* value) {
  if (!value) return std::nullopt;
  std::string_view v = core::trim_unicode(*value);
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc() || end != v.data() + v.size() || v.empty()) return std::nullopt;
  return n;
}

// How often a held answer looks whether the page is still there (a system call: not at every
// piece of a fast stream).
constexpr auto kPageLook = std::chrono::milliseconds(50);

// Carries one upstream answer to the page: held and rewritten for a playlist, streamed otherwise.
class Relay {
 public:
  Relay(int fd, const Request& req, Server::Shared& shared)
      : fd_(fd),
        req_(req),
        shared_(shared),
        claim_(shared.held),
        deadline_(Clock::now() + shared.settings.playlist_deadline) {}

  // Asked by the upstream client all through the transfer, also while nothing arrives. A held
  // answer has sent the page nothing yet, so only looking tells whether the page has gone; a
  // streamed one finds out when a write fails, but may wait long for the upstream's next bytes.
  bool keep_going() {
    if (shared_.stopping.load(std::memory_order_relaxed)) return false;
    const auto now = Clock::now();
    if (held() && now >= deadline_) {
      late_ = true;
      return false;
    }
    if (now >= next_look_) {
      next_look_ = now + kPageLook;
      if (page_gone(fd_)) {
        gone_ = true;
        return false;
      }
    }
    return true;
  }

  bool on_head(const net::ResponseHead& head) {
    head_seen_ = true;
    status_ = head.status;
    final_url_ = head.final_url.empty() ? req_.target : head.final_url;
    content_type_ = answer_content_type(head.header("content-type"));
    if (is_playlist(content_type_, req_.target)) {
      mode_ = Mode::Playlist;
      return true;
    }
    std::optional<std::uint64_t> length;
    if (status_ == 204 || status_ == 304) {
      mode_ = Mode::NoBody;
      length = 0;
    } else if (!head.header("transfer-encoding") &&
               (length = parse_length(head.header("content-length")))) {
      mode_ = Mode::Length;
      remaining_ = *length;
    } else {
      mode_ = Mode::Chunked;
    }
    if (!write(success_head(status_, content_type_, length))) return false;
    if (mode_ != Mode::NoBody)
      pump_.emplace(fd_, mode_ == Mode::Chunked ? BodyPump::Framing::Chunked : BodyPump::Framing::Plain,
                    kRelayGather);
    return true;
  }

  bool on_data(std::string_view data) {
    if (shared_.stopping.load(std::memory_order_relaxed)) return false;
    switch (mode_) {
      case Mode::Playlist: {
        const std::size_t bound = shared_.settings.max_playlist_bytes;
        if (body_.size() + data.size() > bound) {
          too_big_ = true;
          return false;
        }
        if (!make_room(body_, body_room_, data.size(), bound, claim_)) {
          busy_ = true;
          return false;
        }
        body_.append(data);
        return true;
      }
      case Mode::Length: {
        // Never more than the length already announced to the page.
        const bool over = data.size() > remaining_;
        if (over) data = data.substr(0, static_cast<std::size_t>(remaining_));
        remaining_ -= data.size();
        return pump_->put(data) && !over;
      }
      case Mode::Chunked:
        return pump_->put(data);
      case Mode::NoBody:
        return true;
    }
    return false;
  }

  void finish(const net::HttpResult<net::ResponseHead>& result) {
    if (pump_) {
      // Without the last chunk the page sees a cut transfer, not a short body.
      pump_->finish(result.ok());
      return;
    }
    if (gone_) return;
    if (late_) {
      write(bad_gateway_answer("upstream too slow: no whole answer within " +
                               core::duration_text(shared_.settings.playlist_deadline)));
      return;
    }
    if (!head_seen_) {
      write(bad_gateway_answer(result.ok() ? "no answer" : result.error().message));
      return;
    }
    if (mode_ != Mode::Playlist) return;
    if (busy_) {
      write(busy_answer());
      return;
    }
    if (too_big_) {
      write(bad_gateway_answer("playlist larger than " +
                               std::to_string(shared_.settings.max_playlist_bytes) + " bytes"));
      return;
    }
    if (!result.ok()) release(body_, body_room_, claim_);
    if (!core::is_valid_utf8(body_)) {
      write({success_head(status_, content_type_, body_.size()), body_});
      return;
    }
    const RewriteLimits limits{shared_.settings.max_rewritten_bytes,
                               shared_.settings.max_address_bytes};
    // The rewritten text is taken from the budget before it is built, while the body is still held.
    bool admitted = true;
    auto rewritten = rewrite_playlist(body_, final_url_, shared_.port, limits, [&](std::size_t n) {
      return admitted = claim_.take(n);
    });
    release(body_, body_room_, claim_);
    if (!admitted) {
      write(busy_answer());
      return;
    }
    if (!rewritten) {
      write(bad_gateway_answer(rewritten.error()));
      return;
    }
    write({success_head(status_, content_type_, rewritten->size()), *rewritten});
  }

 private:
  enum class Mode { Playlist, Length, Chunked, NoBody };

  // Nothing has gone to the page yet, and nothing will before the upstream answer is whole.
  bool held() const { return !head_seen_ || mode_ == Mode::Playlist; }

  bool write(std::initializer_list<std::string_view> pieces) {
    if (!write_failed_ && !send_all(fd_, pieces)) write_failed_ = true;
    return !write_failed_;
  }
  bool write(std::string_view piece) { return write({piece}); }

  const int fd_;
  const Request& req_;
  Server::Shared& shared_;
  Claim claim_;  // the body and the rewritten text, taken from the proxy's budget
  const Clock::time_point deadline_;
  Clock::time_point next_look_{};
  bool head_seen_ = false;
  bool write_failed_ = false;
  bool too_big_ = false;
  bool busy_ = false;  // the budget had no room for more of the body
  bool late_ = false;  // the deadline passed while the answer was held
  bool gone_ = false;  // the page closed its side
  long status_ = 0;
  std::string final_url_;
  std::string content_type_;
  Mode mode_ = Mode::NoBody;
  std::uint64_t remaining_ = 0;
  std::string body_;
  std::size_t body_room_ = 0;  // what claim_ holds for body_
  std::optional<BodyPump> pump_;  // a streamed body, from its head on
};

void fetch(int fd, const Request& req, Server::Shared& shared) {
  if (has_invalid_header_value(req.forward)) {
    send_all(fd, {bad_gateway_answer("invalid header value")});
    return;
  }
  net::Headers headers = req.forward;
  const bool has_accept = std::any_of(headers.begin(), headers.end(),
                                      [](const auto& h) { return h.first == "accept"; });
  if (!has_accept) headers.insert(headers.begin(), {"accept", "*/*"});
  headers.emplace_back(kViaName, kViaMark);

  // Parsed as a browser would (blanks and other characters encoded, host lower-cased), since the
  // page decodes what it encoded. Against an opaque base only absolute addresses parse; what does
  // not parse goes as it is and the client refuses it.
  const std::string address = net::resolve_url("about:blank", req.target).value_or(req.target);

  Relay relay(fd, req, shared);
  auto result = shared.client.get_stream(
      address, headers, [&](const net::ResponseHead& h) { return relay.on_head(h); },
      [&](std::string_view d) { return relay.on_data(d); }, [&] { return relay.keep_going(); });
  relay.finish(result);
}

}  // namespace

void handle_connection(int fd, Server::Shared& shared) {
  const auto ms = shared.settings.write_timeout.count();
  timeval tv{static_cast<time_t>(ms / 1000), static_cast<suseconds_t>((ms % 1000) * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  // The head goes out on its own before the body: no waiting for an acknowledgement.
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string head;
  switch (read_head(fd, shared.settings.head_deadline, head)) {
    case HeadRead::Nothing:
      return;
    case HeadRead::Incomplete:
      // Too long or cut short: what is missing might be the Host or Origin line.
      send_all(fd, {bad_request_answer()});
      return;
    case HeadRead::Complete:
      break;
  }
  const Request req = parse_request(head);
  if (!is_authorised(req, shared.port, shared.settings.allowed_origins)) {
    send_all(fd, {forbidden_answer()});
    return;
  }
  switch (req.kind) {
    case RequestKind::Preflight:
      send_all(fd, {preflight_answer()});
      return;
    case RequestKind::Bad:
      send_all(fd, {bad_request_answer()});
      return;
    case RequestKind::Fetch:
      fetch(fd, req, shared);
      return;
  }
}

}  // namespace proxy
