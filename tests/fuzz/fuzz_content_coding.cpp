// The proxy's content-coding decoder on hostile bodies and on bodies of our own making, fed in
// pieces whose sizes the input chooses.
//
// Byte 0: the coding (gzip, deflate, br) and whether the rest is the body as sent (hostile) or
// plain text that is coded here first, then cut short or followed by stray bytes; byte 1: how it
// is coded (level; zlib-wrapped, raw or gzip deflate; brotli's window). Bytes 2-5: the piece
// sizes. Whatever is fed, the decoder answers the
// same however the body is split (the same verdict, the same output, or for a failure outputs of
// which one starts the other), hands out no piece larger than kPiece, holds no more of the
// budget than its window and tables need, and gives all of it back. A body of our making decodes
// to exactly its text when whole (stray bytes after it aside), and to a start of it when cut.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "proxy/budget.h"
#include "proxy/content_coding.h"
#include "support/coded.h"

namespace {

using proxy::ContentCoding;
using testsupport::brotli_coded;
using testsupport::zlib_coded;
using proxy::ContentDecoder;

constexpr std::size_t kMiB = std::size_t(1) << 20;
// Room enough never to refuse: brotli's largest window (16 MiB) and its tables.
constexpr std::size_t kBudget = 64 * kMiB;
constexpr std::size_t kMostHeld = 20 * kMiB;
// Output kept per run: a bomb is stopped there, as a list's bound stops it in the proxy.
constexpr std::size_t kMostOut = 4 * kMiB;

struct Run {
  ContentDecoder::Fed fed = ContentDecoder::Fed::More;
  std::string out;
  bool complete = false;
  bool stopped = false;
};

// Pieces of 1..256 bytes chosen by sizes (cycled); the whole at once when sizes is empty.
Run decode(ContentCoding coding, std::string_view body, std::string_view sizes) {
  proxy::ByteBudget budget(kBudget);
  Run r;
  {
    proxy::Claim claim(budget);
    ContentDecoder d(coding, claim);
    const auto sink = [&](std::string_view piece) {
      if (piece.empty() || piece.size() > ContentDecoder::kPiece) std::abort();
      r.out.append(piece);
      r.stopped = r.out.size() >= kMostOut;
      return !r.stopped;
    };
    for (std::size_t at = 0, k = 0; at < body.size() && r.fed == ContentDecoder::Fed::More;) {
      std::size_t n = sizes.empty() ? body.size() : 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]);
      n = std::min(n, body.size() - at);
      r.fed = d.feed(body.substr(at, n), sink);
      at += n;
    }
    r.complete = d.complete();
    if (budget.peak() > kMostHeld) std::abort();
  }
  if (budget.held() != 0) std::abort();
  return r;
}

bool starts(std::string_view whole, std::string_view start) { return whole.substr(0, start.size()) == start; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const unsigned mode = data[0];
  const unsigned variant = data[1];
  const std::string_view sizes = all.substr(2, 4);
  const std::string_view rest = all.substr(6);
  const ContentCoding coding = mode % 3 == 0   ? ContentCoding::Gzip
                               : mode % 3 == 1 ? ContentCoding::Deflate
                                               : ContentCoding::Brotli;
  const bool ours = (mode / 3) % 2 == 1;

  std::string body(rest);
  std::string plain;
  enum class Shape { Whole, Cut, Stray } shape = Shape::Whole;
  if (ours) {
    // Last two bytes: where to cut, or what stray bytes to add.
    const std::size_t tail = std::min<std::size_t>(2, rest.size());
    const std::string_view extra = rest.substr(rest.size() - tail);
    plain = std::string(rest.substr(0, rest.size() - tail));
    const int level = static_cast<int>(variant % 10);
    const unsigned form = variant / 10;
    switch (coding) {
      case ContentCoding::Gzip:
        body = zlib_coded(plain, 16 + MAX_WBITS, level);
        break;
      case ContentCoding::Deflate:
        // zlib-wrapped, raw, or gzip sent as deflate.
        body = zlib_coded(plain, form % 3 == 0 ? MAX_WBITS : form % 3 == 1 ? -MAX_WBITS : 16 + MAX_WBITS, level);
        break;
      case ContentCoding::Brotli:
        body = brotli_coded(plain, level, static_cast<int>(10 + form % 15));
        break;
    }
    shape = extra.empty() ? Shape::Whole : static_cast<Shape>(static_cast<unsigned char>(extra[0]) % 3);
    if (shape == Shape::Cut) {
      const std::size_t keep = extra.size() > 1 ? static_cast<unsigned char>(extra[1]) : 0;
      body.resize(std::min(keep, body.size() - 1));
    } else if (shape == Shape::Stray) {
      body.append(extra);
    }
  }

  const Run whole = decode(coding, body, {});
  const Run pieces = decode(coding, body, sizes);
  const Run bytes = decode(coding, body, std::string_view("\0", 1));
  for (const Run* r : {&pieces, &bytes}) {
    if (whole.stopped || r->stopped || whole.fed != ContentDecoder::Fed::More) {
      // Stopped or failed: each is a start of what the body decodes to, but where it ended may
      // depend on the pieces.
      if (!starts(whole.out, r->out) && !starts(r->out, whole.out)) std::abort();
      if (!whole.stopped && !r->stopped && r->fed != whole.fed) std::abort();
      continue;
    }
    if (r->fed != whole.fed || r->out != whole.out || r->complete != whole.complete) std::abort();
  }
  if (whole.fed == ContentDecoder::Fed::NoRoom) std::abort();
  if (ours && !whole.stopped) {
    if (shape == Shape::Cut) {
      if (whole.complete || !starts(plain, whole.out)) std::abort();
    } else if (whole.fed != ContentDecoder::Fed::More || !whole.complete || whole.out != plain) {
      std::abort();
    }
  }
  return 0;
}
