// The worker pool that runs command tasks.
//
// Commands block (network calls of up to ten minutes, an unbounded guide download), so the pool
// never makes a task wait for a busy worker: when no worker is idle it starts another thread, and
// a worker idle for a while ends. A quick command therefore answers while any number of downloads
// run. The destructor waits for the running tasks to end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace app {

class TaskPool {
 public:
  TaskPool() = default;
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs f on a worker; never blocks for long. An exception escaping f is swallowed (callers
  // that must answer wrap their own work; see dispatcher.cpp).
  void spawn(std::function<void()> f);

  std::size_t threads() const;

 private:
  void worker();

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::condition_variable done_cv_;
  std::deque<std::function<void()>> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace app
