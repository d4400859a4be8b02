/*
 * Builds compressed test bodies with the zlib and brotli libraries. zlib_coded runs one deflate
 * call with Z_FINISH over the whole input, into a buffer sized by deflateBound plus slack, so that
 * single call has to end the stream. gzip_coded and deflate_coded differ from it only in the
 * window bits they pass. brotli_coded uses the one-shot encoder in the same way. Any library
 * failure throws runtime_error.
 */
#include "support/coded.h"

#include <brotli/encode.h>
#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace testsupport {

std::string zlib_coded(std::string_view plain, int window_bits, int level) {
  z_stream z{};
  // Memory level 9 and the default strategy; the sign of window_bits, or 16 added to it, selects
  // raw, zlib or gzip framing.
  if (deflateInit2(&z, level, Z_DEFLATED, window_bits, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  // Extra room beyond deflateBound so the single Z_FINISH call can write the whole stream.
  std::string out(deflateBound(&z, plain.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
  z.avail_in = static_cast<uInt>(plain.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // The length is trimmed to what was written before rc is checked, so the stream is ended even on
  // failure.
  out.resize(z.total_out);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

std::string gzip_coded(std::string_view plain) { return zlib_coded(plain, 16 + MAX_WBITS); }

std::string deflate_coded(std::string_view plain, bool zlib_wrapped) {
  return zlib_coded(plain, zlib_wrapped ? MAX_WBITS : -MAX_WBITS);
}

std::string brotli_coded(std::string_view plain, int quality, int window) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()) + 16, '\0');
  std::size_t n = out.size();
  // n goes in as the buffer's capacity and comes back as the number of bytes written.
  if (!BrotliEncoderCompress(quality, window, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &n,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    throw std::runtime_error("brotli failed");
  out.resize(n);
  return out;
}

}  // namespace testsupport
