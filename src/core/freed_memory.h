// Large blocks go back to the system when they are freed.
//
// glibc serves a block of 128 KiB or more with a mapping of its own and unmaps it when it is freed,
// but it raises that threshold to the size of each such block freed (up to 32 MiB): once the proxy
// has freed a few list bodies or brotli windows, blocks up to that size come from the per-thread
// arenas instead, and what is freed there stays with the process. Many connections at once, each
// on a thread (and so an arena) of its own, then keep hundreds of megabytes past the proxy's byte
// budget, long after their answers. Fixed once at the start, the threshold no longer rises.
#pragma once

namespace core {

// Call once at the start of the program, before any other thread runs.
void return_large_blocks_to_the_system();

}  // namespace core
