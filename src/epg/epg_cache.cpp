#include "epg/epg_cache.h"

#include <utility>

namespace epg {

void GuideBatch::add(std::string_view channel_id, std::string_view programme_json) {
  if (!last_ || last_channel_ != channel_id) {
    last_ = &groups_[std::string(channel_id)];  // node-based map: the pointer survives rehashing
    last_channel_.assign(channel_id);
  }
  if (!last_->empty()) last_->push_back(',');
  last_->append(programme_json);
}

ProgrammeMap GuideBatch::take() && {
  last_ = nullptr;
  last_channel_.clear();
  return std::move(groups_);
}

std::string EpgCache::programmes_json(std::string_view channel_id) const {
  std::string out = "[";
  {
    std::lock_guard lock(programmes_mu_);
    auto it = programmes_.find(std::string(channel_id));
    if (it != programmes_.end()) out += it->second;
  }
  out += ']';
  return out;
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
