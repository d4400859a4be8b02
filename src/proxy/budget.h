// The bytes the proxy holds in memory for all its connections at once (internal to the proxy).
//
// Playlist bodies are held whole and rewritten before they are sent, and coded bodies need their
// decoders' memory (a brotli window of up to 16 MiB); each is bounded, but many at once are not.
// One budget bounds them together: a connection takes bytes from it before it
// makes a buffer and gives them back once the buffer is gone, and a connection that would pass
// the budget is refused instead of reading further. The large buffers are mappings of their own
// (core::MappedText), so what goes back to the budget goes back to the system as well.
//
// Threading: a ByteBudget is shared by every connection; a Claim belongs to one connection.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "core/mapped_text.h"

namespace proxy {

class ByteBudget {
 public:
  explicit ByteBudget(std::size_t limit) : limit_(limit) {}
  ByteBudget(const ByteBudget&) = delete;
  ByteBudget& operator=(const ByteBudget&) = delete;

  // Takes n bytes; false, and nothing taken, when that would pass the limit.
  bool take(std::size_t n);
  void give_back(std::size_t n);

  std::size_t held() const { return held_.load(); }
  // The most held at once since the budget was made.
  std::size_t peak() const { return peak_.load(); }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> held_{0};
  std::atomic<std::size_t> peak_{0};
};

// What one connection holds of the budget; whatever it still holds goes back when it ends.
class Claim {
 public:
  explicit Claim(ByteBudget& budget) : budget_(budget) {}
  ~Claim() { budget_.give_back(held_); }
  Claim(const Claim&) = delete;
  Claim& operator=(const Claim&) = delete;

  bool take(std::size_t n);
  void give_back(std::size_t n);

 private:
  ByteBudget& budget_;
  std::size_t held_ = 0;
};

// Makes room in text for `more` bytes when it has none: a new buffer of twice the old one's size
// (at least 16 KiB; from 64 KiB on, whole huge pages of 2 MiB; never past `bound`, unless the text
// itself needs more) is taken from the claim before it is made, the text moves into it and the old
// buffer's bytes go back. `room` is what the claim holds for this text (0 for a text that has none
// yet). False, with the text unchanged, when the budget has no room.
bool make_room(core::MappedText& text, std::size_t& room, std::size_t more, std::size_t bound,
               Claim& claim);

// Frees text and gives its room back.
void release(core::MappedText& text, std::size_t& room, Claim& claim);

}  // namespace proxy
