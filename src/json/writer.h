// JSON writer: compact (no white space at all) or pretty (one member or element per line, a
// fixed indent unit per level, ": " after keys, "[]" and "{}" when empty, no trailing newline).
//
// Strings escape only the quotation mark, the backslash and control characters; everything else is
// written as is. Doubles take their shortest form that reads back to the same number and never
// look like integers ("12.0", "0.1", "1e-7", "1e16", "1.5e300"); NaN and infinities are written as null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace json {

class Writer {
 public:
  // indent empty: compact; otherwise the indent unit of the pretty form (e.g. "  ").
  explicit Writer(std::string& out, std::string_view indent = {}) : out_(out), indent_(indent) {}

  void null();
  void boolean(bool b);
  void i64(std::int64_t v);
  void u64(std::uint64_t v);
  void f64(double v);
  void string(std::string_view s);
  void value(const Value& v);
  // A value that is already JSON text (written as given, compact).
  void raw(std::string_view json_text);

  void begin_array();
  void end_array();
  void begin_object();
  void end_object();
  void key(std::string_view k);

  std::string& out() { return out_; }

 private:
  void before_value();
  void newline_indent(std::size_t depth);

  std::string& out_;
  std::string_view indent_;
  // One entry per open container: whether it holds an element yet.
  std::vector<bool> open_;
  bool after_key_ = false;
};

// Helpers for the number forms used elsewhere (error wordings, mpv option texts).
void append_double(std::string& out, double v);
std::string format_double(double v);
void append_escaped(std::string& out, std::string_view s);

// Whole values.
std::string to_string(const Value& v);
std::string to_pretty_string(const Value& v, std::string_view indent = "  ");

}  // namespace json
