#include "proxy/content_coding.h"

#include <brotli/decode.h>
#include <zlib.h>

#include <vector>

#include "core/utf8.h"

namespace proxy {

std::optional<ContentCoding> content_coding(std::string_view content_encoding) {
  const std::string_view v = core::trim_unicode(content_encoding);
  if (core::ascii_iequals(v, "gzip") || core::ascii_iequals(v, "x-gzip")) return ContentCoding::Gzip;
  if (core::ascii_iequals(v, "deflate")) return ContentCoding::Deflate;
  if (core::ascii_iequals(v, "br")) return ContentCoding::Brotli;
  return std::nullopt;
}

struct ContentDecoder::Impl {
  ContentCoding coding;
  std::vector<unsigned char> out = std::vector<unsigned char>(kPiece);
  bool ready = false;
  bool ended = false;
  bool failed = false;
  // zlib: gzip, or deflate with its zlib wrapping (found by its header), until the first bytes
  // show a raw deflate stream.
  z_stream z{};
  bool z_open = false;
  bool raw_tried = false;
  bool any_output = false;
  bool first_piece = true;  // the piece being decoded is the body's first (none came before)
  BrotliDecoderState* br = nullptr;

  explicit Impl(ContentCoding c) : coding(c) {
    if (coding == ContentCoding::Brotli) {
      br = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
      ready = br != nullptr;
    } else {
      ready = open_zlib(coding == ContentCoding::Gzip ? 16 + MAX_WBITS : 32 + MAX_WBITS);
    }
  }
  ~Impl() {
    if (z_open) inflateEnd(&z);
    if (br) BrotliDecoderDestroyInstance(br);
  }

  bool open_zlib(int window_bits) {
    if (z_open) inflateEnd(&z);
    z = z_stream{};
    z_open = inflateInit2(&z, window_bits) == Z_OK;
    return z_open;
  }

  Fed inflate_all(std::string_view in, const std::function<bool(std::string_view)>& sink) {
    const std::string_view whole = in;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    while (!ended) {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int rc = ::inflate(&z, Z_NO_FLUSH);
      const std::size_t made = out.size() - z.avail_out;
      if (rc == Z_DATA_ERROR && coding == ContentCoding::Deflate && !raw_tried && !any_output && first_piece) {
        // No zlib header: the raw deflate some servers send under this name. Started again from
        // the first byte, which is still in this first piece.
        raw_tried = true;
        if (!open_zlib(-MAX_WBITS)) return Fed::Invalid;
        return inflate_all(whole, sink);
      }
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return Fed::Invalid;
      if (made > 0) {
        any_output = true;
        if (!sink(std::string_view(reinterpret_cast<const char*>(out.data()), made))) return Fed::Stopped;
      }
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
      std::uint8_t* next_out = out.data();
      std::size_t avail_out = out.size();
      const auto rc = BrotliDecoderDecompressStream(br, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      const std::size_t made = out.size() - avail_out;
      if (rc == BROTLI_DECODER_RESULT_ERROR) return Fed::Invalid;
      if (made > 0 && !sink(std::string_view(reinterpret_cast<const char*>(out.data()), made)))
        return Fed::Stopped;
      if (rc == BROTLI_DECODER_RESULT_SUCCESS) ended = true;
      if (rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) break;
    }
    return Fed::More;
  }
};

ContentDecoder::ContentDecoder(ContentCoding coding) : impl_(std::make_unique<Impl>(coding)) {}
ContentDecoder::~ContentDecoder() = default;

ContentDecoder::Fed ContentDecoder::feed(std::string_view in, const std::function<bool(std::string_view)>& out) {
  Impl& d = *impl_;
  if (d.failed || !d.ready) {
    d.failed = true;
    return Fed::Invalid;
  }
  if (d.ended || in.empty()) return Fed::More;
  const Fed fed = d.coding == ContentCoding::Brotli ? d.brotli_all(in, out) : d.inflate_all(in, out);
  d.first_piece = false;
  if (fed != Fed::More) d.failed = true;
  return fed;
}

bool ContentDecoder::complete() const { return impl_->ended && !impl_->failed; }

bool ContentDecoder::untouched() const { return impl_->first_piece; }

}  // namespace proxy
