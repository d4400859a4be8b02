#include "playlist/ids.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <stdexcept>

namespace playlist {

namespace {

using Digest = std::array<std::uint8_t, 20>;

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// SHA-1, as name-based UUIDs (version 5) require; used as a fingerprint, not for security.
class Sha1 {
 public:
  void update(std::string_view data) {
    for (unsigned char c : data) {
      block_[fill_++] = c;
      if (fill_ == 64) {
        compress();
        fill_ = 0;
      }
    }
    length_ += data.size();
  }

  Digest finish() {
    const std::uint64_t bits = length_ * 8;
    block_[fill_++] = 0x80;
    if (fill_ > 56) {
      while (fill_ < 64) block_[fill_++] = 0;
      compress();
      fill_ = 0;
    }
    while (fill_ < 56) block_[fill_++] = 0;
    for (int i = 7; i >= 0; --i) block_[fill_++] = std::uint8_t(bits >> (i * 8));
    compress();
    Digest d{};
    for (int i = 0; i < 5; ++i)
      for (int j = 0; j < 4; ++j) d[std::size_t(i * 4 + j)] = std::uint8_t(h_[i] >> (24 - j * 8));
    return d;
  }

 private:
  void compress() {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
      w[i] = std::uint32_t(block_[std::size_t(i * 4)]) << 24 | std::uint32_t(block_[std::size_t(i * 4 + 1)]) << 16 |
             std::uint32_t(block_[std::size_t(i * 4 + 2)]) << 8 | std::uint32_t(block_[std::size_t(i * 4 + 3)]);
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int i = 0; i < 80; ++i) {
      std::uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = rotl(b, 30);
      b = a;
      a = t;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
  }

  std::uint32_t h_[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::array<std::uint8_t, 64> block_{};
  std::size_t fill_ = 0;
  std::uint64_t length_ = 0;
};

std::string format_uuid(const std::uint8_t* b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 15]);
  }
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

std::string uuid_v5(const Digest& digest) {
  Digest d = digest;
  d[6] = std::uint8_t((d[6] & 0x0f) | 0x50);  // version 5
  d[8] = std::uint8_t((d[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return format_uuid(d.data());
}

}  // namespace

std::string name_uuid(std::string_view name_space, std::string_view name) {
  Sha1 h;
  h.update(name_space);
  h.update(name);
  return uuid_v5(h.finish());
}

std::string stable_id(std::string_view playlist_id, IdKind kind, std::string_view provider_key) {
  // The name is each part length-prefixed ("{n}:{part}"), fed to the hash piece by piece.
  Sha1 h;
  h.update(std::string_view(reinterpret_cast<const char*>(kNamespace), sizeof kNamespace));
  for (std::string_view part : {playlist_id, kind_name(kind), provider_key}) {
    char len[24];
    const int n = std::snprintf(len, sizeof len, "%zu:", part.size());
    h.update(std::string_view(len, std::size_t(n)));
    h.update(part);
  }
  return uuid_v5(h.finish());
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
