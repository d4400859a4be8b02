/*
 * Reads JSON through two sources with one pull interface: TextSource scans text with the cursor
 * i_, and ValueSource walks a Value tree that is already built. Callers open a container with
 * begin_array or begin_object, loop on next_element or next_key, read each item with a read_*
 * call, skip or read_value, and close it with end_array or end_object. Each source keeps a stack_
 * with one entry per open container: TextSource pushes 1 for an array or 0 for an object and pairs
 * it with a first_ flag, while ValueSource pushes a frame holding the container and its next
 * index. Both sources word type mismatches as "invalid type: X, expected Y". parse reads one value
 * and then calls finish.
 */
#include "json/source.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/utf8.h"
#include "json/writer.h"

namespace json {

namespace {

// Compared with stack_.size() + 1 or depth + 1, so at most 127 containers are open at once.
constexpr int kMaxDepth = 128;

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// A string as the type-mismatch errors quote it: in double quotes, with quotes, backslashes, \n,
// \r, \t and \0 escaped, and the other control characters written as \u{hex}.
std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[16];
          auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(c), 16);
          out += "\\u{";
          out.append(buf, r.ptr);
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

// For example, found "integer `5`" and what "a string" give "invalid type: integer `5`, expected a
// string".
std::string invalid_type_text(std::string_view found, std::string_view what) {
  std::string s = "invalid type: ";
  s += found;
  s += ", expected ";
  s += what;
  return s;
}

// Uses the same words as TextSource::invalid_type and word_number, so a mismatch reads the same
// whether it comes from text or from a tree.
std::string describe(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Type::Int: return "integer `" + std::to_string(v.as_i64()) + "`";
    case Value::Type::UInt: return "integer `" + std::to_string(v.as_u64()) + "`";
    case Value::Type::Double: return "floating point `" + format_double(v.as_double_exact()) + "`";
    case Value::Type::String: return "string " + debug_quoted(v.as_string());
    case Value::Type::Array: return "sequence";
    case Value::Type::Object: return "map";
  }
  // Reached only if type() returns a value outside the cases listed.
  return "null";
}

// ======================= TextSource =======================

void TextSource::skip_ws() {
  while (i_ < s_.size() && is_ws(s_[i_])) ++i_;
}

// Gives -1 at the end of the text and otherwise a byte from 0 to 255, so a non-ASCII byte never
// looks like the end.
int TextSource::peek_byte() { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }

core::Error TextSource::error_at(std::string message, std::size_t index) {
  std::size_t line_start = 0;
  std::size_t line = 1;
  for (std::size_t k = 0; k < index; ++k) {
    if (s_[k] == '\n') {
      ++line;
      line_start = k + 1;
    }
  }
  message += " at line " + std::to_string(line) + " column " + std::to_string(index - line_start);
  return core::Error{std::move(message)};
}

core::Error TextSource::error(std::string message) { return error_at(std::move(message), i_); }

core::Error TextSource::peek_error(std::string message) {
  return error_at(std::move(message), std::min(s_.size(), i_ + 1));
}

// Each byte is taken before it is compared, so a mismatch is reported just past the wrong byte.
Status TextSource::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= s_.size()) return error("EOF while parsing a value");
    char c = s_[i_++];
    if (c != expected) return error("expected ident");
  }
  return {};
}

