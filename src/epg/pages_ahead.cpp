#include "epg/pages_ahead.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace epg {

namespace {

// Pages are asked for in steps of this many bytes (a huge page's worth).
constexpr std::size_t kStep = std::size_t(2) << 20;

}  // namespace

void PagesAhead::start(Region region) {
  if (thread_.joinable() || region.size == 0) return;
  region_ = region;
  next_wake_ = 0;
  thread_ = std::thread([this] { run(); });
}

void PagesAhead::wake(std::size_t mark) {
  next_wake_ = mark + kStep;
  {
    std::lock_guard lock(mu_);
    mark_ = mark;
  }
  cv_.notify_one();
}

void PagesAhead::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_one();
  thread_.join();
  next_wake_ = SIZE_MAX;
}

void release_spare_pages(std::string& s) {
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(s.data());
  // Past the terminating zero.
  const std::uintptr_t first = (base + s.size() + 1 + page - 1) & ~(page - 1);
  const std::uintptr_t last = (base + s.capacity() + 1) & ~(page - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}

void PagesAhead::run() {
  // Only whole pages inside the region: the bytes around it are not the owner's to ask for.
  static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(region_.data);
  const std::uintptr_t end = (base + region_.size) & ~(page - 1);
  std::uintptr_t done = (base + page - 1) & ~(page - 1);  // backed below this address
  while (done < end) {
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return stopping_ || base + mark_ + kWindow > done; });
      if (stopping_) return;
    }
    // Steps end on huge-page boundaries, so that each asks for whole huge pages where it can.
    const std::uintptr_t to = std::min(end, (done + kStep) & ~(kStep - 1));
    if (::madvise(reinterpret_cast<void*>(done), to - done, MADV_POPULATE_WRITE) != 0) return;
    done = to;
  }
}

}  // namespace epg
