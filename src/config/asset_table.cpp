/*
 * Lookups over the constant embedded-file table, plus the decompression of one stored file. find
 * relies on entries being sorted by key. The two page lookups scan the page list linearly and use
 * the first match.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace config {

const AssetEntry* AssetTable::find(std::string_view path) const {
  // lower_bound gives the first key not below path. The second test on the next line turns
  // "nearest" into "exact".
  auto it = std::lower_bound(entries_.begin(), entries_.end(), path,
                             [](const AssetEntry& e, std::string_view key) { return e.key < key; });
  if (it == entries_.end() || it->key != path) return nullptr;
  return &*it;
}

// An unknown page and a page without inline scripts both give an empty span. is_page tells them
// apart.
std::span<const std::string_view> AssetTable::page_script_hashes(std::string_view page) const {
  for (const auto& p : page_hashes_)
    if (p.page == page) return p.hashes;
  return {};
}

bool AssetTable::is_page(std::string_view page) const {
  for (const auto& p : page_hashes_)
    if (p.page == page) return true;
  return false;
}

core::Result<std::string> decompress(const AssetEntry& entry) {
  // The buffer is sized to the recorded size, so a stream that decodes to more fails. The check on
  // decoded catches one that decodes to less.
  std::string out(entry.original_size, '\0');
  size_t decoded = out.size();
  auto rc = BrotliDecoderDecompress(entry.size, entry.data, &decoded, reinterpret_cast<uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.original_size)
    return core::err("embedded file " + std::string(entry.key) + " is damaged");
  return out;
}

}  // namespace config
