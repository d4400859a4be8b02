// The content-coding decoder on its own: its output however the coded bytes are split, a body
// cut inside its coding, and its memory taken from the proxy's byte budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proxy/budget.h"
#include "proxy/content_coding.h"
#include "support/coded.h"

namespace {

using proxy::ByteBudget;
using proxy::Claim;
using proxy::ContentCoding;
using proxy::ContentDecoder;

constexpr std::size_t kMiB = std::size_t(1) << 20;

// A list long enough to span several output pieces, varied enough not to shrink to nothing.
std::string long_list() {
  std::string list = "#EXTM3U\n";
  for (int i = 0; list.size() < 300000; ++i)
    list += "#EXTINF:2.0" + std::to_string(i % 7) + ",\nhttp://cdn.example/live/seg" + std::to_string(i) + ".ts\n";
  return list;
}

struct Decoded {
  std::string out;
  ContentDecoder::Fed last = ContentDecoder::Fed::More;
  bool complete = false;
  std::size_t largest_piece = 0;
};

// Feeds coded in pieces of the sizes given, cycling through them.
Decoded decode(ContentCoding coding, std::string_view coded, const std::vector<std::size_t>& sizes,
               std::size_t budget = 64 * kMiB) {
  ByteBudget bytes(budget);
  Claim claim(bytes);
  ContentDecoder d(coding, claim);
  Decoded r;
  const auto sink = [&](std::string_view piece) {
    r.largest_piece = std::max(r.largest_piece, piece.size());
    r.out += piece;
    return true;
  };
  for (std::size_t at = 0, i = 0; at < coded.size() && r.last == ContentDecoder::Fed::More; ++i) {
    const std::size_t n = std::min(sizes[i % sizes.size()], coded.size() - at);
    r.last = d.feed(coded.substr(at, n), sink);
    at += n;
  }
  r.complete = d.complete();
  return r;
}

struct Coded {
  const char* name;
  ContentCoding coding;
  std::string body;
};

std::vector<Coded> coded_lists(const std::string& list) {
  return {
      {"gzip", ContentCoding::Gzip, testsupport::gzip_coded(list)},
      {"zlib-wrapped deflate", ContentCoding::Deflate, testsupport::deflate_coded(list)},
      {"raw deflate", ContentCoding::Deflate, testsupport::deflate_coded(list, false)},
      {"gzip sent as deflate", ContentCoding::Deflate, testsupport::gzip_coded(list)},
      {"br", ContentCoding::Brotli, testsupport::brotli_coded(list)},
  };
}

TEST(ContentDecoder, OutputIsTheSameHoweverTheInputIsSplit) {
  const std::string list = long_list();
  const std::vector<std::vector<std::size_t>> splits = {
      {1 << 30}, {1}, {1, 1 << 30}, {2, 1 << 30}, {1, 1, 1 << 30}, {3, 7, 1}, {4096}, {1, 65536},
  };
  for (const auto& c : coded_lists(list)) {
    for (const auto& sizes : splits) {
      SCOPED_TRACE(std::string(c.name) + ", first piece " + std::to_string(sizes[0]));
      const Decoded r = decode(c.coding, c.body, sizes);
      EXPECT_EQ(r.last, ContentDecoder::Fed::More);
      EXPECT_TRUE(r.complete);
      EXPECT_TRUE(r.out == list) << r.out.size();
      EXPECT_LE(r.largest_piece, ContentDecoder::kPiece);
    }
  }
}

// Cut anywhere before its end, a coded body is not complete, and nothing it decodes to is more
// than its start.
TEST(ContentDecoder, ABodyCutInsideItsCodingIsNotComplete) {
  const std::string list = "#EXTM3U\n#EXTINF:2,\nseg0.ts\n#EXTINF:2,\nseg1.ts\n";
  for (const auto& c : coded_lists(list)) {
    for (std::size_t keep = 1; keep < c.body.size(); ++keep) {
      SCOPED_TRACE(std::string(c.name) + " cut to " + std::to_string(keep));
      const Decoded r = decode(c.coding, std::string_view(c.body).substr(0, keep), {1 << 30});
      EXPECT_FALSE(r.complete);
      EXPECT_TRUE(list.starts_with(r.out)) << r.out;
    }
  }
}

// A brotli stream whose first meta-block is stored and declared 16 MiB long: the decoder makes
// its whole 16 MiB window for it as soon as the block starts. Stream header: a window of 2^24;
// meta-block header: not last, six nibbles of length - 1 (0xFFFFFF), uncompressed.
const std::string kWideBrotliStart = std::string("\xCF\xFF\xFF\xFF", 4) + "#EXTM3U\n";

TEST(ContentDecoder, ItsMemoryIsTakenFromTheBudget) {
  struct Case {
    const char* name;
    ContentCoding coding;
    std::string coded;
    std::size_t at_least;  // what the decoder holds once it has decoded the bytes
  };
  const std::string list = long_list();
  const std::string gzip = testsupport::gzip_coded(list);
  const Case cases[] = {
      // The output piece and the window.
      {"gzip", ContentCoding::Gzip, gzip.substr(0, gzip.size() / 2), ContentDecoder::kPiece + 32 * 1024},
      {"br", ContentCoding::Brotli, kWideBrotliStart, 16 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBudget bytes(64 * kMiB);
    {
      Claim claim(bytes);
      ContentDecoder d(c.coding, claim);
      EXPECT_EQ(d.feed(c.coded, [](std::string_view) { return true; }), ContentDecoder::Fed::More);
      EXPECT_GE(bytes.held(), c.at_least);
    }
    EXPECT_EQ(bytes.held(), 0u) << "the decoder gives back all it took";
    // With less room than that, the decoder stops and says why.
    ByteBudget small(c.at_least - 1);
    Claim claim(small);
    ContentDecoder d(c.coding, claim);
    EXPECT_EQ(d.feed(c.coded, [](std::string_view) { return true; }), ContentDecoder::Fed::NoRoom);
    EXPECT_LE(small.peak(), c.at_least - 1);
  }
}

}  // namespace
