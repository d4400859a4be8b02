/*
 * Passes icy title headers between a native player's request and a station's answer.
 * asks_for_titles looks for the ask among the forwarded headers, and icy_lines copies back those
 * icy-* answer headers that can be written out as header lines.
 */
#include "proxy/icy.h"

#include <algorithm>

namespace proxy {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(char(c)) != std::string_view::npos;
}

// CR and LF are below 0x20, so a value holding either is skipped rather than breaking the answer's
// lines.
bool is_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

}  // namespace

bool asks_for_titles(const net::Headers& forwarded) {
  return std::any_of(forwarded.begin(), forwarded.end(), [](const auto& h) { return h.first == kIcyAsk; });
}

std::string icy_lines(const net::Headers& upstream) {
  std::string lines;
  for (const auto& [name, value] : upstream) {
    if (!name.starts_with("icy-") || !std::all_of(name.begin(), name.end(), is_token_char) ||
        !std::all_of(value.begin(), value.end(), [](char c) { return is_value_char(static_cast<unsigned char>(c)); }))
      continue;
    lines += name + ": " + value + "\r\n";
  }
  return lines;
}

}  // namespace proxy
