// Backing a buffer ahead of its writer never changes what the buffer holds, and stopping is
// prompt wherever the writer has got to.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cstring>
#include <string>

#include "epg/pages_ahead.h"

namespace {

TEST(PagesAhead, LeavesWhatTheBufferHoldsAsItIs) {
  // Unaligned on purpose: the bytes around the region's whole pages are someone else's.
  std::string buffer(std::size_t(16) << 20, '\0');
  for (std::size_t i = 0; i < buffer.size(); i += 4093) buffer[i] = static_cast<char>('a' + i % 26);
  const std::string before = buffer;
  epg::PagesAhead ahead;
  ahead.start({buffer.data() + 3, buffer.size() - 7});
  for (std::size_t mark = 0; mark <= buffer.size(); mark += std::size_t(256) << 10) ahead.advance(mark);
  ahead.stop();
  EXPECT_FALSE(ahead.running());
  EXPECT_TRUE(buffer == before);
}

TEST(PagesAhead, StopsWhereverTheWriterIs) {
  // Reserved address space far larger than anything the test may back: stopping must not wait
  // for the whole of it.
  const std::size_t size = std::size_t(64) << 30;
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  {
    epg::PagesAhead ahead;
    ahead.start({static_cast<char*>(p), size});
    ahead.advance(std::size_t(1) << 20);
  }  // the destructor stops
  ::munmap(p, size);
}

TEST(PagesAhead, SparePagesGoBackWithoutTouchingTheText) {
  for (std::size_t used : {std::size_t(0), std::size_t(4095), std::size_t(1) << 20, (std::size_t(8) << 20) - 1}) {
    std::string s;
    s.reserve(std::size_t(8) << 20);
    s.assign(used, 'x');
    epg::PagesAhead ahead;
    ahead.start({s.data(), s.capacity()});
    ahead.advance(s.capacity());
    ahead.stop();
    epg::release_spare_pages(s);
    EXPECT_EQ(s, std::string(used, 'x'));
    EXPECT_EQ(s.c_str()[used], '\0');
    s.append(std::size_t(1) << 20, 'y');  // the spare room is still there to grow into
    EXPECT_EQ(s.size(), used + (std::size_t(1) << 20));
    EXPECT_EQ(s.back(), 'y');
  }
}

}  // namespace
