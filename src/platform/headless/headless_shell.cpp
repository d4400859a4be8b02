#include "platform/headless/headless_shell.h"

#include <future>

namespace platform {

HeadlessShell::HeadlessShell(EventSink sink) : sink_(std::move(sink)), thread_([this] { loop(); }) {}

HeadlessShell::~HeadlessShell() {
  {
    std::lock_guard lk(mu_);
    stopping_ = true;
    queue_.clear();
  }
  cv_.notify_all();
  thread_.join();
}

bool HeadlessShell::run_on_main(std::function<void()> f) {
  {
    std::lock_guard lk(mu_);
    if (stopping_) return false;
    queue_.push_back(std::move(f));
  }
  cv_.notify_one();
  return true;
}

void HeadlessShell::run_on_main_sync(const std::function<void()>& f) {
  std::promise<void> done;
  if (!run_on_main([&] {
        f();
        done.set_value();
      }))
    return;
  done.get_future().wait();
}

void HeadlessShell::emit(std::string_view event, std::string payload_json) {
  if (sink_) sink_(event, payload_json);
}

void HeadlessShell::loop() {
  std::unique_lock lk(mu_);
  while (true) {
    cv_.wait(lk, [&] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto f = std::move(queue_.front());
    queue_.pop_front();
    lk.unlock();
    f();
    f = nullptr;
    lk.lock();
  }
}

}  // namespace platform
