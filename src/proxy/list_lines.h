// The lines of a playlist as libavformat's HLS reader reads them (internal to the proxy). Every
// reading of a list's lines goes through here, so that what one part of the rewrite takes for a
// line (a variable's definition) is what another takes for one (an address) and what the player
// takes for one.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/utf8.h"

namespace proxy {

struct ListLine {
  std::string_view text;     // without its line end
  std::string_view trimmed;  // blanks at both ends removed
  std::size_t next = 0;      // where the line after it starts
};

// The line that starts at start: it ends at "\n", "\r" (with a "\n" after it, the two are one end)
// or a NUL byte.
inline ListLine list_line_at(std::string_view text, std::size_t start) {
  std::size_t end = start;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r' && text[end] != '\0') ++end;
  ListLine l;
  l.text = text.substr(start, end - start);
  l.next = end == text.size() ? end : end + 1;
  if (end < text.size() && text[end] == '\r' && l.next < text.size() && text[l.next] == '\n') ++l.next;
  l.trimmed = core::trim_unicode(l.text);
  return l;
}

}  // namespace proxy
