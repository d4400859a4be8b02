/*
 * Keeps sliced answers by id until the page has read their last slice, within limits on their
 * count and total bytes. Every member locks mu_. room_for drops entries lazily once they have gone
 * untouched for abandoned_after, measured with the injected clock. hold waits on room_ for up to
 * wait_for_room and is woken when next_slice finishes an answer or when clear or close empties the
 * store. After close, every hold fails.
 */
#include "platform/answer_store.h"

#include <algorithm>

namespace platform {

AnswerStore::AnswerStore(AnswerLimits limits, Clock clock) : limits_(limits), clock_(std::move(clock)) {}

bool AnswerStore::room_for(std::size_t bytes) {
  const auto now = clock_();
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->touched >= limits_.abandoned_after) {
      bytes_ -= it->bytes;
      it = entries_.erase(it);
    } else {
      ++it;
    }
  }
  // An empty store admits any answer, even one above max_bytes, so an oversized answer can still
  // travel alone.
  if (entries_.empty()) return true;
  // The check is written as a subtraction so that held bytes plus new bytes cannot overflow. For
  // example, with a max of 100, 70 held and 40 new, the test 70 <= 60 fails.
  return entries_.size() < limits_.max_answers && bytes <= limits_.max_bytes && bytes_ <= limits_.max_bytes - bytes;
}

std::uint64_t AnswerStore::insert(std::shared_ptr<const std::string> answer, std::size_t slice_bytes) {
  const std::size_t bytes = answer->size();
  const std::uint64_t id = next_id_++;
  entries_.push_back(Entry{id, bytes, clock_(), AnswerSlices(std::move(answer), slice_bytes)});
  bytes_ += bytes;
  return id;
}

std::optional<std::uint64_t> AnswerStore::try_hold(std::shared_ptr<const std::string> answer, std::size_t slice_bytes) {
  std::lock_guard lk(mu_);
  if (closed_ || !room_for(answer->size())) return std::nullopt;
  return insert(std::move(answer), slice_bytes);
}

core::Result<std::uint64_t> AnswerStore::hold(std::shared_ptr<const std::string> answer, std::size_t slice_bytes) {
  std::unique_lock lk(mu_);
  const auto deadline = std::chrono::steady_clock::now() + limits_.wait_for_room;
  while (!closed_ && !room_for(answer->size())) {
    // Woken when an answer goes; an abandoned one makes room only with time, so look again
    // when the oldest could have been abandoned.
    auto until = deadline;
    for (const auto& e : entries_) {
      // Turns the injected clock's abandonment moment into a steady_clock time. An entry already
      // past that moment gives a time in the past, so the wait returns at once and room_for drops
      // the entry.
      const auto abandoned = std::chrono::steady_clock::now() + (e.touched + limits_.abandoned_after - clock_());
      until = std::min(until, abandoned);
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    room_.wait_until(lk, until);
  }
  if (closed_ || !room_for(answer->size())) return core::err(std::string(kNoRoomText));
  return insert(std::move(answer), slice_bytes);
}

std::optional<std::string> AnswerStore::next_slice(std::uint64_t id) {
  std::lock_guard lk(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.id == id; });
  if (it == entries_.end()) return std::nullopt;
  std::string slice = it->slices.next();
  // Refreshed on each slice, so only the time since the last read counts toward abandonment.
  it->touched = clock_();
  if (it->slices.done()) {
    bytes_ -= it->bytes;
    entries_.erase(it);
    room_.notify_all();
  }
  return slice;
}

// Unlike close, this leaves the store open for later holds.
void AnswerStore::clear() {
  std::lock_guard lk(mu_);
  entries_.clear();
  bytes_ = 0;
  room_.notify_all();
}

void AnswerStore::close() {
  std::lock_guard lk(mu_);
  closed_ = true;
  entries_.clear();
  bytes_ = 0;
  room_.notify_all();
}

std::size_t AnswerStore::held() const {
  std::lock_guard lk(mu_);
  return entries_.size();
}

std::size_t AnswerStore::held_bytes() const {
  std::lock_guard lk(mu_);
  return bytes_;
}

}  // namespace platform
