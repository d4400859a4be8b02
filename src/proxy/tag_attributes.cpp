#include "proxy/tag_attributes.h"

namespace proxy {

std::string_view tag_name(std::string_view line) {
  if (line.starts_with('#')) line.remove_prefix(1);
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
      before = c;
      continue;
    }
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

}  // namespace proxy
