// The first records of a long list answer, handed over as soon as they are written, while the
// rest of the list is still arriving (the Live TV page draws its first screen from them).
//
// Threading: take runs on whichever thread writes the answer (the command's own, or a list
// pipeline's joining thread); it must not call back into the answer's writer.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace playlist {

struct FirstRecords {
  std::size_t count = 0;
  // Called at most once, with the answer's text so far: at least `count` whole records, separated
  // by commas, without the array's brackets, each exactly as the answer holds it (ids made unique
  // already). Not called when the answer holds fewer records; the answer may still fail later.
  std::function<void(std::string_view records)> take;
};

// Calls first.take. What it throws is dropped: the first records are an extra, never a reason
// for the answer to fail.
inline void hand_over(const FirstRecords& first, std::string_view records) noexcept {
  try {
    first.take(records);
  } catch (...) {
  }
}

}  // namespace playlist
