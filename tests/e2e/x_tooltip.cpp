#include "e2e/x_tooltip.h"

#include <memory>

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace e2e {

namespace {

struct CloseDisplay {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
struct FreeX {
  void operator()(void* p) const { if (p) XFree(p); }
};

// The window's _NET_WM_WINDOW_TYPE holds type.
bool has_type(Display* dpy, Window w, Atom type_property, Atom type) {
  Atom actual = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(dpy, w, type_property, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &raw) != Success)
    return false;
  std::unique_ptr<unsigned char, FreeX> data(raw);
  if (actual != XA_ATOM || format != 32 || !data) return false;
  const auto* atoms = reinterpret_cast<const Atom*>(data.get());
  for (unsigned long i = 0; i < count; ++i)
    if (atoms[i] == type) return true;
  return false;
}

}  // namespace

bool tooltip_shown(const std::string& display) {
  std::unique_ptr<Display, CloseDisplay> dpy(XOpenDisplay(display.c_str()));
  if (!dpy) return false;
  const Atom type_property = XInternAtom(dpy.get(), "_NET_WM_WINDOW_TYPE", False);
  const Atom tooltip = XInternAtom(dpy.get(), "_NET_WM_WINDOW_TYPE_TOOLTIP", False);
  Window root = 0, parent = 0;
  Window* raw = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy.get(), DefaultRootWindow(dpy.get()), &root, &parent, &raw, &count)) return false;
  std::unique_ptr<Window, FreeX> children(raw);
  for (unsigned int i = 0; i < count; ++i) {
    const Window w = children.get()[i];
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy.get(), w, &a) || a.map_state != IsViewable) continue;
    if (has_type(dpy.get(), w, type_property, tooltip)) return true;
  }
  return false;
}

}  // namespace e2e
