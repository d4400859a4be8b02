// A one-shot reply from a task that may never run: the receiver gets the value, or nothing when
// every copy of the sender was dropped first (a task queued on a main loop that is gone).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace player {

template <class T>
class OneShot {
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<T> value;
    bool closed = false;
  };

 public:
  // Copyable (std::function needs that); the channel closes when the last copy goes away.
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : guard_(new Guard{std::move(s)}, &close) {}
    void send(T v) const {
      std::lock_guard lock(guard_->state->mu);
      if (!guard_->state->value) guard_->state->value.emplace(std::move(v));
      guard_->state->cv.notify_all();
    }

   private:
    struct Guard {
      std::shared_ptr<State> state;
    };
    static void close(Guard* g) {
      {
        std::lock_guard lock(g->state->mu);
        g->state->closed = true;
      }
      g->state->cv.notify_all();
      delete g;
    }
    std::shared_ptr<Guard> guard_;
  };

  OneShot() : state_(std::make_shared<State>()) {}

  // Call once: the channel closes when the copies of this one sender are gone.
  Sender sender() const { return Sender(state_); }

  // Blocks until a value arrives or every sender is gone. Call once, after handing out the
  // sender(s) and dropping any local copy.
  std::optional<T> wait() {
    std::unique_lock lock(state_->mu);
    state_->cv.wait(lock, [&] { return state_->value.has_value() || state_->closed; });
    return std::move(state_->value);
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace player
