// The remux of an fMP4 segment into MPEG-TS on hostile bytes.
//
// Bytes 0-1: where the input splits into the init section and the segment (big-endian, taken
// modulo the rest's length plus one); the rest: the init section then the segment. Whatever is
// fed, the remux answers MPEG-TS (whole 188-byte packets, each starting with its sync byte, within
// its output bound) or one of its own errors, and never crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proxy/ts_remux.h"

extern "C" {
#include <libavutil/log.h>
}

// libavformat tells of every odd box it meets: the run's log would grow by megabytes a second.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  av_log_set_level(AV_LOG_QUIET);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t split = (std::size_t(data[0]) << 8 | data[1]) % (rest.size() + 1);
  const auto ts = proxy::remux_to_ts(rest.substr(0, split), rest.substr(split));
  if (!ts) {
    if (!ts.error().starts_with("segment could not be remuxed: ")) std::abort();
    return 0;
  }
  if (ts->empty() || ts->size() % 188 != 0 ||
      ts->size() > proxy::kMaxRemuxOutputFactor * rest.size() + (std::size_t(1) << 20))
    std::abort();
  for (std::size_t at = 0; at < ts->size(); at += 188)
    if ((*ts)[at] != 0x47) std::abort();
  return 0;
}
