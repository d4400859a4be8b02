// What end-to-end tests do in the page as a user would: type into a field, click by label, and
// keep a screenshot under the output folder.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "e2e/session.h"
#include "json/writer.h"

namespace e2e {

inline std::string text(const json::Value& v) { return v.is_string() ? v.as_string() : json::to_string(v); }

// Types into a React-controlled field the way a key press would: the value, then an input event.
inline constexpr const char* kType =
    "const [selector, value] = arguments;"
    "const el = document.querySelector(selector);"
    "if (!el) return false;"
    "Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);"
    "el.dispatchEvent(new Event('input', { bubbles: true }));"
    "return true;";

// Clicks the first element matching selector whose text is label.
inline constexpr const char* kClickByText =
    "const [selector, label] = arguments;"
    "const el = [...document.querySelectorAll(selector)].find((e) => e.textContent === label);"
    "if (!el) return false;"
    "el.click();"
    "return true;";

inline void shot(Session& s, const char* name) {
  auto path = Session::output_dir() / name;
  ASSERT_TRUE(s.screenshot(path));
  std::cout << "screenshot: " << path.string() << "\n";
}

}  // namespace e2e
