// What the proxy reads from an upstream answer before it passes it on: the Content-Range,
// Accept-Ranges and Content-Type values, the requested address, and the body's first bytes; and
// the Range value it passes upstream.
//
// Input: lines split at '\n': a Range or Content-Range value, an Accept-Ranges value, a content
// type, the requested address; the rest is the start of the body.
//
// Checked: a parsed Content-Range holds together (both ends or neither, F <= L < T) and its text
// parses back to the same; a Range passed on is "bytes=" with digits and one '-', and passes
// again unchanged; Accept-Ranges is "bytes" or "none" and says what the value said; the content
// type sent is printable and is the upstream one whenever that was; the answer head the page gets
// holds no line of the upstream's making; the body's kind, once decided, does not change as more
// bytes come.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "proxy/protocol.h"
#include "proxy/ranges.h"

namespace {

// The next line of rest (without its '\n'); rest keeps what follows.
std::string_view take_line(std::string_view& rest) {
  const std::size_t nl = rest.find('\n');
  const std::string_view line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  return line;
}

bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c <= 0x7E);
  });
}

std::string_view blanks_trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void check_content_range(std::string_view value) {
  const auto r = proxy::parse_content_range(value);
  if (!r) return;
  if (r->first.has_value() != r->last.has_value()) std::abort();
  if (r->first) {
    if (*r->first > *r->last) std::abort();
    if (r->total && *r->last >= *r->total) std::abort();
    if (r->length() != *r->last - *r->first + 1) std::abort();
  } else if (!r->total || r->length()) {
    std::abort();
  }
  const std::string text = r->text();
  if (!text.starts_with("bytes ") || !printable(text)) std::abort();
  const auto again = proxy::parse_content_range(text);
  if (!again || again->first != r->first || again->last != r->last || again->total != r->total ||
      again->text() != text)
    std::abort();
}

void check_range(std::string_view value) {
  const auto forwarded = proxy::range_to_forward(value);
  if (!forwarded) return;
  if (!forwarded->starts_with("bytes=")) std::abort();
  const std::string_view bounds = std::string_view(*forwarded).substr(6);
  if (std::count(bounds.begin(), bounds.end(), '-') != 1 || bounds.size() < 2) std::abort();
  if (!std::all_of(bounds.begin(), bounds.end(), [](char c) { return c == '-' || (c >= '0' && c <= '9'); }))
    std::abort();
  if (proxy::range_to_forward(*forwarded) != forwarded) std::abort();
}

void check_accept_ranges(std::string_view value) {
  const auto unit = proxy::accept_ranges(value);
  if (!unit) return;
  if (*unit != "bytes" && *unit != "none") std::abort();
  if (!core::ascii_iequals(blanks_trimmed(value), *unit)) std::abort();
}

// The head goes to the page as the proxy writes it for a streamed part: every line ends with
// "\r\n", no line end stands alone, and the blank line comes only at its end.
void check_head(const std::string& head) {
  if (!head.ends_with("\r\n\r\n") || head.find("\r\n\r\n") != head.size() - 4) std::abort();
  for (std::size_t i = 0; i < head.size(); ++i) {
    const auto c = static_cast<unsigned char>(head[i]);
    if (c == '\r' && (i + 1 == head.size() || head[i + 1] != '\n')) std::abort();
    if (c == '\n' && (i == 0 || head[i - 1] != '\r')) std::abort();
    if (c != '\r' && c != '\n' && !(c == '\t' || (c >= 0x20 && c <= 0x7E))) std::abort();
  }
}

std::string check_content_type(std::string_view value) {
  const std::string upstream(value);
  const std::string sent = proxy::answer_content_type(&upstream);
  if (sent.empty() && !upstream.empty()) std::abort();
  if (!printable(sent)) std::abort();
  if (printable(upstream) ? sent != upstream : sent != "application/octet-stream") std::abort();
  if (proxy::answer_content_type(nullptr) != "application/octet-stream") std::abort();
  return sent;
}

// The kind is read again as every byte comes; once decided it stays. The first bytes the proxy
// holds are at most a kilobyte, so longer starts are read whole only.
void check_body_start(std::string_view body) {
  constexpr std::size_t kPrefixes = 64;
  std::optional<proxy::BodyStart> decided;
  const auto look = [&](std::string_view first) {
    const proxy::BodyStart kind = proxy::body_start(first);
    if (decided && kind != *decided) std::abort();
    if (kind != proxy::BodyStart::Undecided) decided = kind;
  };
  if (proxy::body_start({}) != proxy::BodyStart::Undecided) std::abort();
  for (std::size_t n = 1; n <= std::min(body.size(), kPrefixes); ++n) look(body.substr(0, n));
  look(body.substr(0, std::min<std::size_t>(body.size(), 1024)));
  look(body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view range = take_line(rest);
  const std::string_view accept = take_line(rest);
  const std::string_view type = take_line(rest);
  const std::string_view address = take_line(rest);

  check_content_range(range);
  check_range(range);
  check_accept_ranges(accept);
  const std::string sent_type = check_content_type(type);
  (void)address;  // read off the input for the corpus's layout; what is held is the body's start
  check_body_start(rest);

  // The head of a part, built from what the upstream said as the proxy builds it.
  std::string extra;
  if (const auto unit = proxy::accept_ranges(accept)) extra += "Accept-Ranges: " + std::string(*unit) + "\r\n";
  const auto part = proxy::parse_content_range(range);
  if (part) extra += "Content-Range: " + part->text() + "\r\n";
  check_head(proxy::success_head(part ? 206 : 200, sent_type, part ? part->length() : std::nullopt, extra));
  return 0;
}
