// Buffers that go back to the system the moment they are freed.
//
// glibc's malloc keeps freed blocks in its per-thread arenas, and every large block it frees
// raises the size below which it keeps them (up to 32 MiB). A burst of large short-lived buffers
// from many threads (held response bodies, decoder windows) then stays part of the process long
// after the buffers are gone. A block of kMappedFrom bytes or more from here is a mapping of its
// own, unmapped when it is freed; smaller ones come from operator new as usual. Nothing else's
// allocations change: the players' buffers keep malloc's own thresholds, which their start-up
// speed relies on.
#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>

namespace core {

inline constexpr std::size_t kMappedFrom = std::size_t(64) << 10;
inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// n bytes (n > 0) in a private mapping of their own; null when the system gives none. From half
// a huge page (1 MiB) on, the block is aligned for huge pages and asks for them: filling a large
// block then takes a few page faults instead of hundreds.
void* map_block(std::size_t n);
// Unmaps a block map_block gave for n bytes.
void unmap_block(void* p, std::size_t n) noexcept;

template <class T>
struct MappedAllocator {
  using value_type = T;

  MappedAllocator() noexcept = default;
  template <class U>
  MappedAllocator(const MappedAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom) return static_cast<T*>(::operator new(bytes));
    void* p = map_block(bytes);
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedFrom)
      ::operator delete(p);
    else
      unmap_block(p, bytes);
  }

  template <class U>
  bool operator==(const MappedAllocator<U>&) const noexcept {
    return true;
  }
};

using MappedText = std::basic_string<char, std::char_traits<char>, MappedAllocator<char>>;

}  // namespace core
