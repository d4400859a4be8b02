// A hint for large buffers that are filled once from start to end (a whole response body, a
// whole JSON answer): ask the kernel to back them with huge pages, so filling tens of megabytes
// takes a few dozen page faults instead of thousands. Only a hint; nothing changes when the
// kernel declines or the buffer is small.
#pragma once

#include <cstddef>
#include <string>

namespace core {

// Covers the whole huge pages inside the n bytes at p.
void advise_huge_pages(void* p, std::size_t n);

// Call right after reserving, before writing: covers the whole pages inside s's capacity.
inline void advise_huge_pages(std::string& s) { advise_huge_pages(s.data(), s.capacity()); }

}  // namespace core
