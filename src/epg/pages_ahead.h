// Backs large buffers with memory ahead of the thread writing them, on a thread of its own.
//
// Memory written for the first time costs a page fault per page, and on a virtual machine the
// host's share of that fault costs more than the writing itself: hundreds of megabytes of answer
// spend more time faulting than being built. The pages are asked for (MADV_POPULATE_WRITE, which
// never changes what the memory holds) a little ahead of where the writer has got to, so the
// writer finds them ready. Only a hint: a kernel without it, or a toucher that falls behind, leaves
// the writer to fault as it would have anyway.
//
// The owner keeps the region mapped (no reallocation, no freeing) until stop() has returned; the
// destructor stops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace epg {

class PagesAhead {
 public:
  struct Region {
    char* data;
    std::size_t size;
  };

  // How far beyond the writer pages are asked for.
  static constexpr std::size_t kWindow = std::size_t(16) << 20;

  PagesAhead() = default;
  ~PagesAhead() { stop(); }
  PagesAhead(const PagesAhead&) = delete;
  PagesAhead& operator=(const PagesAhead&) = delete;

  // Starts keeping the region backed up to kWindow beyond the writer's mark. Once only.
  void start(Region region);
  // The writer has written up to offset mark. Cheap: the thread is woken once per step.
  void advance(std::size_t mark) {
    if (mark >= next_wake_) wake(mark);
  }
  bool running() const { return thread_.joinable(); }
  // Waits for the thread; the regions are the owner's again.
  void stop();

 private:
  void wake(std::size_t mark);
  void run();

  Region region_{nullptr, 0};
  std::size_t next_wake_ = SIZE_MAX;
  std::mutex mu_;
  std::condition_variable cv_;
  std::size_t mark_ = 0;  // mu_
  bool stopping_ = false;  // mu_
  std::thread thread_;
};

// Gives back the whole pages of s's spare capacity, which backing ahead may have filled beyond
// where the writer stopped; s itself is unchanged and may still grow into them.
void release_spare_pages(std::string& s);

}  // namespace epg
