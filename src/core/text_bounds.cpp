#include "core/text_bounds.h"

#include "core/utf8.h"

namespace core {

std::string_view bounded_text(std::string_view s, std::size_t max_chars) {
  // A character takes at least one byte: a text of no more bytes is within the bound, and is
  // not looked at (nearly every text is).
  if (s.size() <= max_chars) return s;
  return utf8_prefix(s, max_chars);
}

void bound_text(std::string& s, std::size_t max_chars) {
  const std::size_t keep = bounded_text(s, max_chars).size();
  if (keep < s.size()) {
    s.resize(keep);
    s.shrink_to_fit();
  }
}

void bound_text(std::optional<std::string>& s, std::size_t max_chars) {
  if (s) bound_text(*s, max_chars);
}

void bound_image_address(std::optional<std::string>& address) {
  if (address && address->size() > text_bounds::kImageAddressBytes) address.reset();
}

std::optional<std::string_view> bounded_image_address(std::optional<std::string_view> address) {
  if (address && address->size() > text_bounds::kImageAddressBytes) return std::nullopt;
  return address;
}

}  // namespace core
