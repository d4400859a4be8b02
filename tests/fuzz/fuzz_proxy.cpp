// The proxy's request reader on arbitrary request heads, and the playlist rewriter on arbitrary
// playlists and base addresses: no crash or hang; the target is UTF-8 (or empty); a rewritten
// playlist is valid UTF-8, within its bound, at most one line out for every line in, and exactly as long
// as the size it asked the budget for (which may refuse it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "proxy/path_address.h"
#include "proxy/protocol.h"
#include "proxy/rewrite.h"

namespace {

// Lines as the rewrite and libavformat read them: each ends at "\n", "\r", "\r\n" or a NUL byte.
std::size_t lines_in(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t start = 0; start < text.size(); ++n) {
    const std::size_t end = text.find_first_of(std::string_view("\n\r\0", 3), start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (end != std::string_view::npos && text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);

  const proxy::Request req = proxy::parse_request(all);
  if (!core::is_valid_utf8(req.target)) std::abort();
  if (req.kind != proxy::RequestKind::Fetch && !req.target.empty()) std::abort();
  // A media-list request names a key within bound and a provider's manifest, and carries no range.
  if (!req.list_key.empty()) {
    if (req.kind != proxy::RequestKind::Fetch || req.list_key.size() > proxy::kMaxListKeyBytes ||
        !req.target.starts_with("http"))
      std::abort();
    for (const auto& [name, value] : req.forward)
      if (name == "range") std::abort();
  }
  // A remuxed segment names a provider's segment and init section, with ranges that read, and
  // carries no range.
  if (req.remux) {
    if (req.kind != proxy::RequestKind::Fetch || req.target != req.remux->segment.address ||
        !req.target.starts_with("http") || !req.remux->init.address.starts_with("http"))
      std::abort();
    for (const proxy::AddressPart* part : {&req.remux->segment, &req.remux->init})
      if (part->ranged && part->first > part->last) std::abort();
    for (const auto& [name, value] : req.forward)
      if (name == "range") std::abort();
  }
  (void)proxy::is_authorised(req, 41234, {"morvellance://localhost"});
  if (!proxy::has_invalid_header_value(req.forward))
    for (const auto& [name, value] : req.forward)
      if (value.find_first_of("\r\n") != std::string::npos) std::abort();

  // First byte: the length of the base address that follows; the rest is the playlist.
  if (size < 1) return 0;
  const std::size_t base_len = std::min<std::size_t>(data[0] % 96, size - 1);
  const std::string_view base = all.substr(1, base_len);
  const std::string_view text = all.substr(1 + base_len);
  if (!core::is_valid_utf8(text)) return 0;  // the proxy rewrites only valid UTF-8
  const proxy::RewriteLimits limits{std::size_t(1) << 16, 512};
  // The budget's room, from the first byte's high part: 2, 8 or 32 times the playlist's length,
  // so that some rewritten texts fit and some do not.
  const std::size_t room = text.size() << (2 * (data[0] / 96) + 1);
  std::size_t asked = 0;
  auto out = proxy::rewrite_playlist(text, base, 41234, limits, [&](std::size_t n) {
    asked = n;
    return n <= room;
  });
  if (!out) {
    if (out.error() == "no room for the rewritten playlist") {
      if (asked <= room) std::abort();
      return 0;
    }
    if (!out.error().starts_with("rewritten playlist larger than ") &&
        !out.error().starts_with("playlist address longer than "))
      std::abort();
    return 0;
  }
  if (out->size() != asked) std::abort();
  if (out->size() > limits.max_output || !core::is_valid_utf8(*out)) std::abort();
  if (!out->empty() && out->back() != '\n') std::abort();
  // Lines go (addresses of other schemes, and the tags that describe them); none is added.
  if (lines_in(*out) > lines_in(text)) std::abort();
  return 0;
}
