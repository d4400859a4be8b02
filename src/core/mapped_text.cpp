#include "core/mapped_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace core {

namespace {

constexpr std::size_t kHuge = kHugePage;

std::size_t page_size() {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return page;
}

// The part of an n-byte block backed by huge pages: its whole huge pages, and the last one as well
// when the block fills at least half of it (so at most half a huge page is never used).
std::size_t huge_part(std::size_t n) {
  if (n < kHuge / 2) return 0;
  const std::size_t whole = n / kHuge * kHuge;
  return n - whole >= kHuge / 2 ? whole + kHuge : whole;
}

std::size_t mapped_size(std::size_t n) {
  const std::size_t page = page_size();
  return std::max(huge_part(n), (n + page - 1) / page * page);
}

}  // namespace

void* map_block(std::size_t n) {
  if (n == 0 || n > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  const std::size_t size = mapped_size(n), huge = huge_part(n);
  if (huge == 0) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  // Huge pages need their own alignment: a huge page more is mapped, and what lies outside the
  // aligned block is unmapped again.
  void* raw = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t block = (begin + kHuge - 1) & ~std::uintptr_t(kHuge - 1);
  if (block > begin) ::munmap(raw, block - begin);
  if (const std::size_t after = begin + size + kHuge - (block + size))
    ::munmap(reinterpret_cast<void*>(block + size), after);
  // Only a hint: without it, or when the kernel has no huge page free, the block has small ones.
  ::madvise(reinterpret_cast<void*>(block), huge, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(block);
}

void unmap_block(void* p, std::size_t n) noexcept {
  if (p) ::munmap(p, mapped_size(n));
}

}  // namespace core
