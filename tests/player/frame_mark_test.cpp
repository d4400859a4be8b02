// The frame mark as the desktop shell reads it from the page's corner pixel, and when a waiting
// box counts as shown.
#include <gtest/gtest.h>

#include "player/frame_mark.h"

namespace {

std::uint32_t argb(unsigned a, unsigned r, unsigned g, unsigned b) { return a << 24 | r << 16 | g << 8 | b; }

TEST(FrameMark, ReadsTheNumberOnlyFromTheMarksColour) {
  const struct {
    std::uint32_t pixel;
    player::FrameMark number;
  } cases[] = {
      {argb(0xff, 0x10, 0x08, 0x24), 0},
      {argb(0xff, 0x11, 0x0a, 0x27), 0b01'10'11},
      {argb(0xff, 0x13, 0x0b, 0x27), 63},
      // Not opaque: the page drew something over the corner, or nothing at all.
      {argb(0xfe, 0x10, 0x08, 0x24), {}},
      {argb(0x00, 0x00, 0x00, 0x00), {}},
      // Another colour: the title bar or a picture, not the mark.
      {argb(0xff, 0x10, 0x08, 0x28), {}},
      {argb(0xff, 0x14, 0x08, 0x24), {}},
      {argb(0xff, 0xff, 0xff, 0xff), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(player::read_frame_mark(c.pixel), c.number) << std::hex << c.pixel;
}

TEST(FrameMark, AFrameAtOrPastTheBoxsNumberShowsItAcrossTheWrap) {
  const struct {
    int shown, wanted;
    bool reached;
  } cases[] = {
      {5, 5, true},   {6, 5, true},   {36, 5, true},  {37, 5, false},  // half the range ahead is behind
      {4, 5, false},  {0, 63, true},  {62, 63, false}, {63, 0, false}, {30, 63, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(player::frame_reached(static_cast<std::uint8_t>(c.shown), static_cast<std::uint8_t>(c.wanted)), c.reached)
        << c.shown << " against " << c.wanted;
}

}  // namespace
