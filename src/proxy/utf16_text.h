// Lists written in UTF-16: libmpv reads a body that starts with a UTF-16 byte-order mark as UTF-16
// text (lists of every kind it reads itself), so the proxy must be able to read such a list to
// hold and rewrite it.
#pragma once

#include <string>
#include <string_view>

#include "core/mapped_text.h"

namespace proxy {

// True when bytes start with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian).
bool starts_with_utf16_bom(std::string_view bytes);

// The UTF-8 form of the UTF-16 text after the byte-order mark bytes starts with (which must be
// there). Read leniently: a lone surrogate, and an odd byte at the end, become U+FFFD. Each two
// bytes become at most three.
std::string utf8_from_utf16(std::string_view bytes);
// The same, appended to out.
void append_utf8_from_utf16(core::MappedText& out, std::string_view bytes);

}  // namespace proxy
