// JSON helpers for player tests that talk to the command driver.
#pragma once

#include <string>

#include "json/value.h"
#include "json/writer.h"

namespace driver_json {

inline std::string text_of(const json::Value& v) { return json::to_string(v); }

// A text as a JSON string literal, for building a command's arguments.
inline std::string json_text(const std::string& s) {
  std::string out;
  json::append_escaped(out, s);
  return out;
}

}  // namespace driver_json
