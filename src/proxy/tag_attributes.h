// Reading a playlist tag line's attribute list (internal to the proxy).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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

// One attribute of a tag's attribute list as libavformat's HLS reader reads it
// (ff_parse_key_value): blanks and commas before it are skipped; its name is all the text up to the
// next '=' (commas, quotes and blanks included); its value is quoted when a '"' follows the '=' (up
// to the next '"' not taken by a backslash, or the list's end; a backslash takes the byte after it
// as it is) and bare otherwise (up to a blank or a comma). Its text is [at, end): from just after
// the '=' to just past the closing quote, when there is one.
struct Attribute {
  std::string_view name;
  std::size_t at = 0;
  std::size_t end = 0;
};

// The first attribute that starts at or after from in list (the text after a tag's ':'); nothing
// once the list is over. Read them all with next_attribute(list, previous->end).
std::optional<Attribute> next_attribute(std::string_view list, std::size_t from);

// The value of an attribute as libavformat reads it: quotes gone, backslash escapes resolved.
std::string attribute_value(std::string_view list, const Attribute& a);

}  // namespace proxy