// Runs of plain bytes are not copied one by one: start marks the first byte not yet copied, and
// each run goes into out in one append when a quote or escape ends it. Multi-byte UTF-8 stays
// inside the pending run once it has been checked.
Status TextSource::parse_string(std::string& out) {
  // Called after the opening quote.
  out.clear();
  const char* base = s_.data();
  const std::size_t n = s_.size();
  std::size_t start = i_;
  while (true) {
    // Fast scan over plain ASCII.
    while (i_ < n) {
      unsigned char c = static_cast<unsigned char>(base[i_]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++i_;
    }
    if (i_ >= n) {
      return error("EOF while parsing a string");
    }
    unsigned char c = static_cast<unsigned char>(base[i_]);
    if (c >= 0x80) {
      // A length of 0 marks an invalid sequence. Any other length skips the whole character and
      // leaves it in the run to be copied later.
      const std::size_t len = core::utf8_char_length(std::string_view(base + i_, n - i_));
      if (len == 0) {
        ++i_;
        return error("invalid unicode code point");
      }
      i_ += len;
      continue;
    }
    if (c == '"') {
      // Copies the final run, then steps past the closing quote.
      out.append(base + start, i_ - start);
      ++i_;
      return {};
    }
    if (c < 0x20) {
      ++i_;
      return error("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // Backslash escape.
    out.append(base + start, i_ - start);
    // The run before the backslash has been copied, and start is reset after the escape, so
    // escaped bytes never get copied twice.
    ++i_;
    if (i_ >= n) return error("EOF while parsing a string");
    char e = base[i_++];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        // Reads exactly four hex digits, most significant first, so "00e9" gives 0xE9. Any other
        // character fails with "invalid escape".
        auto hex4 = [&](std::uint32_t& v) -> Status {
          v = 0;
          for (int k = 0; k < 4; ++k) {
            if (i_ >= n) return error("EOF while parsing a string");
            char h = base[i_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
            else return error("invalid escape");
          }
          return {};
        };
        std::uint32_t cp = 0;
        if (auto st = hex4(cp); !st) return st;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return error("lone leading surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (i_ + 1 >= n || base[i_] != '\\' || base[i_ + 1] != 'u') {
            // Steps past the byte that broke the pattern, so the error points just after it.
            if (i_ < n) ++i_;
            return error("unexpected end of hex escape");
          }
          i_ += 2;
          std::uint32_t lo = 0;
          if (auto st = hex4(lo); !st) return st;
          if (lo < 0xDC00 || lo > 0xDFFF) return error("lone leading surrogate in hex escape");
          cp = (((cp - 0xD800) << 10) | (lo - 0xDC00)) + 0x10000;
        }
        core::append_utf8(out, cp);
        break;
      }
      default:
        return error("invalid escape");
    }
    start = i_;
  }
}

// The caller must leave the cursor on '-' or a digit. Integer digits build sig exactly, while
// fraction and exponent digits are only scanned. The result is Pos for a non-negative integer that
// fits u64, Neg for a negative one that fits i64, and Float for everything else.
Status TextSource::parse_number(Number& num) {
  // At '-' or a digit.
  bool positive = true;
  if (s_[i_] == '-') {
    positive = false;
    ++i_;
  }
  const std::size_t digits_start = i_;
  if (i_ >= s_.size()) return error("EOF while parsing a value");
  char c = s_[i_];
  if (c < '0' || c > '9') {
    ++i_;
    return error("invalid number");
  }
  std::uint64_t sig = 0;
  bool overflow = false;
  if (c == '0') {
    ++i_;
    // A leading zero followed by another digit, as in "01", is rejected.
    if (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') return peek_error("invalid number");
  } else {
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      unsigned d = static_cast<unsigned>(s_[i_] - '0');
      // Checks that sig * 10 + d stays within u64. For 18446744073709551616, the last digit fails
      // this check, so sig is frozen and the number is parsed as a float instead.
      if (sig > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      else sig = sig * 10 + d;
      ++i_;
    }
  }
  bool is_float = overflow;
  if (i_ < s_.size() && s_[i_] == '.') {
    ++i_;
    if (i_ >= s_.size()) return peek_error("EOF while parsing a value");
    if (s_[i_] < '0' || s_[i_] > '9') return peek_error("invalid number");
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    is_float = true;
  }
  if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (i_ >= s_.size() || s_[i_] < '0' || s_[i_] > '9') {
      if (i_ < s_.size()) ++i_;
      return error("invalid number");
    }
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    is_float = true;
  }
  if (!is_float) {
    if (positive) {
      num.kind = Number::Pos;
      num.pos = sig;
      return {};
    }
    // "-0" and magnitudes beyond i64 become floats.
    if (sig == 0 || sig > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      num.kind = Number::Float;
      num.f = -static_cast<double>(sig);
      return {};
    }
    num.kind = Number::Neg;
    // In unsigned arithmetic, 0 - sig gives the two's-complement pattern. For sig = 2^63, it
    // converts to the i64 minimum.
    num.neg = static_cast<std::int64_t>(0 - sig);
    return {};
  }
  double f = 0;
  const char* first = s_.data() + digits_start;
  // Parses from digits_start, after any '-', so the sign is applied only at the end.
  auto r = std::from_chars(first, s_.data() + i_, f);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is an error.
    bool tiny = false;
    // Decides by the exponent's sign: "1e-400" has '-' after 'e' and reads as 0, while "1e400" has
    // no '-' and fails.
    for (const char* p = first; p < s_.data() + i_; ++p)
      if (*p == 'e' || *p == 'E') {
        tiny = p[1] == '-';
        break;
      }
    if (!tiny) return error("number out of range");
    f = 0;
  } else if (r.ec != std::errc()) {
    return error("invalid number");
  }
  num.kind = Number::Float;
  num.f = positive ? f : -f;
  return {};
}

