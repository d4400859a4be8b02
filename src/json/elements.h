// Walking the elements of a JSON array in text form without reading them into values: for large
// answers the program wrote itself (well formed), where only the cut points matter.
#pragma once

#include <cstddef>
#include <string_view>

namespace json {

// Where the element starting at `from` (just past the array's '[' or an element's ',') ends: the
// position of the ',' that follows it or of the array's closing ']' (text.size() when the text
// ends first). Brackets and commas inside strings and nested values are passed over.
std::size_t element_end(std::string_view text, std::size_t from);

// Where the string literal whose opening quote is at `quote` ends (one past its closing quote).
std::size_t string_end(std::string_view text, std::size_t quote);

}  // namespace json
