// Real input on the program's display through XTest, as a keyboard and a mouse send it: events
// go to the window under the pointer, as a user's do.
#pragma once

#include <string>
#include <string_view>

#include "e2e/session.h"

struct _XDisplay;

namespace e2e {

class XInput {
 public:
  explicit XInput(const std::string& display);
  ~XInput();
  XInput(const XInput&) = delete;
  XInput& operator=(const XInput&) = delete;

  bool ok() const { return dpy_ != nullptr; }
  void move(int x, int y);
  // The release follows the press after held_ms: a person's click holds the button some 100 ms.
  void click(unsigned button, unsigned long held_ms = 0);
  // Holds modifier down while key is pressed and released (X key symbols, <X11/keysym.h>).
  void chord(unsigned long modifier, unsigned long key);
  // One press and release per character, with Shift where the keyboard map needs it. Printable
  // ASCII only.
  void type(std::string_view text);

 private:
  void send_key(unsigned char code, bool down);
  _XDisplay* dpy_;
};

struct Point {
  int x = 0, y = 0;
};

// The centre of the first element matching the selector, in screen pixels (the window has no
// frame, so the page's screen position is the window's); false when there is none.
bool centre_of(Session& s, const std::string& selector, Point& out);

}  // namespace e2e
