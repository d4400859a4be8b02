#include "proxy/body_pump.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "proxy/send.h"

namespace proxy {

BodyPump::BodyPump(int fd, Framing framing, std::size_t capacity)
    : fd_(fd), framing_(framing), capacity_(capacity) {}

BodyPump::~BodyPump() {
  if (!finished_) finish(false);
}

bool BodyPump::put(std::string_view data) {
  if (data.empty()) return true;
  if (!writer_.joinable()) {
    if (failed_) return false;
    if (first_sent_ && !direct_) {
      try {
        // Room for a full batch plus the piece that crosses the bound, so the buffers are not
        // regrown; the two buffers trade places at every send and keep their room.
        pending_.reserve(capacity_ + (64 << 10));
        sending_.reserve(capacity_ + (64 << 10));
        writer_ = std::thread([this] { write_loop(); });
      } catch (const std::exception&) {
        // No thread or memory to spare: every piece goes out from here, as it comes.
        direct_ = true;
      }
    }
    if (!writer_.joinable()) {
      // The first piece goes out from here, without waiting for the writer to start.
      first_sent_ = true;
      if (!send_batch(data)) failed_ = true;
      return !failed_;
    }
  }
  std::unique_lock lock(mu_);
  room_.wait(lock, [&] { return failed_ || pending_.size() < capacity_; });
  if (failed_) return false;
  pending_.append(data);
  wake_writer_.notify_one();
  return true;
}

bool BodyPump::finish(bool complete) {
  if (finished_) return false;
  finished_ = true;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    wake_writer_.notify_one();
  }
  if (writer_.joinable()) writer_.join();
  // The writer has stopped: the socket is ours again.
  if (failed_) return false;
  if (framing_ == Framing::Chunked && complete) return send_all(fd_, {"0\r\n\r\n"});
  return true;
}

void BodyPump::write_loop() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_writer_.wait(lock, [&] { return !pending_.empty() || ending_; });
    if (pending_.empty()) return;  // ending, and everything has gone out
    std::swap(pending_, sending_);
    room_.notify_one();
    lock.unlock();
    const bool sent = send_batch(sending_);
    sending_.clear();
    lock.lock();
    if (!sent) {
      failed_ = true;
      pending_.clear();
      room_.notify_one();
      return;
    }
  }
}

bool BodyPump::send_batch(std::string_view batch) {
  if (framing_ == Framing::Plain) return send_all(fd_, {batch});
  char size[24];
  const int n = std::snprintf(size, sizeof size, "%zx\r\n", batch.size());
  return send_all(fd_, {std::string_view(size, std::size_t(n)), batch, "\r\n"});
}

}  // namespace proxy
