// The M3U scanner fed arbitrary bytes in arbitrary pieces: the entries it hands over, its counts
// and its error must not depend on how the text is split, and both writers of the catalogue
// answer must agree on every text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "json/codec.h"
#include "json/value.h"
#include "playlist/m3u.h"

namespace {

std::string render(const playlist::M3uEntry& e) {
  std::string s = e.movie ? "M|" : "C|";
  s.append(e.title).append("|").append(e.url);
  for (const auto& a : {e.tvg_id, e.tvg_logo, e.group_title}) {
    s += a ? "|=" : "|-";
    if (a) s.append(*a);
  }
  return s;
}

struct Scan {
  std::vector<std::string> entries;
  std::size_t channels = 0, movies = 0;
  std::optional<std::string> error;
  bool operator==(const Scan&) const = default;
};

// The text fed in pieces whose sizes come from `sizes` (cycled); all at once when it is empty.
Scan scan(std::string_view text, std::string_view sizes) {
  Scan out;
  playlist::M3uScanner scanner([&](const playlist::M3uEntry& e) {
    if (!core::is_valid_utf8(e.title) || !core::is_valid_utf8(e.url)) std::abort();
    out.entries.push_back(render(e));
  });
  std::size_t k = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sizes.empty() ? text.size() : 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 64;
    scanner.feed(text.substr(i, n));
    i += n;
  }
  scanner.finish();
  out.channels = scanner.channels();
  out.movies = scanner.movies();
  if (auto e = scanner.error()) out.error = e->text;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: how many of the next bytes choose the piece sizes.
  const std::size_t nsizes = std::min<std::size_t>(data[0] % 8, size - 1);
  const std::string_view sizes(reinterpret_cast<const char*>(data + 1), nsizes);
  const std::string_view text(reinterpret_cast<const char*>(data + 1 + nsizes), size - 1 - nsizes);

  const Scan whole = scan(text, {});
  if (!(scan(text, sizes) == whole)) std::abort();
  if (whole.entries.size() != whole.channels + whole.movies) std::abort();

  auto records = playlist::parse_m3u(text, "pl");
  auto channels = playlist::m3u_json(text, "pl", playlist::M3uKind::Channels);
  auto movies = playlist::m3u_json(text, "pl", playlist::M3uKind::Movies);
  if (records.ok() != channels.ok() || records.ok() != movies.ok()) std::abort();
  if (!records.ok()) {
    if (records.error() != channels.error() || !whole.error || *whole.error != records.error()) std::abort();
    return 0;
  }
  if (channels->json != json::to_json(records->channels) || movies->json != json::to_json(records->movies))
    std::abort();
  if (records->channels.size() != whole.channels || records->movies.size() != whole.movies) std::abort();
  if (!json::parse(channels->json) || !core::is_valid_utf8(channels->json)) std::abort();
  return 0;
}
