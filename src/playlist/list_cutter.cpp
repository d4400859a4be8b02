#include "playlist/list_cutter.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace playlist {

namespace {

constexpr std::size_t kBlock = 64;
// Well below the strict reader's limit, so an element that reads on its own also reads inside
// the list.
constexpr int kMaxDepth = 100;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool all_ws(std::string_view s) {
  for (char c : s)
    if (!is_ws(c)) return false;
  return true;
}

struct Masks {
  std::uint64_t quote, backslash, structural;
};

#if defined(__SSE2__)
Masks classify(const char* p) {
  Masks m{0, 0, 0};
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i bit5 = _mm_set1_epi8(0x20);
  // '[' and '{', ']' and '}', ',' differ from their partner only in bit 5: one compare each
  // after setting it (the byte itself is checked again when it is looked at).
  const __m128i open = _mm_set1_epi8('{');
  const __m128i close = _mm_set1_epi8('}');
  const __m128i comma = _mm_set1_epi8(',');
  for (int i = 0; i < 4; ++i) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i folded = _mm_or_si128(v, bit5);
    const auto shift = unsigned(16 * i);
    m.quote |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)))) << shift;
    m.backslash |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)))) << shift;
    const __m128i s = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)),
                                   _mm_cmpeq_epi8(folded, comma));
    m.structural |= std::uint64_t(unsigned(_mm_movemask_epi8(s))) << shift;
  }
  return m;
}
#else
Masks classify(const char* p) {
  Masks m{0, 0, 0};
  for (std::size_t i = 0; i < kBlock; ++i) {
    const char c = p[i];
    const std::uint64_t bit = std::uint64_t(1) << i;
    if (c == '"') m.quote |= bit;
    if (c == '\\') m.backslash |= bit;
    if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',') m.structural |= bit;
  }
  return m;
}
#endif

// Bit i set when an odd number of the bits 0..i of x are set.
std::uint64_t prefix_xor(std::uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

}  // namespace

void ListCutter::scan(std::string_view body) {
  body_ = body;
  while (!refused_ && body.size() - scanned_ >= kBlock) {
    block(body.data() + scanned_, scanned_);
    scanned_ += kBlock;
  }
}

bool ListCutter::finish(std::string_view body) {
  scan(body);
  if (!refused_ && scanned_ < body.size()) {
    char tail[kBlock];
    std::memset(tail, ' ', kBlock);
    std::memcpy(tail, body.data() + scanned_, body.size() - scanned_);
    block(tail, scanned_);
    scanned_ = body.size();
  }
  return !refused_ && where_ == Where::After && all_ws(body.substr(list_end_));
}

void ListCutter::block(const char* p, std::size_t at) {
  Masks m = classify(p);
  // A quote right after a backslash is escaped when an odd number of backslashes lead up to it
  // (counted in the body, so a run may start in an earlier block).
  std::uint64_t maybe_escaped = m.quote & ((m.backslash << 1) | (after_backslash_ ? 1 : 0));
  while (maybe_escaped) {
    const int b = __builtin_ctzll(maybe_escaped);
    maybe_escaped &= maybe_escaped - 1;
    std::size_t run = 0;
    for (std::size_t i = at + std::size_t(b); i > 0 && body_[i - 1] == '\\'; --i) ++run;
    if (run % 2 == 1) m.quote &= ~(std::uint64_t(1) << b);
  }
  after_backslash_ = (m.backslash >> 63) != 0;
  const std::uint64_t inside = prefix_xor(m.quote) ^ (in_string_ ? ~std::uint64_t(0) : 0);
  in_string_ = (inside >> 63) != 0;
  std::uint64_t s = m.structural & ~inside;
  while (s && !refused_) {
    const int b = __builtin_ctzll(s);
    s &= s - 1;
    structural(p[b], at + std::size_t(b));
  }
}

void ListCutter::structural(char c, std::size_t at) {
  switch (c) {
    case '[':
    case '{':
      if (where_ == Where::After) break;
      if (depth_ == 0) {
        if (c != '[' || !all_ws(body_.substr(0, at))) break;
        where_ = Where::Inside;
        element_from_ = at + 1;
      }
      if (++depth_ > kMaxDepth) break;
      return;
    case ']':
    case '}':
      if (depth_ == 0) break;
      if (depth_ == 1) {
        if (c != ']') break;
        const ElementSpan last{element_from_, at};
        // "[ ]" holds no element; "[1, ]" holds an empty one, which then fails to read.
        if (elements_ > 0 || !all_ws(body_.substr(last.begin, last.end - last.begin))) {
          found_.push_back(last);
          ++elements_;
        }
        where_ = Where::After;
        list_end_ = at + 1;
      }
      --depth_;
      return;
    case ',':
      if (depth_ == 0) break;
      if (depth_ == 1) {
        found_.push_back({element_from_, at});
        ++elements_;
        element_from_ = at + 1;
      }
      return;
    default:
      break;
  }
  refused_ = true;
}

}  // namespace playlist
