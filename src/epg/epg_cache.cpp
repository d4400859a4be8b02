#include "epg/epg_cache.h"

#include <utility>

namespace epg {

void GuideBatch::add(EpgProgramme&& p) {
  if (!last_ || last_channel_ != p.channel_id) {
    last_ = &groups_[p.channel_id];  // node-based map: the reference survives rehashing
    last_channel_ = p.channel_id;
  }
  last_->push_back(std::move(p));
}

ProgrammeMap GuideBatch::take() && {
  last_ = nullptr;
  last_channel_.clear();
  return std::move(groups_);
}

std::vector<EpgProgramme> EpgCache::programmes_for(std::string_view channel_id) const {
  std::lock_guard lock(programmes_mu_);
  auto it = programmes_.find(std::string(channel_id));
  if (it == programmes_.end()) return {};
  return it->second;
}

void EpgCache::apply(GuideBatch&& batch) {
  ProgrammeMap groups = std::move(batch).take();
  {
    std::lock_guard lock(programmes_mu_);
    for (auto it = groups.begin(); it != groups.end();) {
      auto held = programmes_.find(it->first);
      if (held != programmes_.end()) {
        // The replaced list moves into the batch and is freed after the lock is released.
        held->second.swap(it->second);
        ++it;
      } else {
        programmes_.insert(groups.extract(it++));
      }
    }
  }
}

}  // namespace epg
