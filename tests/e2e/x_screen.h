// The X server's own pixels of the program's display, for tests that must see what the web
// view's snapshot leaves out (native player surfaces under the page).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The DISPLAY of the program: taken from the environment of WebKitWebDriver, a child of this test.
std::string program_display();

struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  struct Px {
    int r, g, b;
  };
  Px at(int x, int y) const {
    std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// The whole 1280 x 800 screen, grabbed by ffmpeg; a PNG copy <name>.png is left in the output
// folder for people to look at.
std::optional<Screen> grab_screen(const std::string& display, const std::string& name);

// A PNG file's pixels, decoded by ffmpeg; nullopt if it is no PNG or does not decode to the size
// its header gives.
std::optional<Screen> read_png(const std::string& path);

// Grabs until check holds (for at most 60 s, 250 ms apart); the last grab is kept either way.
bool grab_until(const std::string& display, const std::string& name, const std::function<bool(const Screen&)>& check,
                std::optional<Screen>& last);

}  // namespace e2e
