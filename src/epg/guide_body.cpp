/*
 * Turns a guide body arriving in chunks into checked text. GuideBody::feed holds the first byte
 * until a second one arrives, picks plain or gzip mode from those two, and routes every later
 * chunk through take. In gzip mode GzipStream inflates into a reused 256 KiB buffer and hands each
 * output piece to GuideBody::text; in plain mode chunks go there directly. text counts bytes
 * against the cap, runs them through Utf8Stream, which carries an incomplete character over to the
 * next piece, and only then passes them to the sink. The first failure stores an error text that
 * makes every later feed and finish answer false.
 */
#include "epg/guide_body.h"

#include <zlib.h>

#include <cstring>

namespace epg {

namespace {

// The length of the sequence a lead byte starts; 0 for a byte that cannot lead.
inline int sequence_length(unsigned char c) {
  if (c < 0x80) return 1;
  // 0x80..0xBF are continuation bytes, 0xC0 and 0xC1 could only start overlong two-byte forms, and
  // 0xF5 and above would pass U+10FFFF, so none of them may lead.
  if (c < 0xC2) return 0;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  if (c < 0xF5) return 4;
  return 0;
}

// Whether b may stand at position k (1..3) of the sequence lead starts: no overlong forms, no
// surrogates, nothing above U+10FFFF.
inline bool continues(unsigned char lead, int k, unsigned char b) {
  if (k == 1) {
    switch (lead) {
      // After E0 a byte below A0 gives an overlong form, after ED one above 9F a surrogate, after
      // F0 one below 90 an overlong form, and after F4 one above 8F a value past U+10FFFF.
      case 0xE0: return b >= 0xA0 && b <= 0xBF;
      case 0xED: return b >= 0x80 && b <= 0x9F;
      case 0xF0: return b >= 0x90 && b <= 0xBF;
      case 0xF4: return b >= 0x80 && b <= 0x8F;
      default: break;
    }
  }
  return (b & 0xC0) == 0x80;
}

}  // namespace

bool Utf8Stream::feed(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // A character left incomplete by the previous piece is completed first, each byte checked at its
  // true position; a piece too short to complete it leaves it pending.
  if (pending_len_ > 0) {
    const int need = sequence_length(pending_[0]);
    while (pending_len_ < need && i < n) {
      if (!continues(pending_[0], pending_len_, p[i])) return false;
      pending_[pending_len_++] = p[i++];
    }
    if (pending_len_ < need) return true;
    pending_len_ = 0;
  }
  while (i < n) {
    // Skips eight ASCII bytes at a time: the mask tests each byte's high bit, and any set bit
    // drops to the byte-by-byte path.
    while (i + 8 <= n) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    const int len = sequence_length(c);
    if (len == 0) return false;
    int k = 1;
    for (; k < len && i + k < n; ++k)
      if (!continues(c, k, p[i + k])) return false;
    // The piece ended inside a character whose bytes so far are valid; they are kept for the next
    // feed, and finish() answers false if none completes them.
    if (k < len) {
      std::memcpy(pending_, p + i, static_cast<std::size_t>(k));
      pending_len_ = k;
      return true;
    }
    i += static_cast<std::size_t>(len);
  }
  return true;
}

// ---- gzip ----

struct GzipStream::Impl {
  enum class State { InMember, Between, Trailing };
  z_stream z{};
  bool initialised = false;
  State state = State::InMember;
  bool have_magic1 = false;  // between members: a 1f byte seen
  static constexpr std::size_t kOut = std::size_t(256) << 10;
  std::unique_ptr<unsigned char[]> out{new unsigned char[kOut]};

