// Pull readers over JSON, with the error texts the page and the store files show.
//
// Two sources share one interface so that one decoder serves both: TextSource reads JSON text
// strictly and adds " at line L column C" to every error; ValueSource reads an already parsed
// Value (command arguments) and adds no position. Decoders (json/codec.h) call them in document
// order; the first failure ends the read.
//
// Error wordings follow one vocabulary: "invalid type: {found}, expected {what}", "invalid value:
// {found}, expected {what}", "invalid length {n}, expected {what}", "missing field `{f}`",
// "duplicate field `{f}`", "unknown variant `{v}`, expected {what}", and the text reader's syntax
// errors ("expected value", "EOF while parsing a list", "trailing characters", "recursion limit
// exceeded", ...). Found values are worded "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
//
// Nesting deeper than 128 containers fails with "recursion limit exceeded"; no input, however
// broken, makes a source crash or loop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "json/value.h"

namespace json {

using core::Status;

enum class Kind { Null, Bool, Number, String, Array, Object, Invalid };

class Source {
 public:
  virtual ~Source() = default;

  // Kind of the next value (white space skipped, nothing consumed). Invalid for anything that
  // cannot start a value or for the end of input.
  virtual Kind peek() = 0;

  // Scalars. On a value of another kind each fails with "invalid type: {found}, expected {what}"
  // (the value is consumed first where the wording needs it, as the text reader's position shows).
  virtual Status read_string(std::string& out, std::string_view what) = 0;
  virtual Status read_bool(bool& out, std::string_view what) = 0;
  // Integers: a number with a fraction or exponent is "invalid type: floating point `..`";
  // one outside the type's range is "invalid value: integer `..`" (a negative value for an
  // unsigned type likewise).
  virtual Status read_i64(std::int64_t& out, std::string_view what = "i64") = 0;
  virtual Status read_u64(std::uint64_t& out, std::string_view what = "u64") = 0;
  virtual Status read_f64(double& out, std::string_view what = "f64") = 0;
  // Consumes a null and answers true; answers false (consuming nothing) for any other value.
  virtual core::Result<bool> take_null() = 0;
  // Consumes any value.
  virtual Status skip() = 0;
  // Consumes any value into a tree.
  virtual Status read_value(Value& out) = 0;

  // Containers. begin_* consume the opening bracket (or fail with invalid type + `what`).
  virtual Status begin_array(std::string_view what) = 0;
  // True when another element follows (its separator consumed), false at the end (not consumed).
  virtual core::Result<bool> next_element() = 0;
  // Consumes the closing bracket; surplus elements fail here.
  virtual Status end_array() = 0;
  virtual Status begin_object(std::string_view what) = 0;
  // Reads the next key (and its colon) into key; false at the end (not consumed).
  virtual core::Result<bool> next_key(std::string& key) = 0;
  virtual Status end_object() = 0;

  // An error of the decoder's own (missing field, invalid length, ...), with the position where
  // the source stands now.
  virtual core::Error error(std::string message) = 0;
  // A value of the wrong kind: consumes what the wording needs and words it.
  virtual core::Error invalid_type(std::string_view what) = 0;
  // An error about the key just read (a duplicate field), positioned at the key's end.
  virtual core::Error key_error(std::string message) { return error(std::move(message)); }

  // Remaining elements of an array whose decoder wanted no more: the text source fails at the
  // first one ("trailing characters"); the value source with "invalid length {n}, expected fewer
  // elements in array".
  virtual bool is_text() const = 0;

  // What is left of the input: bytes for text, elements of the innermost array for a value.
  // Decoders use it only to size their buffers.
  virtual std::size_t remaining_hint() const = 0;
};

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : s_(text) {}

  Kind peek() override;
  Status read_string(std::string& out, std::string_view what) override;
  Status read_bool(bool& out, std::string_view what) override;
  Status read_i64(std::int64_t& out, std::string_view what) override;
  Status read_u64(std::uint64_t& out, std::string_view what) override;
  Status read_f64(double& out, std::string_view what) override;
  core::Result<bool> take_null() override;
  Status skip() override;
  Status read_value(Value& out) override;
  Status begin_array(std::string_view what) override;
  core::Result<bool> next_element() override;
  Status end_array() override;
  Status begin_object(std::string_view what) override;
  core::Result<bool> next_key(std::string& key) override;
  Status end_object() override;
  core::Error error(std::string message) override;
  core::Error invalid_type(std::string_view what) override;
  core::Error key_error(std::string message) override;
  bool is_text() const override { return true; }
  std::size_t remaining_hint() const override { return s_.size() - i_; }

  // After the top-level value: only white space may follow ("trailing characters" otherwise).
  Status finish();
  std::size_t offset() const { return i_; }

 private:
  struct Number {
    enum { Neg, Pos, Float } kind;
    std::int64_t neg;
    std::uint64_t pos;
    double f;
  };
  void skip_ws();
  int peek_byte();  // -1 at end
  core::Error error_at(std::string message, std::size_t index);
  core::Error peek_error(std::string message);
  Status parse_string(std::string& out);
  Status parse_number(Number& n);
  Status parse_ident(std::string_view rest);
  Status parse_value(Value* out, int depth);
  std::string word_number(const Number& n) const;

  std::string_view s_;
  std::size_t i_ = 0;
  std::size_t key_end_ = 0;
  // Open containers: true for an array, false for an object; first flags for separators.
  std::vector<std::uint8_t> stack_;
  std::vector<std::uint8_t> first_;
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& v) : root_(&v) {}

  Kind peek() override;
  Status read_string(std::string& out, std::string_view what) override;
  Status read_bool(bool& out, std::string_view what) override;
  Status read_i64(std::int64_t& out, std::string_view what) override;
  Status read_u64(std::uint64_t& out, std::string_view what) override;
  Status read_f64(double& out, std::string_view what) override;
  core::Result<bool> take_null() override;
  Status skip() override;
  Status read_value(Value& out) override;
  Status begin_array(std::string_view what) override;
  core::Result<bool> next_element() override;
  Status end_array() override;
  Status begin_object(std::string_view what) override;
  core::Result<bool> next_key(std::string& key) override;
  Status end_object() override;
  core::Error error(std::string message) override { return core::Error{std::move(message)}; }
  core::Error invalid_type(std::string_view what) override;
  bool is_text() const override { return false; }
  std::size_t remaining_hint() const override;

 private:
  struct Frame {
    const Value* container;
    std::size_t next;
  };
  const Value* current();  // the value the next read consumes (nullptr when none)
  void advance();

  const Value* root_;
  bool root_done_ = false;
  std::vector<Frame> stack_;
};

// Words a value the way the error texts do ("integer `5`", "string \"x\"", "sequence", ...).
std::string describe(const Value& v);
std::string invalid_type_text(std::string_view found, std::string_view what);

// Parses one whole document (white space around it allowed, nothing else).
core::Result<Value> parse(std::string_view text);

}  // namespace json
