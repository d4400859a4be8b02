// What the core needs of the shell that hosts it: the main thread, events to the page and the
// player surfaces. Two implementations: the GTK desktop shell (src/platform/gtk) and the headless
// shell (src/platform/headless) that the command driver and the tests use.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace player {
class SurfaceHost;  // src/player/surface.h
}

namespace app {

class Shell {
 public:
  virtual ~Shell() = default;

  // Queues f to run on the main thread and returns at once. Answers false when the main loop is
  // gone; f is then dropped without running (callers waiting on a reply see it dropped).
  virtual bool run_on_main(std::function<void()> f) = 0;

  // Delivers an event to the page; payload is JSON text. Callable from any thread.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Where players draw (a null surface in the headless shell).
  virtual player::SurfaceHost& surfaces() = 0;
};

}  // namespace app
