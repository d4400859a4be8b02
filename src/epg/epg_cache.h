// The guide store: the user's guide sources (saved in "epg_sources.json") and, in memory only,
// the programmes of every fetched guide by channel id.
//
// Threading: two independent mutexes, one per half; no caller ever holds both. The source list is
// locked by its commands directly (lock, change, save the file while still holding it). The
// programme map is reached only through programmes_json() and apply(), each one short lock:
// a fetch groups its programmes by channel while it reads (GuideBatch), outside any lock, and
// apply() swaps the groups in at once, so a lookup sees either none or all of one fetch.
// Contents: for every channel id of a fetched document, that channel's programmes from the latest
// fetch whose document held it, in document order, until the guide address that fetch read is
// forgotten (its source removed): then the channels whose programmes came from it go.
// Form: each channel's programmes are kept as the compact JSON the lookup answers with (guides
// run to hundreds of thousands of programmes; the JSON text is about half the size of the
// records and is what every lookup wants). A fetch's answer (its programme objects in document
// order) is itself the block its channels point into, shared with the reply that carries it to the
// page: a refresh holds the old block and the new answer, never a third copy. A channel's place in
// a block is the runs of its programmes there (guides list a channel's programmes together, so
// mostly one run), joined by commas when looked up.
// Memory: a block is kept while any of its channels is; once later fetches have replaced most of a
// block, its remaining channels move to a block of their own, so a block is always at least half
// in use.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "persist/records.h"

namespace epg {

// The programmes of many channels in compact JSON: a fetch's whole answer, or the channels moved
// out of mostly replaced blocks, each one's programme objects joined by commas. Never changed once
// the cache holds it, so replies may read it while lookups do.
struct GuideText {
  std::string text;
  std::size_t live = 0;  // bytes still held for some channel (EpgCache's lock)
};

// Where one stretch of a channel's programmes is in a GuideText.
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Every channel of one fetch and where its programmes are in the fetch's text.
struct GuideBlock {
  std::shared_ptr<GuideText> text;
  std::unordered_map<std::string, std::vector<TextSpan>> channels;
  // The guide address the fetch read.
  std::shared_ptr<const std::string> source;
};

// The programmes of one document, grouped by channel id in document order as they are read. The
// batch only remembers where each programme is in the text being written (the fetch's answer:
// programme objects joined by single commas); build() then makes that text the block.
class GuideBatch {
 public:
  // One programme of the channel: the object at [offset, offset + length) of the text.
  void add(std::string_view channel_id, std::size_t offset, std::size_t length);
  bool empty() const { return groups_.empty(); }
  // The block whose text is the finished answer (taken over, not copied).
  GuideBlock build(std::string text) &&;

 private:
  struct Group {
    std::vector<TextSpan> runs;
    std::size_t bytes = 0;  // the joined length
  };
  std::unordered_map<std::string, Group> groups_;
  // The last programme's group is found without hashing.
  Group* last_ = nullptr;
  std::string last_channel_;
};

struct EpgCache {
  std::mutex sources_mu;
  std::vector<persist::EpgSource> sources;

  // The channel's programmes as a JSON array (exact, case-sensitive id); "[]" when none are held.
  std::string programmes_json(std::string_view channel_id) const;
  // Every channel of the block takes the block's list, replacing what was held for it.
  void apply(GuideBlock block);
  // Drops every channel whose programmes came from a fetch of this address (compared byte for
  // byte); the lists other addresses gave stay.
  void forget_source(std::string_view url);

 private:
  struct Held {
    std::shared_ptr<GuideText> text;
    std::vector<TextSpan> runs;
    std::size_t bytes = 0;  // the joined length
    std::shared_ptr<const std::string> source;
  };
  // Moves the remaining channels of mostly unused blocks to blocks of their own (the lock held).
  void compact(const std::vector<std::shared_ptr<GuideText>>& released);
  mutable std::mutex programmes_mu_;
  std::unordered_map<std::string, Held> programmes_;
};

}  // namespace epg
