// The page's frame mark, as the desktop shell reads it back from the web view's frame: a pixel in
// the page's top-left corner whose colour carries the number (0-63) of the last box the page sent
// for a native picture (ui/src/player/frameMark.ts). The colour is a fixed base with the number's
// bits in the two lowest bits of red, green and blue, high bits first.
#pragma once

#include <cstdint>

#include "player/surface.h"

namespace player {

inline constexpr unsigned kFrameMarkBase[3] = {0x10, 0x08, 0x24};

// The number in a pixel (32-bit native ARGB, premultiplied, as cairo keeps it), or none when the
// pixel is no mark: not opaque, or not the base colour.
inline FrameMark read_frame_mark(std::uint32_t pixel) {
  if (pixel >> 24 != 0xff) return {};
  const unsigned channel[3] = {(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
  unsigned number = 0;
  for (int i = 0; i < 3; ++i) {
    if ((channel[i] & ~3u) != kFrameMarkBase[i]) return {};
    number = number << 2 | (channel[i] & 3u);
  }
  return static_cast<std::uint8_t>(number);
}

// True once a frame showing `shown` is at or past the frame numbered `wanted`: numbers wrap, and
// the page is never half the range ahead of the frame on the screen.
inline bool frame_reached(std::uint8_t shown, std::uint8_t wanted) {
  return (shown + kFrameMarks - wanted) % kFrameMarks < kFrameMarks / 2;
}

}  // namespace player
