/*
 * Converts UTF-16 text that follows a byte-order mark to UTF-8. One template writes into either
 * std::string or core::MappedText, reading code units in the mark's byte order and joining
 * surrogate pairs.
 */
#include "proxy/utf16_text.h"

#include "core/utf8.h"

namespace proxy {

bool starts_with_utf16_bom(std::string_view bytes) {
  return bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
}

namespace {

template <class Text>
void put_utf8_from_utf16(Text& out, std::string_view bytes) {
  const bool little = bytes.starts_with("\xFF\xFE");
  // The caller guarantees the mark; only its two bytes are dropped.
  bytes.remove_prefix(2);
  const auto unit = [&](std::size_t i) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char32_t>(little ? (b << 8 | a) : (a << 8 | b));
  };
  std::size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    const char32_t u = unit(i);
    // A high surrogate pairs only when a whole unit follows it. Example: D83D DE00 gives 0x10000 +
    // (0x3D << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      const char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        core::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate left unpaired becomes U+FFFD.
    core::append_utf8(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : u);
  }
  if (i < bytes.size()) core::append_utf8(out, 0xFFFD);
}

}  // namespace

std::string utf8_from_utf16(std::string_view bytes) {
  std::string out;
  // Each two bytes give at most three, plus three for a trailing odd byte's U+FFFD.
  out.reserve(bytes.size() / 2 * 3 + 3);
  put_utf8_from_utf16(out, bytes);
  return out;
}

void append_utf8_from_utf16(core::MappedText& out, std::string_view bytes) { put_utf8_from_utf16(out, bytes); }

}  // namespace proxy
