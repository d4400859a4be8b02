#include "core/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace core {

void advise_huge_pages(std::string& s) {
  constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
  if (s.capacity() < 2 * kHuge) return;
  const auto begin = reinterpret_cast<std::uintptr_t>(s.data());
  const std::uintptr_t end = begin + s.capacity();
  const std::uintptr_t first = (begin + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = end & ~(kHuge - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace core
