#include "core/mapped_text.h"

#include <sys/mman.h>
#include <unistd.h>

#include "core/huge_pages.h"

namespace core {

namespace {

std::size_t whole_pages(std::size_t n) {
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (n + page - 1) / page * page;
}

}  // namespace

void *map_block(std::size_t n) {
  if (n == 0 || n > std::numeric_limits<std::size_t>::max() / 2) return nullptr;
  void *p = ::mmap(nullptr, whole_pages(n), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  advise_huge_pages(p, n);
  return p;
}

void unmap_block(void *p, std::size_t n) noexcept {
  if (p) ::munmap(p, whole_pages(n));
}

}  // namespace core
