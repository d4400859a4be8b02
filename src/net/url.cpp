/*
 * Percent-encoding and decoding of single bytes: percent_encode_to escapes everything outside the
 * unreserved set, percent_encode wraps it into a fresh string, and percent_decode reverses %XX
 * escapes while passing other bytes through.
 */
#include "net/url.h"

#include <array>

namespace net {

namespace {

constexpr bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void percent_encode_to(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // A table with one flag per byte value, built at compile time, so the loop below does one lookup
  // per byte.
  static constexpr auto kUnreserved = [] {
    std::array<bool, 256> t{};
    for (unsigned c = 0; c < 256; ++c) t[c] = unreserved(static_cast<unsigned char>(c));
    return t;
  }();
  out.reserve(out.size() + s.size() + s.size() / 4 + 16);
  std::size_t run = 0;  // bytes from here on up to i stay as they are
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (kUnreserved[c]) continue;
    // The pending run of unreserved bytes is appended in one go, then the byte as %XX in
    // upper-case hex: "a b" becomes "a%20b".
    out.append(s.data() + run, i - run);
    const char e[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(e, 3);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string percent_encode(std::string_view s) {
  std::string out;
  percent_encode_to(out, s);
  return out;
}

std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Needs two bytes after '%'; "%4" at the end, or "%zz", is copied as written, while "%2f"
    // gives '/'.
    if (s[i] == '%' && i + 2 < s.size()) {
      int hi = hex_value(s[i + 1]);
      int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace net
