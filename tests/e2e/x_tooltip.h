// Whether the toolkit shows a tooltip on the program's display, read from the X server: a tooltip
// is a top-level window of its own, over everything and outside the web view's snapshot.
#pragma once

#include <string>

namespace e2e {

// True while a window of the tooltip type is mapped on the display; false too when the display
// cannot be opened.
bool tooltip_shown(const std::string& display);

}  // namespace e2e
