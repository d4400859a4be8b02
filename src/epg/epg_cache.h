// The guide store: the user's guide sources (saved in "epg_sources.json") and, in memory only,
// the programmes of every fetched guide by channel id.
//
// Threading: two independent mutexes, one per half; no caller ever holds both. The source list is
// locked by its commands directly (lock, change, save the file while still holding it). The
// programme map is reached only through programmes_json() and apply(), each one short lock:
// a fetch groups its programmes by channel while it reads (GuideBatch), outside any lock, and
// apply() swaps the groups in at once, so a lookup sees either none or all of one fetch.
// Contents: for every channel id of a fetched document, that channel's programmes from the latest
// fetch whose document held it, in document order; nothing ever removes a channel.
// Form: each channel's programmes are kept as the compact JSON the lookup answers with (guides
// run to hundreds of thousands of programmes; the JSON text is about half the size of the
// records and is what every lookup wants). The JSON of one fetch is copied once, channel after
// channel, into one block shared by its channels: hundreds of megabytes written into a few large
// pages cost far less than into thousands of small strings, page by page.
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

// The programmes of many channels back to back: each channel's programme objects in compact JSON,
// joined by commas.
struct GuideText {
  std::string text;
  std::size_t live = 0;  // bytes still held for some channel (EpgCache's lock)
};

// Where one channel's programmes are in a GuideText.
struct TextSpan {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// Every channel of one fetch and its programmes.
struct GuideBlock {
  std::shared_ptr<GuideText> text;
  std::unordered_map<std::string, TextSpan> channels;
};

// The programmes of one document, grouped by channel id in document order as they are read. The
// batch only remembers where each programme is in the text being written (the fetch's answer:
// programme objects joined by single commas); build() then copies them out.
class GuideBatch {
 public:
  // One programme of the channel: the object at [offset, offset + length) of the text.
  void add(std::string_view channel_id, std::size_t offset, std::size_t length);
  bool empty() const { return groups_.empty(); }
  // Room made ahead for a block of about this many bytes (what build() will fill), so that its
  // pages can be backed while the document is still read. The block's text, empty.
  std::string& reserve(std::size_t bytes);
  // Each channel's programmes copied out of text, joined by commas, into one block.
  GuideBlock build(std::string_view text) &&;

 private:
  // Guides list a channel's programmes together: neighbours in the text become one run.
  struct Run {
    std::size_t offset, length;
  };
  struct Group {
    std::vector<Run> runs;
    std::size_t bytes = 0;  // the joined length
  };
  std::unordered_map<std::string, Group> groups_;
  std::shared_ptr<GuideText> block_;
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

 private:
  struct Held {
    std::shared_ptr<GuideText> text;
    TextSpan span;
  };
  mutable std::mutex programmes_mu_;
  std::unordered_map<std::string, Held> programmes_;
};

}  // namespace epg
