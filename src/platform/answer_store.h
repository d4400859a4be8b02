// Large answers held for the page between the reply that announces them and the page's last
// slice request.
//
// The page collects every answer it is told of, one slice at a time, and several at once when it
// asked for several. So no held answer is ever pushed out to make room for a new one: an answer
// stays until the page has taken its last slice, the document it was meant for is gone (clear),
// or the page has not asked for it for abandoned_after (a page that lost it: a reply that arrived
// for a document already replaced). What is held together is bounded by count and by bytes; a new
// answer waits for room (up to wait_for_room) and is then refused with kNoRoomText. An answer
// larger than max_bytes on its own is held once nothing else is. What is built for the page before
// it is held, and what waits here for room, is bounded apart (build_room.h).
//
// Threading: every member may be called from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "platform/answer_slices.h"

namespace platform {

inline constexpr std::string_view kNoRoomText = "too many large answers are waiting for the page";

struct AnswerLimits {
  std::size_t max_answers = 16;
  std::size_t max_bytes = std::size_t{256} << 20;
  std::chrono::milliseconds wait_for_room{30000};
  std::chrono::milliseconds abandoned_after{60000};
};

class AnswerStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit AnswerStore(AnswerLimits limits = {}, Clock clock = &std::chrono::steady_clock::now);

  // Holds the answer when there is room now; its id, or nullopt.
  std::optional<std::uint64_t> try_hold(std::shared_ptr<const std::string> answer, std::size_t slice_bytes);
  // Holds the answer, waiting up to wait_for_room for room; kNoRoomText when none came (or the
  // store was closed meanwhile).
  core::Result<std::uint64_t> hold(std::shared_ptr<const std::string> answer, std::size_t slice_bytes);

  // The next slice's reply text of answer id (see AnswerSlices); nullopt when the answer is not
  // held (taken whole, abandoned or cleared). The last slice lets the answer go.
  std::optional<std::string> next_slice(std::uint64_t id);

  // Lets every held answer go (a new document).
  void clear();
  // Lets every held answer go and refuses every later one at once (the bridge is going).
  void close();

  std::size_t held() const;
  std::size_t held_bytes() const;

 private:
  struct Entry {
    std::uint64_t id;
    std::size_t bytes;
    std::chrono::steady_clock::time_point touched;
    AnswerSlices slices;
  };
  bool room_for(std::size_t bytes);  // lets abandoned answers go first; mu_ held
  std::uint64_t insert(std::shared_ptr<const std::string> answer, std::size_t slice_bytes);  // mu_ held

  const AnswerLimits limits_;
  const Clock clock_;
  mutable std::mutex mu_;
  std::condition_variable room_;
  std::list<Entry> entries_;
  std::size_t bytes_ = 0;
  std::uint64_t next_id_ = 1;
  bool closed_ = false;
};

}  // namespace platform
