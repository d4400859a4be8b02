#include "proxy/content_coding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "core/mapped_text.h"
#include "core/utf8.h"

namespace proxy {

std::optional<ContentCoding> content_coding(std::string_view content_encoding) {
  const std::string_view v = core::trim_unicode(content_encoding);
  if (core::ascii_iequals(v, "gzip") || core::ascii_iequals(v, "x-gzip")) return ContentCoding::Gzip;
  if (core::ascii_iequals(v, "deflate")) return ContentCoding::Deflate;
  if (core::ascii_iequals(v, "br")) return ContentCoding::Brotli;
  return std::nullopt;
}

namespace {

// Each block the libraries ask for carries its size in front of it, since they free by address
// alone; the front keeps the block as aligned as malloc's. A large one (a brotli window of up to
// 16 MiB) is a mapping of its own, which goes back to the system as soon as it is freed.
constexpr std::size_t kFront = alignof(std::max_align_t);

// The first two bytes of a zlib-wrapped deflate stream (RFC 1950: deflate, a window of at most
// 32 KiB, the check bits), or of a gzip one. Raw deflate never starts so as an encoder writes it:
// its low nibble 8 would be a stored block with a set padding bit.
bool wrapped_deflate(unsigned char b0, unsigned char b1) {
  if (b0 == 0x1f && b1 == 0x8b) return true;
  return (b0 & 0x0f) == 8 && (b0 >> 4) <= 7 && ((unsigned(b0) << 8) | b1) % 31 == 0;
}

}  // namespace

struct ContentDecoder::Impl {
  ContentCoding coding;
  Claim& claim;
  unsigned char* out = nullptr;  // kPiece bytes, once the first coded byte has come
  bool ended = false;
  bool failed = false;
  bool no_room = false;  // the budget refused an allocation
  bool first_piece = true;  // no feed has come yet
  z_stream z{};
  bool z_open = false;
  // Deflate: which of its two forms it is shows in its first two bytes, which may come apart.
  std::array<unsigned char, 2> head{};
  std::size_t head_len = 0;
  BrotliDecoderState* br = nullptr;

  Impl(ContentCoding c, Claim& cl) : coding(c), claim(cl) {}
  ~Impl() {
    if (z_open) inflateEnd(&z);
    if (br) BrotliDecoderDestroyInstance(br);
    release(out);
  }

  void* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() - kFront) return nullptr;
    const std::size_t whole = n + kFront;
    if (!claim.take(whole)) {
      no_room = true;
      return nullptr;
    }
    auto* block =
        static_cast<unsigned char*>(whole < core::kMappedFrom ? std::malloc(whole) : core::map_block(whole));
    if (!block) {
      claim.give_back(whole);
      return nullptr;
    }
    *reinterpret_cast<std::size_t*>(block) = whole;
    return block + kFront;
  }
  void release(void* p) {
    if (!p) return;
    auto* block = static_cast<unsigned char*>(p) - kFront;
    const std::size_t whole = *reinterpret_cast<std::size_t*>(block);
    if (whole < core::kMappedFrom)
      std::free(block);
    else
      core::unmap_block(block, whole);
    claim.give_back(whole);
  }
  static void* z_alloc(void* self, uInt items, uInt size) {
    if (size != 0 && items > std::numeric_limits<std::size_t>::max() / size) return nullptr;
    return static_cast<Impl*>(self)->allocate(std::size_t(items) * size);
  }
  static void z_free(void* self, void* p) { static_cast<Impl*>(self)->release(p); }
  static void* br_alloc(void* self, std::size_t size) { return static_cast<Impl*>(self)->allocate(size); }
  static void br_free(void* self, void* p) { static_cast<Impl*>(self)->release(p); }

  // What a failure was: the budget's refusal, or bytes not of the coding.
  Fed failure() const { return no_room ? Fed::NoRoom : Fed::Invalid; }

  Fed open(int window_bits) {
    z.zalloc = z_alloc;
    z.zfree = z_free;
    z.opaque = this;
    z_open = inflateInit2(&z, window_bits) == Z_OK;
    return z_open ? Fed::More : failure();
  }

  Fed start() {
    if (!(out = static_cast<unsigned char*>(allocate(kPiece)))) return failure();
    switch (coding) {
      case ContentCoding::Brotli:
        br = BrotliDecoderCreateInstance(br_alloc, br_free, this);
        return br ? Fed::More : failure();
      case ContentCoding::Gzip:
        return open(16 + MAX_WBITS);
      case ContentCoding::Deflate:
        return Fed::More;  // opened once its first two bytes are in
    }
    return Fed::Invalid;
  }

  Fed deflate_feed(std::string_view in, const std::function<bool(std::string_view)>& sink) {
    if (z_open || coding != ContentCoding::Deflate) return inflate_all(in, sink);
    while (head_len < head.size() && !in.empty()) {
      head[head_len++] = static_cast<unsigned char>(in.front());
      in.remove_prefix(1);
    }
    if (head_len < head.size()) return Fed::More;
    if (const Fed opened = open(wrapped_deflate(head[0], head[1]) ? 32 + MAX_WBITS : -MAX_WBITS);
        opened != Fed::More)
      return opened;
    const Fed first = inflate_all(std::string_view(reinterpret_cast<const char*>(head.data()), head.size()), sink);
    return first == Fed::More ? inflate_all(in, sink) : first;
  }

  Fed inflate_all(std::string_view in, const std::function<bool(std::string_view)>& sink) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    while (!ended) {
      z.next_out = out;
      z.avail_out = static_cast<uInt>(kPiece);
      const int rc = ::inflate(&z, Z_NO_FLUSH);
      const std::size_t made = kPiece - z.avail_out;
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return failure();
      if (made > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out), made))) return Fed::Stopped;
      if (rc == Z_STREAM_END) ended = true;
      // All input taken and the output had room to spare: nothing more until more comes.
      if (z.avail_in == 0 && z.avail_out != 0) break;
      if (rc == Z_BUF_ERROR && made == 0) break;
    }
    return Fed::More;
  }

  Fed brotli_all(std::string_view in, const std::function<bool(std::string_view)>& sink) {
    const auto* next_in = reinterpret_cast<const std::uint8_t*>(in.data());
    std::size_t avail_in = in.size();
    while (!ended) {
      std::uint8_t* next_out = out;
      std::size_t avail_out = kPiece;
      const auto rc = BrotliDecoderDecompressStream(br, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      const std::size_t made = kPiece - avail_out;
      if (rc == BROTLI_DECODER_RESULT_ERROR) return failure();
      if (made > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out), made))) return Fed::Stopped;
      if (rc == BROTLI_DECODER_RESULT_SUCCESS) ended = true;
      if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
    }
    return Fed::More;
  }
};

ContentDecoder::ContentDecoder(ContentCoding coding, Claim& claim)
    : impl_(std::make_unique<Impl>(coding, claim)) {}
ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Fed ContentDecoder::feed(std::string_view in, const std::function<bool(std::string_view)>& out) {
  Impl& d = *impl_;
  if (d.failed) return d.failure();
  if (d.ended || in.empty()) return Fed::More;
  Fed fed = Fed::More;
  if (d.first_piece) {
    d.first_piece = false;
    fed = d.start();
  }
  if (fed == Fed::More)
    fed = d.coding == ContentCoding::Brotli ? d.brotli_all(in, out) : d.deflate_feed(in, out);
  if (fed != Fed::More) d.failed = true;
  return fed;
}

bool ContentDecoder::complete() const { return impl_->ended && !impl_->failed; }

bool ContentDecoder::untouched() const { return impl_->first_piece; }

}  // namespace proxy
