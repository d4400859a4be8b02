// UTF-8 helpers for text that comes from outside (provider bodies, files, the page).
//
// Provider text is taken leniently: invalid byte sequences become U+FFFD, one replacement per
// maximal invalid subpart (as browsers decode), so a multi-byte character cut short shows as a
// single U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/mapped_text.h"

namespace core {

bool is_valid_utf8(std::string_view s);

// The byte length (1 to 4) of the valid UTF-8 character s starts with, or 0 when it starts with
// none (also when s is empty or ends inside the character).
std::size_t utf8_char_length(std::string_view s);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t c);
void append_utf8(MappedText& out, char32_t c);

// s itself when it is valid UTF-8, otherwise its lossy decoding.
std::string utf8_lossy(std::string s);
std::string utf8_lossy(std::string_view s);
// Appends s when it is valid UTF-8, otherwise its lossy decoding.
void append_utf8_lossy(MappedText& out, std::string_view s);

// The first max_chars characters (Unicode scalar values) of valid UTF-8 text.
std::string_view utf8_prefix(std::string_view valid, std::size_t max_chars);

// Removes Unicode White_Space (U+0009-U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000-U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000) from both ends. Bytes that are not valid UTF-8 are
// never taken for white space.
std::string_view trim_unicode(std::string_view s);

// Equal when ASCII letters are compared without case (other bytes as they are).
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace core
