// What a native player's HLS reader holds for the lists of one stream (internal to the proxy).
//
// libavformat's HLS reader reads every variant and rendition list a master names when the stream
// opens, opens a reader for each list that has segments, and keeps every segment of every list
// in memory (each with its own copy of its address and of its key's address) until the stream
// ends. A list it reads again (a live list) has its segments replaced, but the entries a list
// names are added each time and kept. A list named twice is read and held twice. Nothing in a
// master bounds any of it: a master naming many or long lists would grow the program by
// gigabytes.
//
// So the proxy keeps, per stream session, an estimate of what the reader holds, from the lists
// it answered the stream: a list is answered only while the stream's lists stay within
// kMaxStreamListBytes together. One that would pass it is refused; the reader then marks that
// variant or rendition as broken and plays the others, and a stream whose first list does not
// fit fails to open. The estimate counts, measured on libavformat 5.1 (bytes of process memory):
//   - each segment (an address line after #EXTINF) and each EXT-X-MAP: kSegmentBytes, and its
//     address and, under an AES-128 or SAMPLE-AES key, its key's address (each cut at
//     kReaderUrlBytes, as the reader cuts them) with kStringBytes each;
//   - a list with segments: kOpenedListBytes (the reader it opens for it, its buffers and probe);
//   - each variant (the address after #EXT-X-STREAM-INF) and each #EXT-X-MEDIA: kEntryBytes and
//     its address, for the stream's whole life;
//   - each list: kListBytes and its address.
// A list held while it is read again counts twice (the reader holds both until the new one is
// read), then the new one replaces the old. An address is held as many times as the lists
// answered name it, at least once, so a master naming one list a hundred times holds a hundred
// copies, as the reader does.
//
// Threading: a StreamLists belongs to one stream session, shared by its connections; its calls
// take a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace proxy {

inline constexpr std::size_t kMaxStreamListBytes = std::size_t(128) << 20;

inline constexpr std::size_t kSegmentBytes = 112;
inline constexpr std::size_t kStringBytes = 16;
inline constexpr std::size_t kReaderUrlBytes = 4095;
inline constexpr std::size_t kOpenedListBytes = std::size_t(512) << 10;
inline constexpr std::size_t kEntryBytes = std::size_t(12) << 10;
inline constexpr std::size_t kListBytes = 1024;

// What the reader holds for one list, estimated from its rewritten text.
struct ListCost {
  // Replaced when the list is read again: its segments and its reader.
  std::size_t held = 0;
  // Kept for the stream's life: the variant and rendition entries it names.
  std::size_t kept = 0;
  // The upstream address of each variant and rendition it names, once per entry.
  std::vector<std::string> named;
};

// The refusal of a list that would take a stream past its bound.
std::string over_list_bound();

// rewritten: a list as the proxy answers it (every line ending with "\n", its addresses in the
// path form on port, a DASH media list's in its list form, path_address.h); address: the upstream
// address it was asked for (for a DASH media list, its list-form address as list_form_address
// writes it). The count stops once it
// passes enough: such a list is refused whatever follows, and a master of many entries would
// otherwise make as many names.
ListCost list_cost(std::string_view rewritten, std::string_view address, std::uint16_t port,
                   std::size_t enough = kMaxStreamListBytes);

class StreamLists {
 public:
  explicit StreamLists(std::size_t bound = kMaxStreamListBytes) : bound_(bound) {}
  StreamLists(const StreamLists&) = delete;
  StreamLists& operator=(const StreamLists&) = delete;

  // Counts a list answered to the stream for address; false, with nothing counted, when the
  // stream's lists would pass the bound with it.
  bool take(const std::string& address, ListCost cost);

  // The estimate for everything counted now.
  std::size_t bytes() const;

 private:
  struct Holding {
    std::size_t held = 0;
    std::vector<std::string> named;
  };
  struct Held {
    std::size_t named = 0;           // entries of the held lists naming it
    std::deque<Holding> holdings;    // oldest first
  };
  void name(const std::vector<std::string>& addresses);
  void unname(const std::vector<std::string>& addresses);

  const std::size_t bound_;
  mutable std::mutex mu_;
  std::unordered_map<std::string, Held> lists_;
  std::size_t held_ = 0;
  std::size_t kept_ = 0;
};

}  // namespace proxy
