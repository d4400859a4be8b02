#include "core/freed_memory.h"

#include <malloc.h>

namespace core {

void return_large_blocks_to_the_system() {
  // glibc's own starting value; set explicitly, it stays.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace core
