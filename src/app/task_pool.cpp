#include "app/task_pool.h"

#include <chrono>
#include <thread>

namespace app {

namespace {
constexpr auto kIdleExit = std::chrono::seconds(30);
}

TaskPool::~TaskPool() {
  std::unique_lock lk(mu_);
  stopping_ = true;
  cv_.notify_all();
  done_cv_.wait(lk, [&] { return threads_ == 0; });
}

void TaskPool::spawn(std::function<void()> f) {
  std::lock_guard lk(mu_);
  queue_.push_back(std::move(f));
  if (queue_.size() <= idle_) {
    cv_.notify_one();
    return;
  }
  // Every worker is busy (or already claimed): never make the task wait for one.
  ++threads_;
  std::thread([this] { worker(); }).detach();
}

std::size_t TaskPool::threads() const {
  std::lock_guard lk(mu_);
  return threads_;
}

void TaskPool::worker() {
  std::unique_lock lk(mu_);
  while (true) {
    if (!queue_.empty()) {
      auto f = std::move(queue_.front());
      queue_.pop_front();
      lk.unlock();
      try {
        f();
      } catch (...) {
        // Tasks answer their own failures; nothing may take the worker down.
      }
      f = nullptr;
      lk.lock();
      continue;
    }
    if (stopping_) break;
    ++idle_;
    bool woke = cv_.wait_for(lk, kIdleExit, [&] { return !queue_.empty() || stopping_; });
    --idle_;
    if (!woke) break;  // idle for long: let the thread go
  }
  --threads_;
  if (threads_ == 0) done_cv_.notify_all();
}

}  // namespace app
