#include "proxy/budget.h"

#include <algorithm>
#include <utility>

namespace proxy {

bool ByteBudget::take(std::size_t n) {
  std::size_t held = held_.load();
  do {
    if (n > limit_ || held > limit_ - n) return false;
  } while (!held_.compare_exchange_weak(held, held + n));
  std::size_t peak = peak_.load();
  while (held + n > peak && !peak_.compare_exchange_weak(peak, held + n)) {
  }
  return true;
}

void ByteBudget::give_back(std::size_t n) { held_.fetch_sub(n); }

bool Claim::take(std::size_t n) {
  if (!budget_.take(n)) return false;
  held_ += n;
  return true;
}

void Claim::give_back(std::size_t n) {
  n = std::min(n, held_);
  held_ -= n;
  budget_.give_back(n);
}

bool make_room(core::MappedText& text, std::size_t& room, std::size_t more, std::size_t bound,
               Claim& claim) {
  constexpr std::size_t kFirst = std::size_t(16) << 10;
  const std::size_t need = text.size() + more;
  if (need <= room) return true;
  std::size_t size = std::max(need, std::min(bound, std::max(kFirst, room * 2)));
  // Past what operator new gives, the text grows in whole huge pages: each asked for once and
  // filled with a few page faults, not through a row of doubling fresh mappings.
  if (size >= core::kMappedFrom) {
    const std::size_t huge = (size + core::kHugePage - 1) / core::kHugePage * core::kHugePage;
    size = std::max(need, std::min(std::max(bound, size), huge));
  }
  // Both buffers live while the text moves over: the new one is taken before it exists.
  if (!claim.take(size)) return false;
  core::MappedText grown;
  try {
    // Reserved on an empty string: exactly this size, not rounded up as growing in place would.
    grown.reserve(size);
  } catch (...) {
    claim.give_back(size);
    throw;
  }
  grown.append(text);
  text.swap(grown);
  core::MappedText().swap(grown);
  claim.give_back(std::exchange(room, size));
  return true;
}

void release(core::MappedText& text, std::size_t& room, Claim& claim) {
  core::MappedText().swap(text);
  claim.give_back(std::exchange(room, 0));
}

}  // namespace proxy
