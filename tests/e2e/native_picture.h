// The pages' live pictures in the real program: a native player under the page at an element's
// box, judged by the player's own progress and by the X server's pixels inside that box.
#pragma once

#include <optional>
#include <string>

#include "e2e/session.h"
#include "e2e/x_screen.h"

namespace e2e {

// The element's box in screen pixels, and the id of the player drawn under it (the element's
// data-player-id), read from the page; nullopt while the element or its player is missing.
struct PictureBox {
  std::string player_id;
  int x = 0, y = 0, width = 0, height = 0;
};
std::optional<PictureBox> picture_box(Session& s, const std::string& selector);

// Waits (at most timeout_ms) until the player has played at least `seconds` past the first
// position it answered after its first picture, summing the forward moves of its position between
// answers (with 0: until the position moved at all). Empty when it did; otherwise what the player
// last answered.
std::string await_progress(Session& s, const std::string& player_id, int timeout_ms = 30000, double seconds = 0);

// Waits (bounded) until the program has no player under the id any more: an unknown player
// answers with the defaults (paused, at 0).
bool player_gone(Session& s, const std::string& player_id);

// A picture, not a blank: at least a few distinct colours among points spread over the middle of
// the box (the page's background, black bars or a hole would give one or two).
bool shows_picture(const Screen& screen, const PictureBox& box);

// Grabs the screen until the box shows a picture (grab_until's bounds); the last grab is left as
// <name>.png in the output folder.
bool picture_on_screen(const std::string& display, const std::string& name, const PictureBox& box, std::optional<Screen>& last);

// Counts the new sizes of the page's element (selector) from now on, as the page sees them: a
// native picture whose box changes size is drawn afresh by libmpv, whatever it held. False if
// there is no such element.
bool watch_size(Session& s, const std::string& selector);
// How many times the watched element changed its size since watch_size (-1 when none is watched).
int size_changes(Session& s);

// Once the page shows nothing over the box any more: grabs the screen until it holds a frame of
// the page from after this call (a mark the page adds at the window's lower right corner) and the
// box shows no picture there (grab_until's bounds). The last grab is left as <name>.png.
bool no_picture_left(Session& s, const std::string& display, const std::string& name, const PictureBox& box,
                     std::optional<Screen>& last);

}  // namespace e2e
