/*
 * Reads the attributes of playlist tag lines in two ways. quoted_attribute scans a whole line for
 * one named, double-quoted attribute and gives the byte positions of its value. next_attribute and
 * attribute_value walk an attribute list one attribute at a time, reading names, bare and quoted
 * values and backslash escapes as libavformat does. Positions and views refer into the caller's
 * string, which must outlive them.
 */
#include "proxy/tag_attributes.h"

namespace proxy {
namespace {

// libavformat's av_isspace.
bool blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

std::string_view tag_name(std::string_view line) {
  if (line.starts_with('#')) line.remove_prefix(1);
  // With no ':', find gives npos and the whole rest of the line is the name: "#EXTM3U" gives
  // "EXTM3U".
  return line.substr(0, line.find(':'));
}

std::optional<std::pair<std::size_t, std::size_t>> quoted_attribute(std::string_view line,
                                                                    std::string_view name) {
  bool quoted = false;
  char before = 0;  // the last byte outside quotes that is not a blank
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') quoted = false;
      // After a closing quote, before is '"', so a name that follows a quoted value with no comma
      // between them does not match.
      before = c;
      continue;
    }
    // A match counts only where the last non-blank byte outside quotes is ':' or ','. Inside
    // X-ASSET-URI the byte before "URI" is '-', so that name is passed over.
    if ((before == ':' || before == ',') && line.substr(i, name.size()) == name &&
        line.substr(i + name.size(), 2) == "=\"") {
      const std::size_t value_at = i + name.size() + 2;
      const std::size_t close = line.find('"', value_at);
      if (close == std::string_view::npos) return std::nullopt;
      return std::make_pair(value_at, close);
    }
    if (c == '"') quoted = true;
    if (c != ' ' && c != '\t') before = c;
  }
  return std::nullopt;
}

std::optional<std::string_view> quoted_attribute_text(std::string_view line,
                                                      std::string_view name) {
  const auto at = quoted_attribute(line, name);
  if (!at) return std::nullopt;
  return line.substr(at->first, at->second - at->first);
}

std::optional<Attribute> next_attribute(std::string_view list, std::size_t from) {
  std::size_t i = from;
  while (i < list.size() && (blank(list[i]) || list[i] == ',')) ++i;
  const std::size_t eq = list.find('=', i);
  if (i >= list.size() || eq == std::string_view::npos) return std::nullopt;
  // Example: in A=1, B="x" the first call gives name A with at = end = 2, and the bare value stops
  // at the comma, so end is 3. The next call, from 3, skips ", " to B: at is 7 and end is 10, just
  // past the closing quote.
  Attribute a{list.substr(i, eq - i), eq + 1, eq + 1};
  std::size_t& p = a.end;
  if (p < list.size() && list[p] == '"') {
    for (++p; p < list.size() && list[p] != '"'; ++p)
      if (list[p] == '\\' && ++p == list.size()) {
        --p;  // a backslash that ends the list ends the value, and is no part of it
        return a;
      }
    if (p < list.size()) ++p;
  } else {
    while (p < list.size() && !blank(list[p]) && list[p] != ',') ++p;
  }
  return a;
}

std::string attribute_value(std::string_view list, const Attribute& a) {
  const std::string_view raw = list.substr(a.at, a.end - a.at);
  if (!raw.starts_with('"')) return std::string(raw);
  std::string value;
  value.reserve(raw.size());
  // A quoted value with no closing quote runs to the end of its text.
  for (std::size_t i = 1; i < raw.size() && raw[i] != '"'; ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

}  // namespace proxy
