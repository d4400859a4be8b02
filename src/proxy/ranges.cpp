/*
 * Checks the byte-range headers on their way through the proxy. range_to_forward takes one range
 * from the player's Range value and rebuilds it with a lower-case "bytes=" prefix.
 * parse_content_range reads an upstream Content-Range into first, last and total, and text writes
 * it back. accept_ranges keeps only "bytes" or "none". Every number passes the same digit check,
 * so none reaches 2^63.
 */
#include "proxy/ranges.h"

#include <charconv>

#include "core/utf8.h"

namespace proxy {
namespace {

constexpr std::size_t kMaxDigits = 18;  // below 2^63: no overflow, and sizes far beyond any file

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Digits only, 1 to kMaxDigits of them.
std::optional<std::uint64_t> number(std::string_view s) {
  if (s.empty() || s.size() > kMaxDigits) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t n = 0;
  // Cannot fail here: the digits were checked, and 18 of them fit in 64 bits.
  std::from_chars(s.data(), s.data() + s.size(), n);
  return n;
}

// "F-L" with F <= L; "F-" when open_end.
bool split_span(std::string_view s, bool open_end, std::optional<std::uint64_t>& first,
                std::optional<std::uint64_t>& last) {
  const std::size_t dash = s.find('-');
  if (dash == std::string_view::npos) return false;
  first = number(s.substr(0, dash));
  if (!first) return false;
  const std::string_view rest = s.substr(dash + 1);
  // "5-" passes only for a Range; a Content-Range span must name its last byte.
  if (rest.empty()) return open_end;
  last = number(rest);
  // "10-5" is refused; "5-5" is one byte.
  return last && *first <= *last;
}

}  // namespace

std::optional<std::string> range_to_forward(std::string_view value) {
  value = trimmed(value);
  if (value.size() < 6 || !core::ascii_iequals(value.substr(0, 6), "bytes=")) return std::nullopt;
  const std::string_view spec = value.substr(6);
  // A suffix: "-500" asks for the last 500 bytes, and "-" alone fails because the empty number
  // does.
  if (spec.starts_with('-')) {
    if (!number(spec.substr(1))) return std::nullopt;
  } else {
    std::optional<std::uint64_t> first, last;
    if (!split_span(spec, true, first, last)) return std::nullopt;
  }
  // The span goes on as received, with only the prefix's case changed: "BYTES=0-99" becomes
  // "bytes=0-99".
  return "bytes=" + std::string(spec);
}

std::optional<std::uint64_t> ContentRange::length() const {
  if (!first || !last) return std::nullopt;
  // "bytes 0-99/1000" gives 99 - 0 + 1 = 100. Parsing keeps first <= last, so this cannot wrap.
  return *last - *first + 1;
}

std::string ContentRange::text() const {
  std::string t = "bytes ";
  t += first ? std::to_string(*first) + "-" + std::to_string(*last) : "*";
  t += "/";
  t += total ? std::to_string(*total) : "*";
  return t;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  value = trimmed(value);
  if (value.size() < 6 || !core::ascii_iequals(value.substr(0, 6), "bytes ")) return std::nullopt;
  const std::string_view spec = trimmed(value.substr(6));
  const std::size_t slash = spec.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view span = spec.substr(0, slash);
  const std::string_view total = spec.substr(slash + 1);
  ContentRange r;
  if (total != "*") {
    r.total = number(total);
    if (!r.total) return std::nullopt;
  }
  if (span == "*") {
    if (!r.total) return std::nullopt;
    return r;
  }
  if (!split_span(span, false, r.first, r.last)) return std::nullopt;
  // "bytes 0-1000/1000" is refused: the last byte must fall inside the total.
  if (r.total && *r.last >= *r.total) return std::nullopt;
  return r;
}

std::optional<std::string_view> accept_ranges(std::string_view value) {
  value = trimmed(value);
  if (core::ascii_iequals(value, "bytes")) return "bytes";
  if (core::ascii_iequals(value, "none")) return "none";
  return std::nullopt;
}

}  // namespace proxy
