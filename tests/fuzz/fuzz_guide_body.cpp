// The guide body's inflater fed hostile bytes in arbitrary pieces.
//
// First byte even: the rest is a body as a provider might send it; the verdict and error, and the
// text of a good body, must not depend on how it is split. First byte odd: the rest is cut into gzip members of
// our own making, then trailing bytes are added or the stream is cut short; the inflater must give
// back exactly what went in, end cleanly only at a member's end, and give a prefix of it when cut.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "epg/guide_body.h"
#include "support/coded.h"

namespace {

constexpr std::uint64_t kMaxText = std::uint64_t{64} << 20;

struct Collect final : epg::TextSink {
  std::string got;
  int ends = 0;
  void text(std::string_view t) override { got.append(t); }
  void end() override { ++ends; }
};

struct Outcome {
  std::string text;
  bool ok = false;
  std::string error;
  int ends = 0;
};

// Pieces of 1..64 bytes chosen by `sizes` (cycled); the whole at once when sizes is empty.
template <class Feed>
bool feed_in_pieces(std::string_view body, std::string_view sizes, Feed&& feed) {
  std::size_t i = 0, k = 0;
  while (i < body.size()) {
    std::size_t n = sizes.empty() ? body.size() : 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 64;
    n = std::min(n, body.size() - i);
    if (!feed(body.substr(i, n))) return false;
    i += n;
  }
  return true;
}

Outcome through_body(std::string_view body, std::string_view sizes) {
  Collect sink;
  epg::GuideBody gb(sink, kMaxText);
  bool ok = feed_in_pieces(body, sizes, [&](std::string_view piece) { return gb.feed(piece); });
  ok = gb.finish() && ok;
  return {sink.got, ok, std::string(gb.error()), sink.ends};
}

struct Inflated {
  std::string text;
  bool fed = false;      // every feed answered true
  bool finished = false;  // finish() answered true
};

Inflated through_gzip(std::string_view body, std::string_view sizes) {
  Inflated r;
  epg::GzipStream gz;
  r.fed = feed_in_pieces(body, sizes, [&](std::string_view piece) {
    return gz.feed(piece, [&](std::string_view out) {
      r.text.append(out);
      return r.text.size() <= kMaxText;
    });
  });
  r.finished = gz.finish();
  return r;
}

std::string gzip_member(std::string_view in, int level) { return testsupport::zlib_coded(in, 16 + MAX_WBITS, level); }

void check_members(std::string_view control, std::string_view payload, std::string_view sizes) {
  if (control.size() < 3) return;
  const std::size_t members = 1 + static_cast<unsigned char>(control[0]) % 4;
  const unsigned char cut_choice = static_cast<unsigned char>(control[1]);
  const std::size_t trailing = static_cast<unsigned char>(control[2]) % 8;

  // The payload cut into `members` parts, each its own gzip member.
  std::string stream;
  std::vector<std::size_t> ends;        // where each member ends in the stream
  std::vector<std::size_t> text_ends;   // how much payload the members up to it hold
  const std::size_t part = payload.size() / members + 1;
  for (std::size_t m = 0, at = 0; m < members; ++m) {
    std::string_view piece = payload.substr(std::min(at, payload.size()), part);
    at += part;
    stream += gzip_member(piece, static_cast<int>(m % 10));
    ends.push_back(stream.size());
    text_ends.push_back(std::min(at, payload.size()));
  }

  if (cut_choice < 128) {
    // Trailing bytes that do not start another member are ignored, as gzip does.
    std::string tail(payload.substr(0, std::min(trailing, payload.size())));
    if (!tail.empty() && static_cast<unsigned char>(tail[0]) == 0x1f) tail[0] = 'x';
    const Inflated r = through_gzip(stream + tail, sizes);
    if (!r.fed || !r.finished || r.text != payload) std::abort();
    return;
  }
  // Cut short somewhere inside the stream.
  const std::size_t cut = (static_cast<std::size_t>(cut_choice - 128) * 2654435761u + payload.size()) % stream.size();
  const Inflated r = through_gzip(std::string_view(stream).substr(0, cut), sizes);
  if (payload.substr(0, r.text.size()) != r.text) std::abort();  // only what went in, in order
  // Cut exactly after a member, or after the first byte of the next one (a lone 1f is trailing
  // bytes to gzip too): a whole stream of fewer members.
  auto boundary = std::find_if(ends.begin(), ends.end(), [&](std::size_t e) { return cut == e || cut == e + 1; });
  if (cut == 0) {
    if (!r.text.empty()) std::abort();
  } else if (boundary != ends.end()) {
    if (!r.fed || !r.finished || r.text.size() != text_ends[boundary - ends.begin()]) std::abort();
  } else if (r.fed && r.finished) {
    std::abort();  // a member cut short must not read as a complete stream
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool constructed = data[0] & 1;
  const std::size_t nsizes = std::min<std::size_t>(data[1] % 8, size - 2);
  std::string_view sizes(reinterpret_cast<const char*>(data + 2), nsizes);
  std::string_view rest(reinterpret_cast<const char*>(data + 2 + nsizes), size - 2 - nsizes);

  if (!constructed) {
    // The verdict never depends on the split; the text handed on before a failure may (a piece
    // that turns out bad is not handed on, and pieces differ).
    const Outcome whole = through_body(rest, {}), split = through_body(rest, sizes);
    if (whole.ok != split.ok || whole.error != split.error || whole.ends != split.ends) std::abort();
    if (whole.ok && whole.text != split.text) std::abort();
    if (whole.ok != (whole.ends == 1) || whole.ok != whole.error.empty()) std::abort();
    const Inflated a = through_gzip(rest, {}), b = through_gzip(rest, sizes);
    if (a.fed != b.fed || (a.fed && (a.text != b.text || a.finished != b.finished))) std::abort();
    return 0;
  }
  check_members(rest.substr(0, std::min<std::size_t>(3, rest.size())), rest.substr(std::min<std::size_t>(3, rest.size())),
                sizes);
  return 0;
}
