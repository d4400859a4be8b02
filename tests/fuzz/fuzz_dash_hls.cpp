// The DASH reader on arbitrary manifests, clocks and segment indexes: no crash, hang or undefined
// behaviour; every list it writes is within its limits, printable ASCII in lines, starts as an HLS
// list does, names no more segments than allowed and no more streams than allowed; a refusal is
// one of the reader's own texts.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proxy/dash_hls.h"

namespace {

constexpr std::string_view kAddress = "https://cdn.example.com/live/manifest.mpd?tok=a&x=1";

bool printable_lines(std::string_view list) {
  if (list.empty() || list.back() != '\n') return false;
  for (char c : list)
    if (c != '\n' && (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)) return false;
  return true;
}

// How many times a tag starts a line (what: "\n#TAG:"); an address may hold the same text.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

bool own_error(const std::string& e) {
  return e.starts_with("DASH ") || e == "index refused";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // First byte: the clock, in hours after 2026-01-01 (some manifests are live).
  if (size < 1) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'767'225'600 + data[0] * 3600));
  const proxy::dash::Limits limits{std::size_t(1) << 16, 300, 6};
  std::vector<std::string> keys;
  auto master = proxy::dash::master_list(text, kAddress, [&](std::string_view key) {
    keys.emplace_back(key);
    return "http://127.0.0.1:1/h/" + std::string(key);
  }, limits);
  if (!master) {
    if (!own_error(master.error())) std::abort();
    return 0;
  }
  if (!master->starts_with("#EXTM3U\n") || !printable_lines(*master) ||
      count(*master, "\n#EXT-X-STREAM-INF:") + count(*master, "\n#EXT-X-MEDIA:") > limits.max_representations)
    std::abort();
  // The index is read from the manifest's own bytes, so that the fuzzer can shape it.
  const auto fetch = [&](std::string_view, std::uint64_t first, std::uint64_t last) -> core::Result<std::string> {
    if (first >= text.size()) return core::err("index refused");
    return std::string(text.substr(first, last - first + 1));
  };
  for (const auto& key : keys) {
    // Half the runs name segments MPEG-TS carries by their remux address.
    auto list = proxy::dash::media_list(
        text, kAddress, key, now, [](std::string_view a) { return std::optional<std::string>(a); }, fetch, limits,
        key.size() % 2 ? proxy::dash::RemuxAddress{} : [](const proxy::AddressPart& s, const proxy::AddressPart& i) {
          return std::optional<std::string>("ts " + s.address + " " + i.address);
        });
    if (!list) {
      if (!own_error(list.error())) std::abort();
      continue;
    }
    if (!list->starts_with("#EXTM3U\n") || !printable_lines(*list) || list->size() > limits.max_list_bytes ||
        count(*list, "\n#EXTINF:") > limits.max_segments)
      std::abort();
  }
  return 0;
}
