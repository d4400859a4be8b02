// The headless shell: a main-thread stand-in (one thread running queued closures), events handed
// to a callback, and no player surfaces (players run with vo=null, ao=null). Used by the command
// driver and by tests.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "app/shell.h"
#include "player/surface.h"

namespace platform {

class NullSurfaceHost final : public player::SurfaceHost {
 public:
  bool headless() const override { return true; }
};

class HeadlessShell final : public app::Shell {
 public:
  using EventSink = std::function<void(std::string_view event, const std::string& payload_json)>;

  explicit HeadlessShell(EventSink sink = {});
  ~HeadlessShell() override;  // stops the main thread; queued closures are dropped

  bool run_on_main(std::function<void()> f) override;
  void emit(std::string_view event, std::string payload_json) override;
  player::SurfaceHost& surfaces() override { return surfaces_; }

  // Runs f on the main thread and waits for it.
  void run_on_main_sync(const std::function<void()>& f);

 private:
  void loop();

  EventSink sink_;
  NullSurfaceHost surfaces_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform
