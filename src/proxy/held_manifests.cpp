/*
 * Keeps per-stream texts in one list, searched by stream token and by a key whose "m " or "i
 * first-last " prefix keeps a manifest and an index of the same address apart. find and keep both
 * sweep expired and session-less entries under the one mutex. keep charges each text to the byte
 * budget, and the HeldText returns those bytes when its last shared holder lets go. A separate
 * list of per-token turns spaces a live stream's error answers kRepeatGap apart.
 */
#include "proxy/held_manifests.h"

#include <algorithm>
#include <thread>

#include "proxy/stream_sessions.h"

namespace proxy {
namespace {

std::string manifest_key(std::string_view address) { return "m " + std::string(address); }

std::string index_key(std::string_view address, std::uint64_t first, std::uint64_t last) {
  return "i " + std::to_string(first) + "-" + std::to_string(last) + " " + std::string(address);
}

}  // namespace

std::chrono::milliseconds hold_for(std::optional<std::chrono::milliseconds> update_period) {
  // Without an update period the shortest hold applies; a period of 20 s is cut to kMaxLiveHold,
  // and 200 ms is raised to kMinHold.
  if (!update_period) return kMinHold;
  return std::clamp(*update_period, kMinHold, kMaxLiveHold);
}

std::shared_ptr<const HeldText> HeldManifests::manifest(std::string_view token, std::string_view address,
                                                        Clock::time_point now) {
  return find(token, manifest_key(address), now);
}

std::shared_ptr<const HeldText> HeldManifests::keep_manifest(std::string_view token, std::string_view address,
                                                             std::string_view final_address, std::string_view text,
                                                             std::optional<std::chrono::milliseconds> hold,
                                                             Clock::time_point now) {
  std::optional<Clock::time_point> until;
  // An empty hold leaves until empty, which sweep reads as held for the session's life.
  if (hold) until = now + *hold;
  return keep(token, manifest_key(address), final_address, text, until, now);
}

std::shared_ptr<const HeldText> HeldManifests::index(std::string_view token, std::string_view address,
                                                     std::uint64_t first, std::uint64_t last, Clock::time_point now) {
  return find(token, index_key(address, first, last), now);
}

void HeldManifests::keep_index(std::string_view token, std::string_view address, std::uint64_t first,
                               std::uint64_t last, std::string_view bytes, Clock::time_point now) {
  keep(token, index_key(address, first, last), {}, bytes, std::nullopt, now);
}

std::shared_ptr<const HeldText> HeldManifests::find(std::string_view token, const std::string& key,
                                                    Clock::time_point now) {
  std::lock_guard lock(mu_);
  sweep(now);
  for (const Entry& e : entries_)
    if (e.token == token && e.key == key) return e.text;
  return nullptr;
}

std::shared_ptr<const HeldText> HeldManifests::keep(std::string_view token, std::string key,
                                                    std::string_view final_address, std::string_view text,
                                                    std::optional<Clock::time_point> until, Clock::time_point now) {
  std::lock_guard lock(mu_);
  sweep(now);
  // The old entry for this token and key goes first, even when the new text is then refused, so an
  // older manifest never outlives a newer read.
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->token == token && it->key == key) {
      drop(it);
      break;
    }
  // An empty token belongs to no session, so nothing is held for it.
  if (token.empty()) return nullptr;
  // The size counts every string the entry keeps, so the bounds cover keys and addresses as well
  // as the text.
  const std::size_t size = text.size() + key.size() + final_address.size() + token.size();
  if (size > kMaxHeldEntryBytes) return nullptr;
  // Evicts from the front, the oldest entry, until both the count and the total fit; an empty list
  // always fits, since one entry's limit is below the total.
  while (!entries_.empty() && (entries_.size() >= kMaxHeldEntries || bytes_ + size > kMaxHeldTotalBytes))
    drop(entries_.begin());
  // A busy proxy gives its budget to the answers under way.
  if (!budget_.take(size)) return nullptr;
  std::shared_ptr<const HeldText> held;
  try {
    held = std::make_shared<const HeldText>(budget_, size, std::string(final_address), core::MappedText(text));
  } catch (...) {
    budget_.give_back(size);
    throw;
  }
  entries_.push_back({std::string(token), std::move(key), held, until, size});
  bytes_ += size;
  return held;
}

void HeldManifests::forget_ended() {
  std::lock_guard lock(mu_);
  if (!entries_.empty()) sweep(Clock::now());
}

void HeldManifests::forget(std::string_view token) {
  std::lock_guard lock(mu_);
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if (it->token == token) drop(it);
    it = next;
  }
}

HeldManifests::Clock::time_point HeldManifests::miss_turn(std::string_view token, Clock::time_point now) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(misses_.begin(), misses_.end(), [&](const Miss& m) { return m.token == token; });
  if (it == misses_.end()) {
    if (misses_.size() >= kMaxHeldEntries) misses_.pop_front();
    misses_.push_back({std::string(token), now + kRepeatGap});
    return now;
  }
  const Clock::time_point turn = std::max(now, it->next_turn);
  it->next_turn = turn + kRepeatGap;
  // Moving the token to the back keeps the list ordered by last miss, so pop_front forgets the
  // stream idle longest. Misses at 0, 10 and 20 ms get turns at 0, 250 and 500 ms.
  misses_.splice(misses_.end(), misses_, it);
  return turn;
}

std::size_t HeldManifests::count() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

std::size_t HeldManifests::bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

void HeldManifests::drop(std::list<Entry>::iterator it) {
  bytes_ -= it->size;
  entries_.erase(it);  // its bytes go back to the budget with the last holder
}

void HeldManifests::sweep(Clock::time_point now) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    const auto next = std::next(it);
    if ((it->until && now >= *it->until) || !find_stream_session(it->token)) drop(it);
    it = next;
  }
}

void pace_live_miss(const Request& req, long status, HeldManifests& held) {
  // Only error answers (status 400 and up) to a stream whose session is marked live wait, and the
  // sleep runs after miss_turn has released the lock.
  if (req.stream_token.empty() || status < 400) return;
  const auto session = find_stream_session(req.stream_token);
  if (!session || !session->live.load(std::memory_order_relaxed)) return;
  std::this_thread::sleep_until(held.miss_turn(req.stream_token, HeldManifests::Clock::now()));
}

}  // namespace proxy
