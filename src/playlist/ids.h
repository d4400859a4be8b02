// Ids of catalogue records.
//
// A record's id must stay the same from one fetch to the next (resume keys and favourites are
// built from it), so it is derived from what identifies the entry at its provider: the playlist
// id, the record's kind and the provider's own id for it, or the stream URL where the provider
// gives none. The result has the shape of a name-based UUID (version 5, SHA-1), lower-case and
// hyphenated, 36 characters. Distinct inputs give distinct ids (the parts are length-prefixed
// before hashing, so no two splits of the same bytes collide).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace playlist {

enum class IdKind { Channel, Movie, Series, Episode };

std::string stable_id(std::string_view playlist_id, IdKind kind, std::string_view provider_key);

// stable_id for many records of one playlist and kind: the shared part of the hash is computed
// once.
class StableIds {
 public:
  static constexpr std::size_t kChars = 36;

  StableIds(std::string_view playlist_id, IdKind kind);
  ~StableIds();
  StableIds(StableIds&&) noexcept;
  StableIds& operator=(StableIds&&) noexcept;

  std::string operator()(std::string_view provider_key) const;
  // The same id written to out[0..kChars).
  void write(std::string_view provider_key, char* out) const;
  // The id of the repeat-th repeat (1, 2, ...) of provider_key within one answer: the count is
  // hashed as a further part, so it differs from every first-occurrence id.
  void write_repeat(std::string_view provider_key, std::uint32_t repeat, char* out) const;

 private:
  struct Prefix;
  std::unique_ptr<Prefix> prefix_;
};

// Keeps the ids of one answer unique. Real lists repeat a stream under two groups, and panels
// repeat ids; the first record with a key keeps its stable id, the n-th repeat gets
// StableIds::write_repeat(key, n). Use one per answer and kind, records in the answer's order, so
// repeats keep their ids from one fetch to the next as long as the list keeps its order.
//
// This runs once per record of lists with hundreds of thousands, so the ids handed out are kept
// as their 128 bits in one flat open-addressing table laid out by the first 64 (an id is a hash
// already); the rest is compared only where those match, and only ids that do repeat get a count.
class UniqueIds {
 public:
  // An id's 128 bits: the prefix the table is laid out by, and the rest.
  struct Bits {
    std::uint64_t prefix = 0;
    std::uint64_t rest = 0;
    bool operator==(const Bits&) const = default;
  };
  // Reads the bits of an id of StableIds::kChars characters.
  using BitsFn = Bits (*)(const char* id);
  static Bits id_bits(const char* id);

  // bits: a stand-in for id_bits, for tests that need ids whose prefixes collide.
  UniqueIds(std::string_view playlist_id, IdKind kind, BitsFn bits = &id_bits);

  // id (kChars characters) is the stable id just made for key; it is replaced when that id was
  // handed out before in this answer.
  void make_unique(std::string_view key, char* id);
  void make_unique(std::string_view key, std::string& id);

 private:
  struct BitsHash {
    std::size_t operator()(const Bits& b) const { return std::size_t(b.prefix ^ (b.rest * 0x9e3779b97f4a7c15ull)); }
  };
  // Adds b to the table; false when it was there already.
  bool insert(const Bits& b);
  void grow();

  StableIds ids_;
  BitsFn bits_;
  // Slots of a power-of-two count, at most three quarters used; the all-zero value marks an
  // empty slot, so an id of those bits is counted in repeats_ alone.
  std::vector<Bits> slots_;
  std::size_t used_ = 0;
  // Times an id was repeated so far, for the ids that were.
  std::unordered_map<Bits, std::uint32_t, BitsHash> repeats_;
};

// The name-based UUID (version 5) of name within name_space (its 16 raw bytes).
std::string name_uuid(std::string_view name_space, std::string_view name);

// A fresh random UUID version 4, lower-case hyphenated (from the kernel's random source).
std::string uuid_v4();

}  // namespace playlist
