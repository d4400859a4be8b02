/*
 * Keeps one registry for the whole process that maps random hex tokens to shared StreamState, and
 * tells registered watches when a session ends. open() draws the token and makes the state. Under
 * the registry lock it evicts the oldest entries until there is room, then appends the new one. It
 * tells watches about the evicted tokens only after the lock is released. A StreamSession handle
 * owns its token: close() runs from the destructor and from move assignment, removes the entry and
 * tells watches the token. Lookups hand out shared_ptr copies, so a state lives on after its
 * removal while any request still holds it.
 */
#include "proxy/stream_sessions.h"

#include <sys/random.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace proxy {
namespace {

struct Entry {
  std::string token;
  std::shared_ptr<const StreamState> state;
};

// Oldest first; the map finds an entry by its token.
struct Registry {
  std::mutex mu;
  std::list<Entry> order;
  // The keys view the token strings held in the list entries. List nodes never move, so each key
  // stays valid until its entry is erased. A key must be erased before its token is moved out or
  // destroyed.
  std::unordered_map<std::string_view, std::list<Entry>::iterator> by_token;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The watches of session ends; the lock is held while they are told, so a watch that ends waits
// for its call.
struct Watches {
  std::mutex mu;
  // Each pointer is to a watch's own on_end_ member, so a watch must take itself out of the list
  // before it is destroyed.
  std::list<const std::function<void(std::string_view)>*> all;
};

// Never destroyed: a proxy's last connection thread may let its watch go after the program's
// statics are gone.
Watches& watches() {
  static Watches* w = new Watches;
  return *w;
}

void tell_ended(std::string_view token) {
  Watches& w = watches();
  std::lock_guard lock(w.mu);
  for (const auto* on_end : w.all) (*on_end)(token);
}

bool random_token(std::string& out) {
  unsigned char bytes[16];
  std::size_t got = 0;
  // getrandom may return fewer bytes than asked for, so the loop keeps filling from where it
  // stopped and retries when a signal interrupts the call.
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    got += std::size_t(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.clear();
  // Each byte becomes two lowercase hex digits, high nibble first (0xA7 gives "a7"), so the token
  // is 32 characters.
  for (unsigned char b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return true;
}

}  // namespace

core::Result<StreamSession> StreamSession::open() {
  StreamSession s;
  std::string token;
  if (!random_token(token)) return core::err("stream session failed: no random source");
  auto state = std::make_shared<StreamState>();
  if (!state->cookies.usable()) return core::err("stream session failed: out of memory");
  Registry& r = registry();
  std::vector<std::string> dropped;
  {
    std::lock_guard lock(r.mu);
    // 128 random bits do not repeat; a token already there would be a broken random source.
    if (r.by_token.contains(token)) return core::err("stream session failed: no random source");
    // Evicts until there is room: with 256 sessions registered, one entry goes and the count stays
    // at 256. The map key is erased while the token it views is still in place, and only then is
    // the token moved out for the watches.
    while (r.order.size() >= kMaxStreamSessions) {
      r.by_token.erase(r.order.front().token);
      dropped.push_back(std::move(r.order.front().token));
      r.order.pop_front();
    }
    r.order.push_back({token, std::move(state)});
    auto it = std::prev(r.order.end());
    r.by_token.emplace(it->token, it);
  }
  // Watches are told outside the registry lock, so an on_end that looks up a session does not
  // block on the lock this thread holds.
  for (const auto& t : dropped) tell_ended(t);
  s.token_ = std::move(token);
  return s;
}

StreamSession::~StreamSession() { close(); }

// The source is left with an empty token, so its own close() does nothing.
StreamSession::StreamSession(StreamSession&& o) noexcept : token_(std::exchange(o.token_, {})) {}

StreamSession& StreamSession::operator=(StreamSession&& o) noexcept {
  if (this != &o) {
    close();
    token_ = std::exchange(o.token_, {});
  }
  return *this;
}

void StreamSession::close() {
  if (token_.empty()) return;
  Registry& r = registry();
  std::shared_ptr<const StreamState> dropped;  // its jar goes once the lock is given back
  {
    std::lock_guard lock(r.mu);
    // The entry may already be gone because a later open() evicted it; the token is still passed
    // to the watches below.
    if (auto found = r.by_token.find(token_); found != r.by_token.end()) {
      dropped = std::move(found->second->state);
      auto entry = found->second;
      r.by_token.erase(found);
      r.order.erase(entry);
    }
  }
  tell_ended(token_);
  token_.clear();
}

std::string StreamSession::header_field() const { return std::string(kStreamHeader) + ": " + token_; }

bool StreamSession::live() const {
  if (token_.empty()) return false;
  const auto state = find_stream_session(token_);
  // False once the session has been evicted, even if its stream had been found live.
  return state && state->live.load(std::memory_order_relaxed);
}

std::shared_ptr<const StreamState> find_stream_session(std::string_view token) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  auto found = r.by_token.find(token);
  return found == r.by_token.end() ? nullptr : found->second->state;
}

SessionEndWatch::SessionEndWatch(std::function<void(std::string_view)> on_end) : on_end_(std::move(on_end)) {
  Watches& w = watches();
  std::lock_guard lock(w.mu);
  w.all.push_back(&on_end_);
}

SessionEndWatch::~SessionEndWatch() {
  Watches& w = watches();
  std::lock_guard lock(w.mu);
  w.all.remove(&on_end_);
}

std::size_t stream_session_count() {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  return r.order.size();
}

}  // namespace proxy
