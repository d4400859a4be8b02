// Reading a playlist tag line's attribute list (internal to the proxy).
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace proxy {

// The tag's name: the text after '#' up to ':' or the line's end ("EXT-X-KEY" in
// "#EXT-X-KEY:METHOD=NONE"). line: trimmed, starting with '#'.
std::string_view tag_name(std::string_view line);

// Where the value of the attribute `name` lies in a tag line, from its first byte to its closing
// quote: the first attribute of exactly that name that starts the attribute list or follows a comma
// (blanks allowed between), outside quoted values, written with double quotes. Longer names that
// end the same way (a date range's X-ASSET-URI for URI) and text inside other quoted values are not
// it.
std::optional<std::pair<std::size_t, std::size_t>> quoted_attribute(std::string_view line,
                                                                    std::string_view name);

// The value itself, or nothing.
std::optional<std::string_view> quoted_attribute_text(std::string_view line, std::string_view name);

}  // namespace proxy
