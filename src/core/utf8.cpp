#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace core {

namespace {

// Length of the valid sequence starting at p (1-4), or 0 when the bytes there do not start one;
// in that case *bad receives the length of the maximal invalid subpart (at least 1).
std::size_t sequence_length(const unsigned char* p, const unsigned char* end, std::size_t* bad) {
  const unsigned c = p[0];
  std::size_t need = 0;
  unsigned lo = 0x80, hi = 0xBF;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    *bad = 1;
    return 0;
  }
  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (p + i >= end) break;
    const unsigned b = p[i];
    if (i == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) break;
  }
  if (i == need + 1) return need + 1;
  *bad = i;
  return 0;
}

bool all_ascii8(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return (w & 0x8080808080808080ULL) == 0;
}

}  // namespace

bool is_valid_utf8(std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  while (p < end) {
    if (end - p >= 16 && all_ascii8(p) && all_ascii8(p + 8)) {
      p += 16;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    std::size_t bad = 0;
    std::size_t n = sequence_length(p, end, &bad);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::size_t utf8_char_length(std::string_view s) {
  if (s.empty()) return 0;
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t bad = 0;
  return sequence_length(p, p + s.size(), &bad);
}

namespace {

template <class Text>
void put_utf8(Text& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends s, each maximal invalid subpart replaced by U+FFFD.
template <class Text>
void put_lossy(Text& out, std::string_view s) {
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  const auto end = p + s.size();
  while (p < end) {
    std::size_t bad = 0;
    std::size_t n = sequence_length(p, end, &bad);
    if (n) {
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else {
      out += "\xEF\xBF\xBD";
      p += bad;
    }
  }
}

}  // namespace

void append_utf8(std::string& out, char32_t c) { put_utf8(out, c); }
void append_utf8(MappedText& out, char32_t c) { put_utf8(out, c); }

std::string utf8_lossy(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + s.size() / 8 + 16);
  put_lossy(out, s);
  return out;
}

void append_utf8_lossy(MappedText& out, std::string_view s) {
  if (is_valid_utf8(s))
    out.append(s);
  else
    put_lossy(out, s);
}

std::string utf8_lossy(std::string s) {
  if (is_valid_utf8(s)) return s;
  return utf8_lossy(std::string_view(s));
}

std::string_view utf8_prefix(std::string_view valid, std::size_t max_chars) {
  std::size_t i = 0, chars = 0;
  while (i < valid.size() && chars < max_chars) {
    ++i;
    while (i < valid.size() && (static_cast<unsigned char>(valid[i]) & 0xC0) == 0x80) ++i;
    ++chars;
  }
  return valid.substr(0, i);
}

namespace {

// Byte length of the white-space character at the front of s, 0 when there is none.
std::size_t ws_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s[0]);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (s.size() >= 2 && c == 0xC2) {
    const auto b = static_cast<unsigned char>(s[1]);
    return (b == 0x85 || b == 0xA0) ? 2 : 0;
  }
  if (s.size() < 3) return 0;
  const auto b = static_cast<unsigned char>(s[1]), d = static_cast<unsigned char>(s[2]);
  if (c == 0xE1) return (b == 0x9A && d == 0x80) ? 3 : 0;
  if (c == 0xE2) {
    if (b == 0x80) return ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) ? 3 : 0;
    if (b == 0x81) return d == 0x9F ? 3 : 0;
    return 0;
  }
  if (c == 0xE3) return (b == 0x80 && d == 0x80) ? 3 : 0;
  return 0;
}

// Byte length of the white-space character at the end of s, 0 when there is none. A suffix that
// spells such a character always is one: its first byte is a lead byte, which never continues an
// earlier sequence.
std::size_t ws_back(std::string_view s) {
  if (s.empty()) return 0;
  const auto c = static_cast<unsigned char>(s.back());
  if (c == 0x20 || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (s.size() >= 2 && ws_front(s.substr(s.size() - 2)) == 2) return 2;
  if (s.size() >= 3 && ws_front(s.substr(s.size() - 3)) == 3) return 3;
  return 0;
}

}  // namespace

std::string_view trim_unicode(std::string_view s) {
  while (std::size_t n = ws_front(s)) s.remove_prefix(n);
  while (std::size_t n = ws_back(s)) s.remove_suffix(n);
  return s;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace core
