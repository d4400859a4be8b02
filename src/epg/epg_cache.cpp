#include "epg/epg_cache.h"

#include <algorithm>
#include <utility>


namespace epg {

void GuideBatch::add(std::string_view channel_id, std::size_t offset, std::size_t length) {
  if (!last_ || last_channel_ != channel_id) {
    last_ = &groups_[std::string(channel_id)];  // node-based map: the pointer survives rehashing
    last_channel_.assign(channel_id);
  }
  Group& g = *last_;
  if (!g.runs.empty()) {
    TextSpan& r = g.runs.back();
    ++g.bytes;  // the comma
    if (r.offset + r.length + 1 == offset) {
      r.length += 1 + length;  // the comma between them is the text's own
      g.bytes += length;
      return;
    }
  }
  g.runs.push_back(TextSpan{offset, length});
  g.bytes += length;
}

GuideBlock GuideBatch::build(std::string text) && {
  GuideBlock out;
  out.text = std::make_shared<GuideText>();
  out.text->text = std::move(text);
  std::size_t total = 0;
  for (auto& [id, g] : groups_) {
    total += g.bytes;
    g.runs.shrink_to_fit();
    out.channels.emplace(id, std::move(g.runs));
  }
  out.text->live = total;
  groups_.clear();
  last_ = nullptr;
  last_channel_.clear();
  return out;
}

namespace {

std::size_t joined_length(const std::vector<TextSpan>& runs) {
  std::size_t n = runs.empty() ? 0 : runs.size() - 1;
  for (const auto& r : runs) n += r.length;
  return n;
}

void append_joined(std::string& out, const std::string& text, const std::vector<TextSpan>& runs) {
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.append(text, runs[i].offset, runs[i].length);
  }
}

}  // namespace

std::string EpgCache::programmes_json(std::string_view channel_id) const {
  std::string out = "[";
  {
    std::lock_guard lock(programmes_mu_);
    auto it = programmes_.find(std::string(channel_id));
    if (it != programmes_.end()) {
      out.reserve(it->second.bytes + 2);
      append_joined(out, it->second.text->text, it->second.runs);
    }
  }
  out += ']';
  return out;
}

void EpgCache::apply(GuideBlock block) {
  // Blocks let go of are freed after the lock is released.
  std::vector<std::shared_ptr<GuideText>> released;
  std::lock_guard lock(programmes_mu_);
  for (auto& [id, runs] : block.channels) {
    Held& h = programmes_[id];
    if (h.text) {
      h.text->live -= h.bytes;
      if (std::find(released.begin(), released.end(), h.text) == released.end()) released.push_back(h.text);
    }
    const std::size_t bytes = joined_length(runs);
    h = Held{block.text, std::move(runs), bytes, block.source};
  }
  compact(released);
}

void EpgCache::forget_source(std::string_view url) {
  // Blocks let go of are freed after the lock is released.
  std::vector<std::shared_ptr<GuideText>> released;
  std::lock_guard lock(programmes_mu_);
  for (auto it = programmes_.begin(); it != programmes_.end();) {
    const Held& h = it->second;
    if (!h.source || *h.source != url) {
      ++it;
      continue;
    }
    h.text->live -= h.bytes;
    if (std::find(released.begin(), released.end(), h.text) == released.end()) released.push_back(h.text);
    it = programmes_.erase(it);
  }
  compact(released);
}

void EpgCache::compact(const std::vector<std::shared_ptr<GuideText>>& released) {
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
      append_joined(to->text, from->text, h.runs);
      h = Held{to, {TextSpan{at, h.bytes}}, h.bytes, std::move(h.source)};
      break;
    }
  }
}

}  // namespace epg
