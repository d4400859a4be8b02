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
// records and is what every lookup wants).
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epg/xmltv.h"
#include "persist/records.h"

namespace epg {

// Channel id -> the channel's programme objects in compact JSON, joined by commas.
using ProgrammeMap = std::unordered_map<std::string, std::string>;

// The programmes of one document, grouped by channel id in document order as they are read.
class GuideBatch {
 public:
  // One programme of the channel, as its compact JSON object.
  void add(std::string_view channel_id, std::string_view programme_json);
  bool empty() const { return groups_.empty(); }
  ProgrammeMap take() &&;

 private:
  ProgrammeMap groups_;
  // Guides list a channel's programmes together: the last group is found without hashing.
  std::string* last_ = nullptr;
  std::string last_channel_;
};

struct EpgCache {
  std::mutex sources_mu;
  std::vector<persist::EpgSource> sources;

  // The channel's programmes as a JSON array (exact, case-sensitive id); "[]" when none are held.
  std::string programmes_json(std::string_view channel_id) const;
  // Every channel of the batch takes the batch's list, replacing what was held for it.
  void apply(GuideBatch&& batch);

 private:
  mutable std::mutex programmes_mu_;
  ProgrammeMap programmes_;
};

}  // namespace epg
