// The guide store: the user's guide sources (saved in "epg_sources.json") and, in memory only,
// the programmes of every fetched guide by channel id.
//
// Threading: two independent mutexes, one per half; no caller ever holds both. The source list is
// locked by its commands directly (lock, change, save the file while still holding it). The
// programme map is reached only through programmes_for() and apply(), each one short lock:
// a fetch groups its programmes by channel while it reads (GuideBatch), outside any lock, and
// apply() swaps the groups in at once, so a lookup sees either none or all of one fetch.
// Contents: for every channel id of a fetched document, that channel's programmes from the latest
// fetch whose document held it, in document order; nothing ever removes a channel.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "epg/xmltv.h"
#include "persist/records.h"

namespace epg {

using ProgrammeMap = std::unordered_map<std::string, std::vector<EpgProgramme>>;

// The programmes of one document, grouped by channel id in document order as they are read.
class GuideBatch {
 public:
  void add(EpgProgramme&& p);
  bool empty() const { return groups_.empty(); }
  ProgrammeMap take() &&;

 private:
  ProgrammeMap groups_;
  // Guides list a channel's programmes together: the last group is found without hashing.
  std::vector<EpgProgramme>* last_ = nullptr;
  std::string last_channel_;
};

struct EpgCache {
  std::mutex sources_mu;
  std::vector<persist::EpgSource> sources;

  // A copy of the channel's programmes (exact, case-sensitive id); empty when none are held.
  std::vector<EpgProgramme> programmes_for(std::string_view channel_id) const;
  // Every channel of the batch takes the batch's list, replacing what was held for it.
  void apply(GuideBatch&& batch);

 private:
  mutable std::mutex programmes_mu_;
  ProgrammeMap programmes_;
};

}  // namespace epg
