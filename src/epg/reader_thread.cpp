/*
 * Moves text from the producer to a reader thread in strings of kPiece bytes: text() fills
 * filling_, hand_over() queues each full piece and waits while kQueued are already queued, and
 * run() takes the pieces in order, feeds the reader and returns emptied strings to spare_ for
 * reuse. end() queues the last partial piece, sets ended_ and joins, so run() reads every queued
 * piece before it finishes the reader. abandoned_ is set by the destructor when end() was never
 * called, and by run() after an exception, so neither side waits on the other again.
 */
#include "epg/reader_thread.h"

#include <algorithm>
#include <utility>

namespace epg {

ReaderThread::ReaderThread(XmltvReader& reader) : reader_(reader) {
  filling_.reserve(kPiece);
  thread_ = std::thread([this] { run(); });
}

ReaderThread::~ReaderThread() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    abandoned_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void ReaderThread::text(std::string_view t) {
  while (!t.empty()) {
    const std::size_t n = std::min(t.size(), kPiece - filling_.size());
    filling_.append(t.data(), n);
    t.remove_prefix(n);
    if (filling_.size() == kPiece) hand_over();
  }
}

void ReaderThread::hand_over() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return queued_.size() < kQueued || abandoned_; });
  if (abandoned_) {  // the reader has gone: nothing will read it
    filling_.clear();
    return;
  }
  queued_.push_back(std::move(filling_));
  if (!spare_.empty()) {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  } else {
    filling_ = std::string();
    filling_.reserve(kPiece);
  }
  lock.unlock();
  cv_.notify_all();
}

void ReaderThread::end() {
  if (!thread_.joinable()) return;
  if (!filling_.empty()) hand_over();
  {
    std::lock_guard lock(mu_);
    ended_ = true;
  }
  cv_.notify_all();
  thread_.join();
  if (failure_) std::rethrow_exception(failure_);
}

void ReaderThread::run() {
  std::string piece;
  bool holding = false;
  try {
    while (true) {
      {
        std::unique_lock lock(mu_);
        // The previous piece goes back to spare_ only under the lock, after reader_.feed has
        // finished with it.
        if (holding) {
          piece.clear();
          spare_.push_back(std::move(piece));
          holding = false;
        }
        cv_.wait(lock, [&] { return !queued_.empty() || ended_ || abandoned_; });
        if (abandoned_) return;
        if (queued_.empty()) break;  // ended, and every piece read
        piece = std::move(queued_.front());
        queued_.pop_front();
        holding = true;
      }
      cv_.notify_all();
      reader_.feed(piece);
    }
    reader_.finish();
  } catch (...) {
    failure_ = std::current_exception();
    // The producer must not wait for room that will never be made.
    {
      std::lock_guard lock(mu_);
      abandoned_ = true;
    }
    cv_.notify_all();
  }
}

}  // namespace epg
