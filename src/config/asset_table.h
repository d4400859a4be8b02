// The embedded front end: the files the page build wrote, each stored as one brotli stream, found
// by their exact URL path ("/index.html"), with the script hashes the page's security policy adds.
//
// The table is constant data generated at build time (tools/embed_assets); embedded_assets() is
// defined by that generated source, which only the programs that serve the page link.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace config {

struct AssetEntry {
  std::string_view key;           // "/" + the path below dist, forward slashes
  std::string_view content_type;  // by the file's extension
  const unsigned char* data;      // the brotli stream
  std::size_t size;               // bytes of the brotli stream
  std::size_t original_size;      // bytes after decompression
};

// The inline-script hashes of one HTML page.
struct PageScriptHashes {
  std::string_view page;
  std::span<const std::string_view> hashes;
};

class AssetTable {
 public:
  // entries must be sorted by key (the generator writes them so).
  constexpr AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> global_hashes,
                       std::span<const PageScriptHashes> page_hashes,
                       std::span<const unsigned char> window_icon_png = {})
      : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes), window_icon_(window_icon_png) {}

  // The entry whose key equals path exactly (no normalisation, case-sensitive), or nullptr.
  const AssetEntry* find(std::string_view path) const;

  std::span<const AssetEntry> entries() const { return entries_; }
  // Hash sources ("'sha256-...'") that apply to every page: one per script file.
  std::span<const std::string_view> global_script_hashes() const { return global_hashes_; }
  // Hash sources of the inline scripts of one page (empty for a page without any).
  std::span<const std::string_view> page_script_hashes(std::string_view page) const;
  // True when the table lists page as an HTML page (it has an inline-script list, maybe empty).
  bool is_page(std::string_view page) const;
  // The main window's icon (a 32 x 32 PNG), compiled in beside the files; not served.
  std::span<const unsigned char> window_icon_png() const { return window_icon_; }

 private:
  std::span<const AssetEntry> entries_;
  std::span<const std::string_view> global_hashes_;
  std::span<const PageScriptHashes> page_hashes_;
  std::span<const unsigned char> window_icon_;
};

// The entry's file content; an error only if the stored stream is not a whole brotli stream of
// the recorded size (which the build never produces).
core::Result<std::string> decompress(const AssetEntry& entry);

// The table compiled into the program.
const AssetTable& embedded_assets();

}  // namespace config
