#include "e2e/x_input.h"

#include "json/value.h"

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace e2e {

XInput::XInput(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {}

XInput::~XInput() {
  if (dpy_) XCloseDisplay(dpy_);
}

void XInput::move(int x, int y) {
  XTestFakeMotionEvent(dpy_, DefaultScreen(dpy_), x, y, CurrentTime);
  XSync(dpy_, False);
}

void XInput::click(unsigned button, unsigned long held_ms) {
  XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
  XSync(dpy_, False);
  // The server itself holds the release back (XTest's delay), as a hand holds the button.
  XTestFakeButtonEvent(dpy_, button, False, held_ms);
  XSync(dpy_, False);
}

void XInput::send_key(unsigned char code, bool down) {
  XTestFakeKeyEvent(dpy_, code, down ? True : False, CurrentTime);
  XSync(dpy_, False);
}

void XInput::chord(unsigned long modifier, unsigned long key) {
  const KeyCode m = XKeysymToKeycode(dpy_, modifier), k = XKeysymToKeycode(dpy_, key);
  send_key(m, true);
  send_key(k, true);
  send_key(k, false);
  send_key(m, false);
}

void XInput::type(std::string_view text) {
  const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
  for (char c : text) {
    // Printable ASCII characters are their own key symbols.
    const KeySym sym = static_cast<unsigned char>(c);
    const KeyCode code = XKeysymToKeycode(dpy_, sym);
    if (code == 0) continue;
    const bool shifted = XkbKeycodeToKeysym(dpy_, code, 0, 0) != sym;
    if (shifted) send_key(shift, true);
    send_key(code, true);
    send_key(code, false);
    if (shifted) send_key(shift, false);
  }
}

bool centre_of(Session& s, const std::string& selector, Point& out) {
  json::Value v = s.execute(R"JS(
    const el = document.querySelector(arguments[0]);
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: screenX + r.x + r.width / 2, y: screenY + r.y + r.height / 2 };)JS",
                            json::Array{json::Value(selector)});
  if (!v.is_object()) return false;
  out = {static_cast<int>(v.find("x")->as_number()), static_cast<int>(v.find("y")->as_number())};
  return true;
}

}  // namespace e2e
