#include "e2e/x_window.h"

#include <algorithm>
#include <cstdint>

// Last: Xlib's macros (None, Status, Bool) would clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace e2e {

XWindow::XWindow(const std::string& display) : dpy_(XOpenDisplay(display.c_str())) {
  if (!dpy_) return;
  ::Window root = DefaultRootWindow(dpy_), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(dpy_, root, &root, &parent, &children, &count)) return;
  long best = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, children[i], &a) || a.map_state != IsViewable || a.c_class != InputOutput) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > best) {
      best = area;
      window_ = children[i];
    }
  }
  if (children) XFree(children);
}

XWindow::~XWindow() {
  if (dpy_) XCloseDisplay(dpy_);
}

void XWindow::resize(int width, int height) {
  XResizeWindow(dpy_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
  XSync(dpy_, False);
}

bool XWindow::size(int& width, int& height) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(dpy_, window_, &a)) return false;
  width = a.width;
  height = a.height;
  return true;
}

std::optional<ScreenPart> XWindow::grab(int x, int y, int width, int height) {
  const int sw = DisplayWidth(dpy_, DefaultScreen(dpy_)), sh = DisplayHeight(dpy_, DefaultScreen(dpy_));
  const int x0 = std::clamp(x, 0, sw), y0 = std::clamp(y, 0, sh);
  const int x1 = std::clamp(x + width, 0, sw), y1 = std::clamp(y + height, 0, sh);
  if (x1 <= x0 || y1 <= y0) return std::nullopt;
  XImage* image = XGetImage(dpy_, DefaultRootWindow(dpy_), x0, y0, static_cast<unsigned>(x1 - x0),
                            static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  if (!image) return std::nullopt;
  ScreenPart part{x0, y0, Screen{x1 - x0, y1 - y0, {}}};
  part.pixels.rgb.reserve(static_cast<std::size_t>(part.pixels.width) * part.pixels.height * 3);
  const bool words = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
  for (int j = 0; j < part.pixels.height; ++j) {
    const auto* row = reinterpret_cast<const std::uint8_t*>(image->data) + static_cast<std::size_t>(j) * image->bytes_per_line;
    for (int i = 0; i < part.pixels.width; ++i) {
      // Whole words read directly: XGetPixel costs a call per pixel.
      const unsigned long p = words ? (static_cast<unsigned long>(row[i * 4]) | static_cast<unsigned long>(row[i * 4 + 1]) << 8 |
                                       static_cast<unsigned long>(row[i * 4 + 2]) << 16)
                                    : XGetPixel(image, i, j);
      part.pixels.rgb.push_back(static_cast<std::uint8_t>((p & image->red_mask) >> 16));
      part.pixels.rgb.push_back(static_cast<std::uint8_t>((p & image->green_mask) >> 8));
      part.pixels.rgb.push_back(static_cast<std::uint8_t>(p & image->blue_mask));
    }
  }
  XDestroyImage(image);
  return part;
}

}  // namespace e2e