std::string TextSource::word_number(const Number& n) const {
  switch (n.kind) {
    case Number::Neg: return "integer `" + std::to_string(n.neg) + "`";
    case Number::Pos: return "integer `" + std::to_string(n.pos) + "`";
    case Number::Float: return "floating point `" + format_double(n.f) + "`";
  }
  return {};
}

// Classifies the value by its first byte after whitespace only. It consumes nothing and does not
// check that the value is well formed.
Kind TextSource::peek() {
  skip_ws();
  switch (peek_byte()) {
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    case '-':
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': return Kind::Number;
    default: return Kind::Invalid;
  }
}

// A scalar that does not match is parsed in full, so the error sits just past it; if that scalar
// is itself malformed, its own parse error is returned instead. For '[' and '{' nothing is
// consumed, and the error points at the bracket.
core::Error TextSource::invalid_type(std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  std::string found;
  switch (c) {
    case 'n':
      ++i_;
      if (auto st = parse_ident("ull"); !st) return std::move(st).take_error();
      found = "null";
      break;
    case 't':
      ++i_;
      if (auto st = parse_ident("rue"); !st) return std::move(st).take_error();
      found = "boolean `true`";
      break;
    case 'f':
      ++i_;
      if (auto st = parse_ident("alse"); !st) return std::move(st).take_error();
      found = "boolean `false`";
      break;
    case '"': {
      ++i_;
      std::string s;
      if (auto st = parse_string(s); !st) return std::move(st).take_error();
      found = "string " + debug_quoted(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n{};
        if (auto st = parse_number(n); !st) return std::move(st).take_error();
        found = word_number(n);
      } else {
        return peek_error("expected value");
      }
  }
  return error(invalid_type_text(found, what));
}

Status TextSource::read_string(std::string& out, std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  if (c != '"') return invalid_type(what);
  ++i_;
  return parse_string(out);
}

Status TextSource::read_bool(bool& out, std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  if (c == 't') {
    ++i_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++i_;
    out = false;
    return parse_ident("alse");
  }
  return invalid_type(what);
}

Status TextSource::read_i64(std::int64_t& out, std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  // Only '-' or a digit can start a number; any other value is named by invalid_type.
  if (c != '-' && (c < '0' || c > '9')) return invalid_type(what);
  Number n{};
  if (auto st = parse_number(n); !st) return st;
  switch (n.kind) {
    case Number::Neg: out = n.neg; return {};
    case Number::Pos:
      // A number of the right type but the wrong range is an "invalid value", for example
      // 9223372036854775808. A float is an "invalid type", as at the end of this method.
      if (n.pos > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return error("invalid value: " + word_number(n) + ", expected " + std::string(what));
      out = static_cast<std::int64_t>(n.pos);
      return {};
    case Number::Float: break;
  }
  return error(invalid_type_text(word_number(n), what));
}

Status TextSource::read_u64(std::uint64_t& out, std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9')) return invalid_type(what);
  Number n{};
  if (auto st = parse_number(n); !st) return st;
  switch (n.kind) {
    case Number::Pos: out = n.pos; return {};
    // Any negative integer is out of range for u64, which differs from a float being the wrong
    // type.
    case Number::Neg: return error("invalid value: " + word_number(n) + ", expected " + std::string(what));
    case Number::Float: break;
  }
  return error(invalid_type_text(word_number(n), what));
}

Status TextSource::read_f64(double& out, std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  if (c != '-' && (c < '0' || c > '9')) return invalid_type(what);
  Number n{};
  if (auto st = parse_number(n); !st) return st;
  switch (n.kind) {
    // Accepts all three kinds of number. A u64 above 2^53 may round when converted to double.
    case Number::Pos: out = static_cast<double>(n.pos); break;
    case Number::Neg: out = static_cast<double>(n.neg); break;
    case Number::Float: out = n.f; break;
  }
  return {};
}

// Returns false without consuming anything when the next value is not null, so the caller can go
// on to read it as another type.
core::Result<bool> TextSource::take_null() {
  skip_ws();
  if (peek_byte() != 'n') return false;
  ++i_;
  if (auto st = parse_ident("ull"); !st) return std::move(st).take_error();
  return true;
}

// Starts from the current stack depth, so containers opened with begin_array or begin_object count
// toward kMaxDepth.
Status TextSource::skip() { return parse_value(nullptr, static_cast<int>(stack_.size())); }

Status TextSource::read_value(Value& out) { return parse_value(&out, static_cast<int>(stack_.size())); }

// One walk for both reading and skipping: with out == nullptr nothing is kept (strings are
// still checked), so skipping unknown members validates exactly what reading would.
Status TextSource::parse_value(Value* out, int depth) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  switch (c) {
    case 'n': ++i_; if (out) *out = Value(); return parse_ident("ull");
    case 't': ++i_; if (out) *out = Value(true); return parse_ident("rue");
    case 'f': ++i_; if (out) *out = Value(false); return parse_ident("alse");
    case '"': {
      ++i_;
      // While skipping, strings are still decoded and checked, but into a per-thread buffer that
      // keeps its capacity between calls.
      thread_local std::string scratch;
      std::string s;
      std::string& dst = out ? s : scratch;
      if (auto st = parse_string(dst); !st) return st;
      if (out) *out = Value(std::move(s));
      return {};
    }
    case '[': {
      if (depth + 1 >= kMaxDepth) return peek_error("recursion limit exceeded");
      ++i_;
      // Pushes the same entries as begin_array, so next_element and end_array can be reused here;
      // end_array pops them again.
      stack_.push_back(1);
      first_.push_back(1);
      Array a;
      while (true) {
        auto more = next_element();
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Value e;
        if (auto st = parse_value(out ? &e : nullptr, depth + 1); !st) return st;
        if (out) a.push_back(std::move(e));
      }
      if (auto st = end_array(); !st) return st;
      if (out) *out = Value(std::move(a));
      return {};
    }
    case '{': {
      if (depth + 1 >= kMaxDepth) return peek_error("recursion limit exceeded");
      ++i_;
      stack_.push_back(0);
      first_.push_back(1);
      Value obj{Object{}};
      std::string key;
      while (true) {
        auto more = next_key(key);
        if (!more) return std::move(more).take_error();
        if (!*more) break;
        Value e;
        if (auto st = parse_value(out ? &e : nullptr, depth + 1); !st) return st;
        if (out) obj.set(key, std::move(e));
      }
      if (auto st = end_object(); !st) return st;
      if (out) *out = std::move(obj);
      return {};
    }
    default:
      if (c == '-' || (c >= '0' && c <= '9')) {
        Number n{};
        if (auto st = parse_number(n); !st) return st;
        if (out) {
          switch (n.kind) {
            case Number::Neg: *out = Value(n.neg); break;
            case Number::Pos: *out = Value(n.pos); break;
            case Number::Float: *out = Value(n.f); break;
          }
        }
        return {};
      }
      return peek_error("expected value");
  }
}

// Checks the depth before consuming '[', so a failed call leaves the cursor and stack_ unchanged.
Status TextSource::begin_array(std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  if (c != '[') return invalid_type(what);
  if (stack_.size() + 1 >= static_cast<std::size_t>(kMaxDepth)) return peek_error("recursion limit exceeded");
  ++i_;
  stack_.push_back(1);
  first_.push_back(1);
  return {};
}

// Leaves ']' in place for end_array to consume. The first element needs no comma, and each later
// one needs ',' followed by something other than ']'. So "[1,]" reports a trailing comma and "[1
// 2]" reports "expected `,` or `]`". On the first element a stray ',' is passed through and fails
// later as "expected value".
core::Result<bool> TextSource::next_element() {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a list");
  if (c == ']') return false;
  if (first_.back()) {
    first_.back() = 0;
    return true;
  }
  if (c == ',') {
    ++i_;
    skip_ws();
    int d = peek_byte();
    if (d == ']') return peek_error("trailing comma");
    if (d < 0) return peek_error("EOF while parsing a value");
    return true;
  }
  return peek_error("expected `,` or `]`");
}

// If the caller stops before ']' and a ',' follows, more input remains: this reports "trailing
// comma" when ']' comes next and "trailing characters" otherwise. The frame is popped on every
// path, so stack_ stays balanced after an error.
Status TextSource::end_array() {
  skip_ws();
  int c = peek_byte();
  Status st;
  if (c == ']') {
    ++i_;
  } else if (c == ',') {
    ++i_;
    skip_ws();
    st = peek_byte() == ']' ? Status(peek_error("trailing comma")) : Status(peek_error("trailing characters"));
  } else if (c < 0) {
    st = peek_error("EOF while parsing a list");
  } else {
    st = peek_error("expected `,` or `]`");
  }
  stack_.pop_back();
  first_.pop_back();
  return st;
}

Status TextSource::begin_object(std::string_view what) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing a value");
  if (c != '{') return invalid_type(what);
  if (stack_.size() + 1 >= static_cast<std::size_t>(kMaxDepth)) return peek_error("recursion limit exceeded");
  ++i_;
  stack_.push_back(0);
  first_.push_back(1);
  return {};
}

