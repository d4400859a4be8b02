// Stream sessions: what the proxy keeps for one stream a native player plays, so that requests of
// that stream are made as libmpv made them itself before its streams went through the proxy.
//
// A player opens a session for each load and sends its token with every request of that stream
// (the header kStreamHeader; libavformat sends the player's header fields with the nested
// requests of a list too). A request whose token is known has:
//   - its upstream's certificate left unchecked, as libmpv's own https did not check it;
//   - the session's cookie jar: what a provider sets on a list or a redirect goes with its later
//     requests of the same stream, never with another provider's or another stream's.
// A request with no token or one not known (the page's own players) keeps the proxy's checks
// and carries no cookie.
//
// The token is 128 random bits from the system, written in hex; it is never logged. The registry
// is process-wide and holds at most kMaxStreamSessions sessions: opening one more drops the
// oldest (its stream's requests are then made as the page's are).
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "net/cookie_jar.h"
#include "proxy/stream_lists.h"

namespace proxy {

inline constexpr std::string_view kStreamHeader = "X-Morvellance-Stream";
inline constexpr std::size_t kMaxStreamSessions = 256;

struct StreamState {
  net::CookieJar cookies;
  // Set by the proxy once the stream's DASH manifest says it is live (dash_answer.h): the page is
  // told of a live stream whatever the player makes of the lists it is given.
  mutable std::atomic<bool> live{false};
  // What the player's HLS reader holds for the stream's lists (stream_lists.h).
  mutable StreamLists lists;
};

// A registered session, dropped from the registry with its handle.
class StreamSession {
 public:
  StreamSession() = default;  // no session
  // Errors: "stream session failed: no random source", "stream session failed: out of memory".
  static core::Result<StreamSession> open();
  ~StreamSession();
  StreamSession(StreamSession&& o) noexcept;
  StreamSession& operator=(StreamSession&& o) noexcept;
  StreamSession(const StreamSession&) = delete;
  StreamSession& operator=(const StreamSession&) = delete;

  bool active() const { return !token_.empty(); }
  const std::string& token() const { return token_; }
  // The header line a player sends: "{kStreamHeader}: {token}".
  std::string header_field() const;
  // Whether the proxy has found this stream live (StreamState::live).
  bool live() const;

 private:
  void close();
  std::string token_;
};

// The session a request's token names, or null when none is registered under it.
std::shared_ptr<const StreamState> find_stream_session(std::string_view token);

// Sessions registered right now.
std::size_t stream_session_count();

// Told of every session that ends from its making until its end (what the proxy holds for a
// stream goes with it). on_end runs on the thread that ended the session (or opened one more past
// the bound), outside the registry's lock, and must not open or end sessions; the watch's end
// waits for a call under way.
class SessionEndWatch {
 public:
  explicit SessionEndWatch(std::function<void(std::string_view token)> on_end);
  ~SessionEndWatch();
  SessionEndWatch(const SessionEndWatch&) = delete;
  SessionEndWatch& operator=(const SessionEndWatch&) = delete;

 private:
  std::function<void(std::string_view)> on_end_;
};

}  // namespace proxy
