/*
 * Judges native players drawn under page elements from three sources: page scripts for an
 * element's screen box and player id, the program's player_get_properties command for position and
 * pause, and grabs of the X screen for the pixels in that box. picture_box comes first; its id and
 * box feed await_progress, player_gone, shows_picture, picture_on_screen and no_picture_left.
 * watch_size and size_changes share window.__e2eSizes in the page, so size_changes means something
 * only after watch_size on the same page.
 */
#include "e2e/native_picture.h"

#include <chrono>
#include <set>
#include <thread>
#include <tuple>

#include "json/writer.h"

namespace e2e {

namespace {

// Adding screenX and screenY to the viewport box gives screen coordinates, the same ones the X
// grabs use.
constexpr const char* kBox = R"JS(
  const [selector] = arguments;
  const el = document.querySelector(selector);
  const id = el?.getAttribute('data-player-id');
  if (!el || !id) return null;
  const b = el.getBoundingClientRect();
  return { id, x: Math.round(screenX + b.left), y: Math.round(screenY + b.top), w: Math.round(b.width), h: Math.round(b.height) };
)JS";

// An opaque mark over everything at the window's lower right corner; answers its middle on the screen.
constexpr const char* kLaterMark = R"JS(
  const m = document.createElement('div');
  m.id = 'e2e-later-mark';
  m.style.cssText = 'position:fixed;right:0;bottom:0;width:16px;height:16px;background:rgb(255,0,255);' +
                    'z-index:2147483647;pointer-events:none';
  document.body.appendChild(m);
  return { x: Math.round(screenX + innerWidth - 8), y: Math.round(screenY + innerHeight - 8) };
)JS";

}  // namespace

std::optional<PictureBox> picture_box(Session& s, const std::string& selector) {
  json::Value v = s.execute(kBox, json::Array{json::Value(selector)});
  // Only the id is checked; the script that sets it sets x, y, w and h with it.
  if (!v.is_object() || !v.find("id") || !v.find("id")->is_string()) return std::nullopt;
  PictureBox box;
  box.player_id = v.find("id")->as_string();
  box.x = static_cast<int>(v.find("x")->as_number());
  box.y = static_cast<int>(v.find("y")->as_number());
  box.width = static_cast<int>(v.find("w")->as_number());
  box.height = static_cast<int>(v.find("h")->as_number());
  return box;
}

std::string await_progress(Session& s, const std::string& player_id, int timeout_ms, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  const std::string args = R"({"playerId":)" + json::to_string(json::Value(player_id)) + "}";
  // All three stay at their start until a positive position arrives; positions at 0, as before the
  // first picture, are passed over.
  double first = -1, previous = -1, played = 0;
  std::string last = "no answer";
  while (std::chrono::steady_clock::now() < end) {
    auto p = s.invoke("player_get_properties", args);
    last = json::to_string(p.value);
    if (p.ok && p.value.is_object() && p.value.find("position") && p.value.find("position")->is_number()) {
      const double at = p.value.find("position")->as_number();
      if (at > 0) {
        // Only forward moves count: a reload in between starts the position over.
        if (first < 0) first = at;
        else if (at > previous) played += at - previous;
        previous = at;
        // With seconds 3: positions 1.0, 2.5, 0.4 (a reload), 1.9 add 1.5, nothing for the drop,
        // then 1.5, so played reaches 3.0 and the wait ends. With seconds 0, any position other
        // than the first ends it.
        if (seconds > 0 ? played >= seconds : at != first) return "";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  // On timeout the player's last answer, as JSON, tells the test why it waited in vain.
  return last;
}

bool player_gone(Session& s, const std::string& player_id) {
  const std::string args = R"({"playerId":)" + json::to_string(json::Value(player_id)) + "}";
  // Polls every 100 ms, up to 100 times, so about ten seconds plus the time of the commands.
  for (int i = 0; i < 100; ++i) {
    auto p = s.invoke("player_get_properties", args);
    if (p.ok && p.value.is_object() && p.value.find("paused")->as_bool() && p.value.find("position")->as_number() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool shows_picture(const Screen& screen, const PictureBox& box) {
  std::set<std::tuple<int, int, int>> colours;
  for (int i = 1; i <= 5; ++i) {
    for (int j = 1; j <= 5; ++j) {
      // A 5×5 grid at (10+16i)/112 of the box, i from 1 to 5: for width 640 the x offsets are 148,
      // 240, 331, 422 and 514, all inside the box's middle.
      const int x = box.x + box.width * (10 + 16 * i) / 112;
      const int y = box.y + box.height * (10 + 16 * j) / 112;
      if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) continue;
      const Screen::Px p = screen.at(x, y);
      // Coarse, so the noise of scaling does not count as colours.
      colours.insert({p.r / 32, p.g / 32, p.b / 32});
    }
  }
  // Off-screen points are skipped, so a box mostly off the screen has few points to show four
  // colours; one wholly off gives none and false.
  return colours.size() >= 4;
}

bool picture_on_screen(const std::string& display, const std::string& name, const PictureBox& box, std::optional<Screen>& last) {
  return grab_until(display, name, [&](const Screen& sc) { return shows_picture(sc, box); }, last);
}

bool watch_size(Session& s, const std::string& selector) {
  // A resize observer answers once at once, with the size the element has now.
  json::Value ok = s.execute("const el = document.querySelector(arguments[0]); window.__e2eSizes = -1;"
                             "if (el) new ResizeObserver((es) => { window.__e2eSizes += es.length; }).observe(el); return !!el;",
                             json::Array{json::Value(selector)});
  return ok.is_bool() && ok.as_bool();
}

int size_changes(Session& s) {
  json::Value n = s.execute("return typeof window.__e2eSizes === 'number' ? window.__e2eSizes : -1;");
  // Also -1 when the observer has not answered yet.
  return n.is_number() ? static_cast<int>(n.as_number()) : -1;
}

bool no_picture_left(Session& s, const std::string& display, const std::string& name, const PictureBox& box,
                     std::optional<Screen>& last) {
  json::Value at = s.execute(kLaterMark);
  if (!at.is_object() || !at.find("x") || !at.find("y")) return false;
  const int x = static_cast<int>(at.find("x")->as_number()), y = static_cast<int>(at.find("y")->as_number());
  const bool none = grab_until(display, name, [&](const Screen& sc) {
    if (x < 0 || y < 0 || x >= sc.width || y >= sc.height) return false;
    const Screen::Px p = sc.at(x, y);
    // The mark's pixel must read magenta, with slack for the grab: only a grab taken after the
    // page drew the mark can show that the picture is gone.
    return p.r > 200 && p.g < 60 && p.b > 200 && !shows_picture(sc, box);
  }, last);
  // The mark is removed whatever the result, so later grabs and pages do not carry it.
  s.execute("document.getElementById('e2e-later-mark')?.remove(); return true;");
  return none;
}

}  // namespace e2e
