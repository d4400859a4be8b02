// The program's start-up: the shell, its stores and hooks, the configuration built on its own
// thread, then the window's event loop. Does not return while the program runs.
#pragma once

namespace platform::gtk {

// argv may hold "--automation", which lets WebKit's WebDriver drive the window.
[[noreturn]] void run(int argc, char** argv);

}  // namespace platform::gtk