// Reads the key and consumes its colon, leaving the value for the caller to read. A comma goes
// before every key except the first. On the first key a ',' reaches the final check, so "{,}"
// reports "key must be a string".
core::Result<bool> TextSource::next_key(std::string& key) {
  skip_ws();
  int c = peek_byte();
  if (c < 0) return peek_error("EOF while parsing an object");
  if (c == '}') return false;
  if (first_.back()) {
    first_.back() = 0;
  } else if (c == ',') {
    ++i_;
    skip_ws();
    c = peek_byte();
  } else {
    return peek_error("expected `,` or `}`");
  }
  if (c == '"') {
    ++i_;
    if (auto st = parse_string(key); !st) return std::move(st).take_error();
    // The colon.
    skip_ws();
    int d = peek_byte();
    if (d == ':') {
      // The colon is taken with the key; a duplicate-field report still points at the key's end.
      key_end_ = i_;
      ++i_;
      return true;
    }
    if (d < 0) return peek_error("EOF while parsing an object");
    return peek_error("expected `:`");
  }
  // Reached after a comma, as in {"a":1,}.
  if (c == '}') return peek_error("trailing comma");
  if (c < 0) return peek_error("EOF while parsing a value");
  return peek_error("key must be a string");
}

// Unlike end_array, a ',' here is reported as a trailing comma without looking further. The frame
// is popped on every path.
Status TextSource::end_object() {
  skip_ws();
  int c = peek_byte();
  Status st;
  if (c == '}') {
    ++i_;
  } else if (c == ',') {
    st = peek_error("trailing comma");
  } else if (c < 0) {
    st = peek_error("EOF while parsing an object");
  } else {
    st = peek_error("trailing characters");
  }
  stack_.pop_back();
  first_.pop_back();
  return st;
}

