#include "proxy/variables.h"

#include <algorithm>

#include "core/utf8.h"
#include "net/url.h"
#include "proxy/list_lines.h"
#include "proxy/tag_attributes.h"

namespace proxy {
namespace {

bool name_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

bool is_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!name_byte(c)) return false;
  return true;
}

// The value of the first parameter called name in the address's query, as written.
std::optional<std::string_view> query_parameter(std::string_view address, std::string_view name) {
  const std::size_t hash = address.find('#');
  address = address.substr(0, hash);
  const std::size_t question = address.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = address.substr(question + 1);
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t eq = pair.find('=');
    const std::string_view key = pair.substr(0, eq);
    if (key.find('%') == std::string_view::npos ? key == name : net::percent_decode(key) == name)
      return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
  }
  return std::nullopt;
}

// A query parameter's value as the variable holds it: percent-decoded, as RFC 8216bis asks, except
// for the bytes that cannot stand as they are in a playlist line, in a quoted attribute or in an
// address (control characters, DEL, '"', bytes that are not UTF-8), which are encoded again. The
// value is written both into addresses and into the definition the player is told; the address
// keeps the bytes the provider wrote, and no line can be split or quote closed by a value.
std::string query_value(std::string_view written) {
  const std::string decoded = net::percent_decode(written);
  std::string out;
  out.reserve(decoded.size());
  for (std::size_t at = 0; at < decoded.size();) {
    const std::string_view rest = std::string_view(decoded).substr(at);
    const std::size_t n = core::utf8_char_length(rest);
    const auto c = static_cast<unsigned char>(rest.front());
    if (n == 0 || c < 0x20 || c == 0x7F || c == '"') {
      out += net::percent_encode(rest.substr(0, 1));
      ++at;
    } else {
      out.append(rest.substr(0, n));
      at += n;
    }
  }
  return out;
}

}  // namespace

Variables Variables::defined_in(std::string_view text, std::string_view base) {
  Variables vars;
  // Most playlists define nothing: one search decides.
  if (text.find("#EXT-X-DEFINE:") == std::string_view::npos) return vars;
  // The lines the rewrite and the player read: a definition is one of their lines, whatever ends it.
  for (std::size_t start = 0; start < text.size() && vars.values_.size() < kMaxVariables;) {
    const ListLine l = list_line_at(text, start);
    start = l.next;
    const std::string_view line = l.trimmed;
    if (!line.starts_with('#') || tag_name(line) != "EXT-X-DEFINE") continue;
    if (const auto name = quoted_attribute_text(line, "NAME")) {
      const auto value = quoted_attribute_text(line, "VALUE");
      if (is_name(*name) && value) vars.values_.try_emplace(*name, Value{*value, {}, false});
    } else if (const auto param = quoted_attribute_text(line, "QUERYPARAM")) {
      const auto value = query_parameter(base, *param);
      if (is_name(*param) && value)
        vars.values_.try_emplace(*param, Value{{}, query_value(*value), true});
    }
  }
  return vars;
}

std::optional<std::string> Variables::substitute(std::string_view text, std::size_t max) const {
  std::string out;
  std::size_t at = 0;
  const auto put = [&](std::string_view piece) {
    if (out.size() + piece.size() > max) return false;
    out.append(piece);
    return true;
  };
  while (at < text.size()) {
    const std::size_t open = values_.empty() ? std::string_view::npos : text.find("{$", at);
    if (open == std::string_view::npos) break;
    // The name ends at the first byte a name cannot hold, so no reference is read twice.
    std::size_t end = open + 2;
    while (end < text.size() && name_byte(text[end])) ++end;
    const auto found = end < text.size() && text[end] == '}'
                           ? values_.find(text.substr(open + 2, end - open - 2))
                           : values_.end();
    if (found == values_.end()) {
      if (!put(text.substr(at, end - at))) return std::nullopt;
      at = end;
      continue;
    }
    if (!put(text.substr(at, open - at)) || !put(found->second.view())) return std::nullopt;
    at = end + 1;
  }
  if (!put(text.substr(std::min(at, text.size())))) return std::nullopt;
  return out;
}

std::optional<std::string_view> Variables::from_query(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end() || !found->second.from_query) return std::nullopt;
  return found->second.view();
}

}  // namespace proxy
