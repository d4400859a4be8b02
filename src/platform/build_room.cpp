#include "platform/build_room.h"

#include <utility>

namespace platform {

void BuildRoom::Place::leave() {
  if (!left_.exchange(true)) room_->leave();
}

void BuildRoom::enter(Start start) {
  {
    std::lock_guard lk(mu_);
    if (closed_) return;
    if (building_ >= max_) {
      waiting_.push_back(std::move(start));
      return;
    }
    ++building_;
  }
  start(std::make_shared<Place>(shared_from_this()));
}

void BuildRoom::leave() {
  Start next;
  {
    std::lock_guard lk(mu_);
    if (waiting_.empty()) {
      --building_;
      return;
    }
    // The room passes straight to the oldest waiting build.
    next = std::move(waiting_.front());
    waiting_.pop_front();
  }
  next(std::make_shared<Place>(shared_from_this()));
}

void BuildRoom::close() {
  std::deque<Start> dropped;
  {
    std::lock_guard lk(mu_);
    closed_ = true;
    dropped.swap(waiting_);
  }
}

std::size_t BuildRoom::building() const {
  std::lock_guard lk(mu_);
  return building_;
}

std::size_t BuildRoom::waiting() const {
  std::lock_guard lk(mu_);
  return waiting_.size();
}

}  // namespace platform
