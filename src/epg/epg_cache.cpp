#include "epg/epg_cache.h"

#include <algorithm>
#include <utility>

#include "core/huge_pages.h"
#include "epg/pages_ahead.h"

namespace epg {

void GuideBatch::add(std::string_view channel_id, std::size_t offset, std::size_t length) {
  if (!last_ || last_channel_ != channel_id) {
    last_ = &groups_[std::string(channel_id)];  // node-based map: the pointer survives rehashing
    last_channel_.assign(channel_id);
  }
  Group& g = *last_;
  if (!g.runs.empty()) {
    Run& r = g.runs.back();
    ++g.bytes;  // the comma
    if (r.offset + r.length + 1 == offset) {
      r.length += 1 + length;  // the comma between them is the text's own
      g.bytes += length;
      return;
    }
  }
  g.runs.push_back(Run{offset, length});
  g.bytes += length;
}

std::string& GuideBatch::reserve(std::size_t bytes) {
  if (!block_) block_ = std::make_shared<GuideText>();
  block_->text.reserve(bytes);
  core::advise_huge_pages(block_->text);
  return block_->text;
}

GuideBlock GuideBatch::build(std::string_view text) && {
  std::size_t total = 0;
  for (const auto& [id, g] : groups_) total += g.bytes;
  if (!block_ || block_->text.capacity() < total) reserve(total);
  GuideBlock out;
  out.text = std::move(block_);
  std::string& t = out.text->text;
  for (const auto& [id, g] : groups_) {
    const std::size_t start = t.size();
    for (std::size_t i = 0; i < g.runs.size(); ++i) {
      if (i > 0) t.push_back(',');
      t.append(text.data() + g.runs[i].offset, g.runs[i].length);
    }
    out.channels.emplace(id, TextSpan{start, t.size() - start});
  }
  out.text->live = total;
  // Backed ahead of the answer, the block may hold pages past its end; the cache keeps it long.
  release_spare_pages(t);
  groups_.clear();
  last_ = nullptr;
  last_channel_.clear();
  return out;
}

std::string EpgCache::programmes_json(std::string_view channel_id) const {
  std::string out = "[";
  {
    std::lock_guard lock(programmes_mu_);
    auto it = programmes_.find(std::string(channel_id));
    if (it != programmes_.end()) out.append(it->second.text->text, it->second.span.offset, it->second.span.length);
  }
  out += ']';
  return out;
}

void EpgCache::apply(GuideBlock block) {
  // Blocks let go of are freed after the lock is released.
  std::vector<std::shared_ptr<GuideText>> released;
  std::lock_guard lock(programmes_mu_);
  for (auto& [id, span] : block.channels) {
    Held& h = programmes_[id];
    if (h.text) {
      h.text->live -= h.span.length;
      if (std::find(released.begin(), released.end(), h.text) == released.end()) released.push_back(h.text);
    }
    h = Held{block.text, span};
  }
  // Blocks now mostly unused: their remaining channels move to a block of their own.
  std::vector<std::pair<GuideText*, std::shared_ptr<GuideText>>> moved;
  for (const auto& old : released) {
    if (old->live > 0 && old->live * 2 < old->text.size()) {
      auto fresh = std::make_shared<GuideText>();
      fresh->text.reserve(old->live);
      fresh->live = old->live;
      moved.emplace_back(old.get(), std::move(fresh));
    }
  }
  if (moved.empty()) return;
  for (auto& [id, h] : programmes_) {
    for (auto& [from, to] : moved) {
      if (h.text.get() != from) continue;
      const std::size_t at = to->text.size();
      to->text.append(from->text, h.span.offset, h.span.length);
      h = Held{to, TextSpan{at, h.span.length}};
      break;
    }
  }
}

}  // namespace epg
