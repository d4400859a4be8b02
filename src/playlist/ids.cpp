#include "playlist/ids.h"

#include <sys/random.h>

// The low-level digest calls are marked deprecated in OpenSSL 3 but remain its fastest path for
// many short inputs (no per-call algorithm lookup).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace playlist {

namespace {

// SHA-1 as name-based UUIDs (version 5) require; used as a fingerprint, not for security.
// OpenSSL's low-level interface: it uses the processor's SHA instructions, and a context can be
// copied, so a prefix shared by many ids is hashed once.
using Sha1 = SHA_CTX;

constexpr std::size_t kUuidChars = StableIds::kChars;

void format_uuid(const std::uint8_t* b, char* out) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHex[b[i] >> 4];
    *out++ = kHex[b[i] & 15];
  }
}

std::string format_uuid(const std::uint8_t* b) {
  std::string out(kUuidChars, '\0');
  format_uuid(b, out.data());
  return out;
}

std::string_view kind_name(IdKind k) {
  switch (k) {
    case IdKind::Channel: return "channel";
    case IdKind::Movie: return "movie";
    case IdKind::Series: return "series";
    case IdKind::Episode: return "episode";
  }
  return "unknown";
}

// The name space of every catalogue id (a fixed random UUID of this program).
constexpr std::uint8_t kNamespace[16] = {0x6b, 0x1f, 0x3c, 0x52, 0x9e, 0x0d, 0x4a, 0x87,
                                         0xb2, 0x45, 0x1c, 0x7e, 0x90, 0x3a, 0xd6, 0x18};

void update(Sha1& h, std::string_view data) { SHA1_Update(&h, data.data(), data.size()); }

// One length-prefixed part of a stable id's name: "{n}:{part}".
void update_part(Sha1& h, std::string_view part) {
  char len[24];
  const auto r = std::to_chars(len, len + sizeof len - 1, part.size());
  *r.ptr = ':';
  update(h, std::string_view(len, std::size_t(r.ptr + 1 - len)));
  update(h, part);
}

void finish_v5(Sha1& h, char* out) {
  std::uint8_t d[SHA_DIGEST_LENGTH];
  SHA1_Final(d, &h);
  d[6] = std::uint8_t((d[6] & 0x0f) | 0x50);  // version 5
  d[8] = std::uint8_t((d[8] & 0x3f) | 0x80);  // RFC 4122 variant
  format_uuid(d, out);
}

// The name is each part length-prefixed, so no two splits of the same bytes collide.
void begin_stable(Sha1& h, std::string_view playlist_id, IdKind kind) {
  SHA1_Init(&h);
  update(h, std::string_view(reinterpret_cast<const char*>(kNamespace), sizeof kNamespace));
  update_part(h, playlist_id);
  update_part(h, kind_name(kind));
}

std::string finish_stable(Sha1& h, std::string_view provider_key) {
  update_part(h, provider_key);
  std::string out(kUuidChars, '\0');
  finish_v5(h, out.data());
  return out;
}

}  // namespace

struct StableIds::Prefix {
  Sha1 h;
};

StableIds::StableIds(std::string_view playlist_id, IdKind kind) : prefix_(std::make_unique<Prefix>()) {
  begin_stable(prefix_->h, playlist_id, kind);
}

StableIds::~StableIds() = default;
StableIds::StableIds(StableIds&&) noexcept = default;
StableIds& StableIds::operator=(StableIds&&) noexcept = default;

void StableIds::write(std::string_view provider_key, char* out) const {
  Sha1 h = prefix_->h;
  update_part(h, provider_key);
  finish_v5(h, out);
}

void StableIds::write_repeat(std::string_view provider_key, std::uint32_t repeat, char* out) const {
  Sha1 h = prefix_->h;
  update_part(h, provider_key);
  char n[16];
  const auto r = std::to_chars(n, n + sizeof n, repeat);
  update_part(h, std::string_view(n, std::size_t(r.ptr - n)));
  finish_v5(h, out);
}

UniqueIds::UniqueIds(std::string_view playlist_id, IdKind kind, BitsFn bits) : ids_(playlist_id, kind), bits_(bits) {}

// The 32 hexadecimal digits around the hyphens, in order. StableIds writes lower-case digits,
// whose value is the low nibble, plus 9 for the letters (bit 6 set).
UniqueIds::Bits UniqueIds::id_bits(const char* id) {
  const auto digits = [](const char* p, int n, std::uint64_t v) {
    for (int i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(p[i]);
      v = (v << 4) | ((c & 0x0f) + 9 * (c >> 6 & 1));
    }
    return v;
  };
  Bits b;
  b.prefix = digits(id + 14, 4, digits(id + 9, 4, digits(id, 8, 0)));
  b.rest = digits(id + 24, 12, digits(id + 19, 4, 0));
  return b;
}

bool UniqueIds::insert(const Bits& b) {
  // At most three quarters used: the slots are 16 bytes, four to a cache line, so the few more
  // probes cost less than the memory a sparser table would take on lists of 300,000.
  if ((used_ + 1) * 4 > slots_.size() * 3) grow();
  const std::size_t mask = slots_.size() - 1;
  // The prefix is already evenly spread; the multiply only helps prefixes that are not.
  for (std::size_t i = std::size_t((b.prefix * 0x9e3779b97f4a7c15ull) >> 20) & mask;; i = (i + 1) & mask) {
    Bits& s = slots_[i];
    if (s == Bits{}) {
      s = b;
      ++used_;
      return true;
    }
    if (s.prefix == b.prefix && s.rest == b.rest) return false;
  }
}

void UniqueIds::grow() {
  std::vector<Bits> old = std::exchange(slots_, std::vector<Bits>(std::max<std::size_t>(1024, slots_.size() * 2)));
  used_ = 0;
  for (const Bits& b : old)
    if (b.prefix != 0 || b.rest != 0) insert(b);
}

void UniqueIds::make_unique(std::string_view key, char* id) {
  const Bits b = bits_(id);
  std::uint32_t repeat = 0;
  if (b == Bits{}) repeat = repeats_[b]++;
  else if (!insert(b)) repeat = ++repeats_[b];
  if (repeat > 0) ids_.write_repeat(key, repeat, id);
}

void UniqueIds::make_unique(std::string_view key, std::string& id) {
  if (id.size() == kUuidChars) make_unique(key, id.data());
}

std::string StableIds::operator()(std::string_view provider_key) const {
  Sha1 h = prefix_->h;
  return finish_stable(h, provider_key);
}

std::string name_uuid(std::string_view name_space, std::string_view name) {
  Sha1 h;
  SHA1_Init(&h);
  update(h, name_space);
  update(h, name);
  std::string out(kUuidChars, '\0');
  finish_v5(h, out.data());
  return out;
}

std::string stable_id(std::string_view playlist_id, IdKind kind, std::string_view provider_key) {
  Sha1 h;
  begin_stable(h, playlist_id, kind);
  return finish_stable(h, provider_key);
}

std::string uuid_v4() {
  std::uint8_t b[16];
  std::size_t got = 0;
  while (got < sizeof b) {
    ssize_t n = ::getrandom(b + got, sizeof b - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("random source unavailable");
    }
    got += std::size_t(n);
  }
  b[6] = std::uint8_t((b[6] & 0x0f) | 0x40);
  b[8] = std::uint8_t((b[8] & 0x3f) | 0x80);
  return format_uuid(b);
}

}  // namespace playlist
