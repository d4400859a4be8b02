/*
 * Writes JSON text into a string the caller owns. Every value call runs before_value, which uses
 * the open_ stack (one "has an element" flag per open container) to place commas and, in pretty
 * mode, newlines and indentation. key() sets after_key_ so the value that follows sits right after
 * the colon. Doubles take the digits of std::to_chars' shortest scientific form and are laid out
 * in plain or exponent form. Strings are scanned eight bytes at a time, and only runs that need
 * escaping are rewritten.
 */
#include "json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Digits and decimal exponent of the shortest representation that reads back to v (v finite, > 0).
// value = 0.d1d2...dn * 10^point, i.e. point = position of the decimal point from the left.
void shortest_digits(double v, char* digits, int& n, int& point) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  char* end = res.ptr;
  // The scientific form has one digit before the point, so dropping the '.' leaves the digits. For
  // example, 1.5 gives "1.5e+00", so the digits are "15" and n is 2.
  char* e = static_cast<char*>(std::memchr(buf, 'e', static_cast<std::size_t>(end - buf)));
  n = 0;
  for (char* p = buf; p < e; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  // std::from_chars does not accept a leading '+', so it is stepped over. Then point = exp + 1, so
  // 1.5 gives point 1.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exp);
  point = exp + 1;
}

}  // namespace

void append_double(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  // Tested with signbit rather than a comparison, so negative zero is written as "-0.0".
  if (std::signbit(v)) out += '-';
  v = std::fabs(v);
  if (v == 0) {
    out += "0.0";
    return;
  }
  char d[32];
  int n = 0, kk = 0;
  shortest_digits(v, d, n, kk);
  // Worked cases. 12: digits "12", kk 2, k 0, giving "12.0". 1.5: kk 1, k -1, giving "1.5". 0.1:
  // kk 0, giving "0.1". 1e-7: kk -6, below the plain range, giving "1e-7". 1e16: kk 17, above 16,
  // giving "1e16".
  const int k = kk - n;  // value = digits * 10^k
  if (0 <= k && kk <= 16) {
    out.append(d, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (0 < kk && kk <= 16) {
    out.append(d, static_cast<std::size_t>(kk));
    out += '.';
    out.append(d + kk, static_cast<std::size_t>(n - kk));
  } else if (-5 < kk && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(d, static_cast<std::size_t>(n));
  } else {
    out += d[0];
    if (n > 1) {
      out += '.';
      out.append(d + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
}

std::string format_double(double v) {
  std::string s;
  append_double(s, v);
  return s;
}

namespace {

// True when any of the eight bytes is a control character, '"' or '\\' (exact: no false negatives).
inline bool word_needs_escape(std::uint64_t x) {
  constexpr std::uint64_t ones = 0x0101010101010101ULL, high = 0x8080808080808080ULL;
  auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & high; };
  // Subtracting 0x20 from each byte borrows into the high bit for bytes below a space, and "& ~x"
  // drops bytes that already had the high bit set. XOR with the quote and backslash patterns turns
  // those bytes into zeros for has_zero. A flagged word only falls back to the per-byte checks
  // below.
  std::uint64_t below_space = (x - ones * 0x20) & ~x & high;
  return (below_space | has_zero(x ^ (ones * 0x22)) | has_zero(x ^ (ones * 0x5C))) != 0;
}

}  // namespace

void append_escaped(std::string& out, std::string_view s) {
  out += '"';
  std::size_t start = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Long runs of plain text are checked eight bytes at a time.
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (word_needs_escape(w)) break;
      i += 8;
    }
    // The word loop can reach the end of the string, so nothing is left to test one byte at a
    // time.
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Plain bytes are not copied one by one. The run from start up to an escaped byte is appended
    // in one piece, and the final run is appended after the loop.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + start, i - start);
    start = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  out.append(s.data() + start, s.size() - start);
  out += '"';
}

void Writer::newline_indent(std::size_t depth) {
  out_ += '\n';
  for (std::size_t i = 0; i < depth; ++i) out_.append(indent_);
}

// A value right after a key gets no separator, and neither does a top-level value. Inside a
// container, the first element only sets the flag; later ones get a comma first. The indent depth
// is open_.size(), the number of open containers.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (open_.empty()) return;
  if (open_.back()) out_ += ',';
  open_.back() = true;
  if (!indent_.empty()) newline_indent(open_.size());
}

void Writer::null() { before_value(); out_ += "null"; }
void Writer::boolean(bool b) { before_value(); out_ += b ? "true" : "false"; }

void Writer::i64(std::int64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::u64(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
}

void Writer::f64(double v) { before_value(); append_double(out_, v); }
void Writer::string(std::string_view s) { before_value(); append_escaped(out_, s); }
// The text is not checked. It counts as one value for comma placement.
void Writer::raw(std::string_view json_text) { before_value(); out_.append(json_text); }

void Writer::begin_array() { before_value(); out_ += '['; open_.push_back(false); }
void Writer::begin_object() { before_value(); out_ += '{'; open_.push_back(false); }

// An empty container closes on the same line as it opened, giving "[]". A non-empty one closes on
// its own line at the parent's depth. Each call must follow a matching begin_array.
void Writer::end_array() {
  bool had = open_.back();
  open_.pop_back();
  if (had && !indent_.empty()) newline_indent(open_.size());
  out_ += ']';
}

void Writer::end_object() {
  bool had = open_.back();
  open_.pop_back();
  if (had && !indent_.empty()) newline_indent(open_.size());
  out_ += '}';
}

// A key goes through before_value, so it receives the comma and indent an element would. Nothing
// checks that an object is open.
void Writer::key(std::string_view k) {
  before_value();
  append_escaped(out_, k);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
}

void Writer::value(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: null(); break;
    case Value::Type::Bool: boolean(v.as_bool()); break;
    case Value::Type::Int: i64(v.as_i64()); break;
    case Value::Type::UInt: u64(v.as_u64()); break;
    case Value::Type::Double: f64(v.as_double_exact()); break;
    case Value::Type::String: string(v.as_string()); break;
    case Value::Type::Array:
      begin_array();
      for (const auto& e : v.as_array()) value(e);
      end_array();
      break;
    case Value::Type::Object:
      begin_object();
      for (const auto& [k, e] : v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

std::string to_string(const Value& v) {
  std::string out;
  Writer w(out);
  w.value(v);
  return out;
}

std::string to_pretty_string(const Value& v, std::string_view indent) {
  std::string out;
  Writer w(out, indent);
  w.value(v);
  return out;
}

}  // namespace json
