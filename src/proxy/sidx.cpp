/*
 * Walks the boxes given to the first sidx box and reads its header and references into absolute
 * byte ranges with durations. Fields does the big-endian reads; a read past the end latches a flag
 * and yields 0, so the code checks cut_short once after each group of reads.
 */
#include "proxy/sidx.h"

#include <string>

namespace proxy::dash {
namespace {

// Reads big-endian fields off a byte range, remembering whether any ran past its end.
class Fields {
 public:
  explicit Fields(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t take(std::size_t n) {
    // Compared as a subtraction so pos_ + n cannot overflow.
    if (bytes_.size() - pos_ < n) {
      short_ = true;
      pos_ = bytes_.size();
      return 0;
    }
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(bytes_[pos_ + i]);
    pos_ += n;
    return v;
  }
  bool cut_short() const { return short_; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool short_ = false;
};

}  // namespace

core::Result<Sidx> read_sidx(std::string_view bytes, std::uint64_t file_offset) {
  std::size_t at = 0;
  // Boxes may come before the index (a segment type box); each is passed over whole.
  while (true) {
    if (bytes.size() - at < 8) return core::err("DASH segment index has no sidx box");
    Fields head(bytes.substr(at));
    std::uint64_t size = head.take(4);
    const std::uint64_t type = head.take(4);
    std::size_t header = 8;
    // A size of 1 means a 64-bit size follows the type, making a 16-byte header; 0 means the box
    // runs to the end of the bytes.
    if (size == 1) {
      size = head.take(8);
      header = 16;
      if (head.cut_short()) return core::err("DASH segment index is cut short");
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    if (size < header) return core::err("DASH segment index has no sidx box");
    if (type != 0x73696478 /* "sidx" */) {
      // A box running past the bytes before any sidx means the index is not within them.
      if (size > bytes.size() - at) return core::err("DASH segment index has no sidx box");
      at += size;
      continue;
    }
    if (size > bytes.size() - at) return core::err("DASH segment index is cut short");
    Fields f(bytes.substr(at + header, size - header));
    const std::uint64_t version = f.take(1);
    f.take(3);  // flags
    f.take(4);  // reference_ID
    Sidx sidx;
    sidx.timescale = static_cast<std::uint32_t>(f.take(4));
    const std::size_t wide = version == 0 ? 4 : 8;
    sidx.earliest_presentation_time = f.take(wide);
    const std::uint64_t first_offset = f.take(wide);
    f.take(2);  // reserved
    const std::uint64_t count = f.take(2);
    if (f.cut_short()) return core::err("DASH segment index is cut short");
    if (sidx.timescale == 0) return core::err("DASH segment index has a timescale of 0");
    // 64-bit fields and sizes could overflow an offset: sums go through 128 bits and stop there.
    unsigned __int128 offset = static_cast<unsigned __int128>(file_offset) + at + size + first_offset;
    sidx.references.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t word = f.take(4);
      const std::uint64_t duration = f.take(4);
      f.take(4);  // stream access point
      if (f.cut_short()) return core::err("DASH segment index is cut short");
      // The top bit marks a reference to a further index: its bytes still advance the offset but
      // it is not listed, nor is an empty reference.
      const std::uint64_t referenced_size = word & 0x7FFFFFFF;
      if (offset + referenced_size > UINT64_MAX) return core::err("DASH segment index is cut short");
      if ((word >> 31) == 0 && referenced_size > 0)
        sidx.references.push_back({static_cast<std::uint64_t>(offset), referenced_size, duration});
      offset += referenced_size;
    }
    if (sidx.references.empty()) return core::err("DASH segment index has no media references");
    return sidx;
  }
}

}  // namespace proxy::dash
