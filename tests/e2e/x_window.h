// The program's window as the X server holds it, for checks that follow its pixels frame by frame:
// resized by the X server's own call (as a window manager would), and read back in parts by
// XGetImage, a few milliseconds a grab where an ffmpeg grab takes a quarter of a second.
#pragma once

#include <optional>
#include <string>

#include "e2e/x_screen.h"

struct _XDisplay;

namespace e2e {

// A part of the screen at one moment; at() takes screen coordinates.
struct ScreenPart {
  int x = 0, y = 0;
  Screen pixels;
  bool contains(int sx, int sy) const {
    return sx >= x && sy >= y && sx < x + pixels.width && sy < y + pixels.height;
  }
  Screen::Px at(int sx, int sy) const { return pixels.at(sx - x, sy - y); }
};

class XWindow {
 public:
  // Finds the program's window: the largest one shown on the display's root.
  explicit XWindow(const std::string& display);
  ~XWindow();
  XWindow(const XWindow&) = delete;
  XWindow& operator=(const XWindow&) = delete;

  bool ok() const { return dpy_ != nullptr && window_ != 0; }
  // Asks the X server for the new size; the program hears it as from a window manager.
  void resize(int width, int height);
  // The window's size as the X server has it now.
  bool size(int& width, int& height);
  // The screen's pixels inside the rectangle (clipped to the screen) in one read; nullopt when
  // the X server refused it.
  std::optional<ScreenPart> grab(int x, int y, int width, int height);

 private:
  _XDisplay* dpy_;
  unsigned long window_ = 0;
};

}  // namespace e2e