// Points an error about the last key at key_end_, even after its value has been read.
core::Error TextSource::key_error(std::string message) { return error_at(std::move(message), key_end_); }

// Only whitespace may follow the top-level value.
Status TextSource::finish() {
  skip_ws();
  if (i_ < s_.size()) return peek_error("trailing characters");
  return {};
}

// ======================= ValueSource =======================

const Value* ValueSource::current() {
  // The root is offered until advance marks it as done. Inside an array, the element at next is
  // current, and past the last element nothing is.
  if (stack_.empty()) return root_done_ ? nullptr : root_;
  Frame& f = stack_.back();
  if (f.container->is_array()) {
    const auto& a = f.container->as_array();
    return f.next < a.size() ? &a[f.next] : nullptr;
  }
  // Objects: next counts keys handed out; the value belongs to the last key.
  const auto& o = f.container->as_object();
  // Before the first next_key, next is 0, so an object offers no value yet.
  return f.next >= 1 && f.next <= o.size() ? &o[f.next - 1].second : nullptr;
}

void ValueSource::advance() {
  if (stack_.empty()) {
    root_done_ = true;
    return;
  }
  Frame& f = stack_.back();
  if (f.container->is_array()) ++f.next;
  // For objects the key step advances.
}

Kind ValueSource::peek() {
  const Value* v = current();
  if (!v) return Kind::Invalid;
  switch (v->type()) {
    case Value::Type::Null: return Kind::Null;
    case Value::Type::Bool: return Kind::Bool;
    case Value::Type::Int:
    case Value::Type::UInt:
    case Value::Type::Double: return Kind::Number;
    case Value::Type::String: return Kind::String;
    case Value::Type::Array: return Kind::Array;
    case Value::Type::Object: return Kind::Object;
  }
  return Kind::Invalid;
}

// When there is no current value, it is described as "null".
core::Error ValueSource::invalid_type(std::string_view what) {
  const Value* v = current();
  std::string found = v ? describe(*v) : "null";
  return core::Error{invalid_type_text(found, what)};
}

