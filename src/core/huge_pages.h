// A hint for large buffers that are filled once from start to end (a whole response body, a
// whole JSON answer): ask the kernel to back them with huge pages, so filling tens of megabytes
// takes a few dozen page faults instead of thousands. Only a hint; nothing changes when the
// kernel declines or the buffer is small.
#pragma once

#include <string>

namespace core {

// Call right after reserving, before writing: covers the whole pages inside s's capacity.
void advise_huge_pages(std::string& s);

}  // namespace core