  // Runs inflate over in; answers false on corrupt data or when the consumer stopped. Sets
  // `used` to the input bytes consumed (less than all only at the end of a member).
  bool inflate_some(const unsigned char* in, std::size_t n, std::size_t& used,
                    bool (*sink)(void*, std::string_view), void* ctx) {
    z.next_in = const_cast<unsigned char*>(in);
    z.avail_in = static_cast<uInt>(n);
    while (true) {
      z.next_out = out.get();
      z.avail_out = static_cast<uInt>(kOut);
      int rc = ::inflate(&z, Z_NO_FLUSH);
      std::size_t produced = kOut - z.avail_out;
      if (produced > 0 && !sink(ctx, std::string_view(reinterpret_cast<const char*>(out.get()), produced)))
        return false;
      if (rc == Z_STREAM_END) {
        state = State::Between;
        // Bytes after the member's end are left to the caller, which looks for another member's
        // magic in them.
        used = n - z.avail_in;
        return true;
      }
      // Z_BUF_ERROR with no input left means only that zlib must wait for more bytes, not that the
      // data is corrupt.
      if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
      if (rc != Z_OK) return false;
      if (z.avail_in == 0 && z.avail_out != 0) break;
    }
    used = n;
    return true;
  }
};

GzipStream::GzipStream() : impl_(new Impl) {
  // 16 + window bits: a gzip wrapper, its header and CRC checked by zlib.
  impl_->initialised = inflateInit2(&impl_->z, 16 + MAX_WBITS) == Z_OK;
}

GzipStream::~GzipStream() {
  if (impl_->initialised) inflateEnd(&impl_->z);
}

bool GzipStream::feed_impl(std::string_view in, bool (*out)(void*, std::string_view), void* ctx) {
  Impl& g = *impl_;
  if (!g.initialised) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const std::size_t n = in.size();
  std::size_t i = 0;
  while (i < n) {
    switch (g.state) {
      case Impl::State::Trailing:
        return true;
      case Impl::State::Between: {
        if (!g.have_magic1) {
          // Only the gzip magic 1f 8b may start another member; any other byte ends the data, and
          // the rest is ignored with finish() still answering true.
          if (p[i] != 0x1f) {
            g.state = Impl::State::Trailing;
            return true;
          }
          g.have_magic1 = true;
          ++i;
          break;
        }
        if (p[i] != 0x8b) {
          g.state = Impl::State::Trailing;
          return true;
        }
        // Another member: start over and give zlib the byte already taken.
        g.have_magic1 = false;
        if (inflateReset(&g.z) != Z_OK) return false;
        g.state = Impl::State::InMember;
        // The 1f was taken in Between, perhaps from an earlier chunk, so it is replayed after the
        // reset; i is not advanced, so the 8b at p[i] goes to zlib on the next turn through
        // InMember.
        static const unsigned char magic1 = 0x1f;
        std::size_t used = 0;
        if (!g.inflate_some(&magic1, 1, used, out, ctx)) return false;
        break;
      }
      case Impl::State::InMember: {
        std::size_t used = 0;
        if (!g.inflate_some(p + i, n - i, used, out, ctx)) return false;
        i += used;
        break;
      }
    }
  }
  return true;
}

// False while a member is open, which includes a gzip body that has not yet given a byte.
bool GzipStream::finish() const { return impl_->initialised && impl_->state != Impl::State::InMember; }

// ---- the body ----

namespace {

struct ToReader final : TextSink {
  explicit ToReader(XmltvReader& r) : reader(r) {}
  void text(std::string_view t) override { reader.feed(t); }
  void end() override { reader.finish(); }
  XmltvReader& reader;
};

}  // namespace

GuideBody::GuideBody(XmltvReader& reader, std::uint64_t max_text_bytes)
    : own_(std::make_unique<ToReader>(reader)), out_(*own_), max_text_(max_text_bytes) {}

GuideBody::GuideBody(TextSink& out, std::uint64_t max_text_bytes) : out_(out), max_text_(max_text_bytes) {}

GuideBody::~GuideBody() = default;

bool GuideBody::feed(std::string_view bytes) {
  if (!error_.empty()) return false;
  if (mode_ == Mode::Undecided) return decide(bytes);
  return take(bytes);
}

bool GuideBody::decide(std::string_view more) {
  if (!have_first_) {
    if (more.empty()) return true;
    first_ = static_cast<unsigned char>(more[0]);
    have_first_ = true;
    more.remove_prefix(1);
    if (more.empty()) return true;
  }
  const bool gz = first_ == 0x1f && static_cast<unsigned char>(more[0]) == 0x8b;
  mode_ = gz ? Mode::Gzip : Mode::Plain;
  if (gz) gz_ = std::make_unique<GzipStream>();
  const char first = static_cast<char>(first_);
  // The held first byte is replayed ahead of the rest, so the chosen path sees the body from its
  // start.
  return take(std::string_view(&first, 1)) && take(more);
}

bool GuideBody::take(std::string_view bytes) {
  if (mode_ == Mode::Plain) return text(bytes);
  bool ok = gz_->feed(bytes, [this](std::string_view piece) { return text(piece); });
  // An error already set by text() inside the callback is kept.
  if (!ok && error_.empty()) error_ = kGzipFailed;
  return ok;
}

bool GuideBody::text(std::string_view t) {
  // Counted before the check, so a piece that crosses the cap is refused whole and the sink never
  // gets more than max_text_ bytes.
  text_bytes_ += t.size();
  if (text_bytes_ > max_text_) {
    // In gzip mode every fault is reported as a decompression failure, so the cap and bad UTF-8
    // also give kGzipFailed there.
    error_ = gzip() ? kGzipFailed : kReadFailed;
    return false;
  }
  if (!utf8_.feed(t)) {
    error_ = gzip() ? kGzipFailed : kNotUtf8;
    return false;
  }
  out_.text(t);
  return true;
}

bool GuideBody::finish() {
  if (!error_.empty()) return false;
  if (mode_ == Mode::Undecided) {
    mode_ = Mode::Plain;
    // A one-byte body never reached a second byte: it is plain, and its byte is checked now.
    if (have_first_) {
      const char first = static_cast<char>(first_);
      if (!take(std::string_view(&first, 1))) return false;
    }
  }
  if (gzip() && !gz_->finish()) {
    error_ = kGzipFailed;
    return false;
  }
  if (!utf8_.finish()) {
    error_ = gzip() ? kGzipFailed : kNotUtf8;
    return false;
  }
  out_.end();
  return true;
}

}  // namespace epg