Status ValueSource::read_string(std::string& out, std::string_view what) {
  const Value* v = current();
  if (!v || !v->is_string()) return invalid_type(what);
  out = v->as_string();
  advance();
  return {};
}

Status ValueSource::read_bool(bool& out, std::string_view what) {
  const Value* v = current();
  if (!v || !v->is_bool()) return invalid_type(what);
  out = v->as_bool();
  advance();
  return {};
}

Status ValueSource::read_i64(std::int64_t& out, std::string_view what) {
  const Value* v = current();
  if (!v) return invalid_type(what);
  if (v->type() == Value::Type::Int) {
    out = v->as_i64();
  } else if (v->type() == Value::Type::UInt) {
    if (v->as_u64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return core::Error{"invalid value: " + describe(*v) + ", expected " + std::string(what)};
    out = static_cast<std::int64_t>(v->as_u64());
  } else {
    return invalid_type(what);
  }
  advance();
  return {};
}

Status ValueSource::read_u64(std::uint64_t& out, std::string_view what) {
  const Value* v = current();
  if (!v) return invalid_type(what);
  if (v->type() == Value::Type::UInt) {
    out = v->as_u64();
  } else if (v->type() == Value::Type::Int) {
    // Every Int value is rejected as out of range, not as the wrong type.
    return core::Error{"invalid value: " + describe(*v) + ", expected " + std::string(what)};
  } else {
    return invalid_type(what);
  }
  advance();
  return {};
}

Status ValueSource::read_f64(double& out, std::string_view what) {
  const Value* v = current();
  if (!v || !v->is_number()) return invalid_type(what);
  out = v->as_number();
  advance();
  return {};
}

core::Result<bool> ValueSource::take_null() {
  const Value* v = current();
  if (!v || !v->is_null()) return false;
  advance();
  return true;
}

// Needs no checks, since the tree is already built. Inside an object advance does nothing, and the
// next next_key moves past the value.
Status ValueSource::skip() {
  advance();
  return {};
}

Status ValueSource::read_value(Value& out) {
  const Value* v = current();
  if (!v) return core::Error{"invalid type: null, expected any value"};
  out = *v;
  advance();
  return {};
}

Status ValueSource::begin_array(std::string_view what) {
  const Value* v = current();
  if (!v || !v->is_array()) return invalid_type(what);
  stack_.push_back(Frame{v, 0});
  return {};
}

// Counts the elements not yet read in the innermost array, for example 3 after reading 2 of 5. It
// gives 0 when no array is open.
std::size_t ValueSource::remaining_hint() const {
  if (stack_.empty() || !stack_.back().container->is_array()) return 0;
  return stack_.back().container->as_array().size() - stack_.back().next;
}

// begin_array must have been called, so the innermost frame holds an array.
core::Result<bool> ValueSource::next_element() {
  Frame& f = stack_.back();
  return f.next < f.container->as_array().size();
}

// The frame is copied before the pop. advance then moves past the array in its parent. Unread
// elements make the call fail, for example "invalid length 3, expected fewer elements in array"
// after reading 2 of 3, but the stack has already been restored.
Status ValueSource::end_array() {
  Frame f = stack_.back();
  stack_.pop_back();
  advance();
  const auto len = f.container->as_array().size();
  if (f.next < len) return core::Error{"invalid length " + std::to_string(len) + ", expected fewer elements in array"};
  return {};
}

Status ValueSource::begin_object(std::string_view what) {
  const Value* v = current();
  if (!v || !v->is_object()) return invalid_type(what);
  stack_.push_back(Frame{v, 0});
  return {};
}

core::Result<bool> ValueSource::next_key(std::string& key) {
  Frame& f = stack_.back();
  const auto& o = f.container->as_object();
  if (f.next >= o.size()) return false;
  key = o[f.next].first;
  ++f.next;
  return true;
}

// Unread keys are allowed here, unlike unread elements in end_array.
Status ValueSource::end_object() {
  stack_.pop_back();
  advance();
  return {};
}

// Succeeds only when the whole text is one value with nothing but whitespace around it.
core::Result<Value> parse(std::string_view text) {
  TextSource src(text);
  Value v;
  if (auto st = src.read_value(v); !st) return std::move(st).take_error();
  if (auto st = src.finish(); !st) return std::move(st).take_error();
  return v;
}

}  // namespace json
