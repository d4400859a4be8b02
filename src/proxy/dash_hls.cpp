#include "proxy/dash_hls.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "net/url.h"
#include "proxy/dash_model.h"
#include "proxy/dash_segments.h"
#include "proxy/ts_remux.h"

namespace proxy::dash {
namespace {

// How much of a live stream is listed when the manifest gives no time-shift window: a few
// minutes, enough for a player to start a few segments from the edge and to ride out a stall.
constexpr std::int64_t kDefaultWindowMs = 5 * 60 * 1000;

// Ids longer than this name a Representation by its place instead (keys stay short).
constexpr std::size_t kMaxIdInKey = 64;

bool playable_kind(MediaKind k) { return k == MediaKind::Video || k == MediaKind::Audio; }

bool playable(const AdaptationSet& s, const Representation& r) {
  return playable_kind(s.kind) && !s.is_protected && !r.is_protected && r.base.has_value();
}

// Where a Representation is in a Period: its set's place among the sets of its kind, its own
// place in the set.
struct Place {
  std::size_t set = 0;  // index into Period::sets
  std::size_t rep = 0;
};

std::size_t ordinal_of_set(const Period& p, std::size_t set) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < set; ++i) n += p.sets[i].kind == p.sets[set].kind;
  return n;
}

std::optional<std::size_t> set_by_ordinal(const Period& p, MediaKind kind, std::size_t ordinal) {
  for (std::size_t i = 0; i < p.sets.size(); ++i)
    if (p.sets[i].kind == kind && ordinal-- == 0) return i;
  return std::nullopt;
}

char letter_of(MediaKind k) { return k == MediaKind::Video ? 'v' : 'a'; }

// The keys of a Period's Representations, by set and place: "v-" or "a-" with the id
// percent-encoded when that is short and unique among its kind in the Period (it then names the
// same one at every refresh and in every Period), else its place ("v0.1": the first video set, its
// second Representation). Empty for sets of other kinds.
std::vector<std::vector<std::string>> keys_of(const Period& p) {
  std::unordered_map<std::string_view, std::size_t> ids[2];
  for (const auto& s : p.sets)
    if (playable_kind(s.kind))
      for (const auto& r : s.representations) ++ids[s.kind == MediaKind::Audio][r.id];
  std::vector<std::vector<std::string>> keys(p.sets.size());
  std::size_t ordinals[2] = {0, 0};
  for (std::size_t i = 0; i < p.sets.size(); ++i) {
    const AdaptationSet& s = p.sets[i];
    if (!playable_kind(s.kind)) continue;
    const bool audio = s.kind == MediaKind::Audio;
    const std::size_t ordinal = ordinals[audio]++;
    for (std::size_t j = 0; j < s.representations.size(); ++j) {
      const std::string& id = s.representations[j].id;
      std::string key(1, letter_of(s.kind));
      if (!id.empty() && id.size() <= kMaxIdInKey && ids[audio][id] == 1) key += "-" + net::percent_encode(id);
      else key += std::to_string(ordinal) + "." + std::to_string(j);
      keys[i].push_back(std::move(key));
    }
  }
  return keys;
}

bool any_protected(const Manifest& m) {
  for (const auto& p : m.periods)
    for (const auto& s : p.sets)
      for (const auto& r : s.representations)
        if (playable_kind(s.kind) && (s.is_protected || r.is_protected)) return true;
  return false;
}

// The Period the master names Representations of: the first with one that can be played.
core::Result<std::size_t> master_period(const Manifest& m) {
  for (std::size_t i = 0; i < m.periods.size(); ++i)
    for (const auto& s : m.periods[i].sets)
      for (const auto& r : s.representations)
        if (playable(s, r)) return i;
  if (any_protected(m)) return core::err("DASH manifest is protected (DRM)");
  return core::err("DASH manifest names no stream that can be played");
}

core::Result<Manifest> read(std::string_view manifest, std::string_view address,
                            SegmentEntries entries = SegmentEntries::Skip) {
  auto m = read_manifest(manifest, address, entries);
  if (!m) return m.take_error();
  if (auto p = master_period(*m); !p) return p.take_error();
  return m;
}

// Text safe inside a quoted attribute value of a list, cut to a length.
std::string quoted_safe(std::string_view s, std::size_t max) {
  std::string out;
  for (char c : s) {
    if (out.size() == max) break;
    if (c != '"' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
  }
  return out;
}

// Codecs as a list may carry them: letters, digits and the few marks codec strings use.
std::string codecs_safe(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == ',' || c == '-' || c == '_' || c == '+';
    if (ok && out.size() < 256) out.push_back(c);
  }
  return out;
}

std::string language_safe(std::string_view s) {
  std::string out;
  for (char c : s) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (ok && out.size() < 35) out.push_back(c);
  }
  return out;
}

// A list address the master can write inside quotes and on a line of its own.
std::optional<std::string> list_uri(const ListAddress& list_address, const std::string& key) {
  std::string a = list_address(key);
  if (a.empty() || a.find_first_of("\"\r\n") != std::string::npos) return std::nullopt;
  return a;
}

// "#EXTINF:2.000000," from a duration in its timescale, to the microsecond.
void append_seconds(std::string& out, std::uint64_t duration, std::uint64_t timescale) {
  const unsigned __int128 us = static_cast<unsigned __int128>(duration) * 1'000'000 / timescale;
  const auto whole = static_cast<std::uint64_t>(us / 1'000'000);
  const std::string fraction = std::to_string(static_cast<std::uint64_t>(us % 1'000'000));
  out += std::to_string(whole);
  out += '.';
  out.append(6 - fraction.size(), '0');
  out += fraction;
}

// Where the Representation a key names is in a Period: by its id when the key carries one (else,
// or when the Period has no such id, by the place it has in the master's Period).
struct Target {
  MediaKind kind = MediaKind::Video;
  std::string id;  // empty: by place alone
  std::size_t set_ordinal = 0;
  std::size_t rep = 0;
};

// The key is looked for from the master's Period on: a live manifest's first Period may have gone
// since the master was written.
std::optional<Target> target_of(const Manifest& m, std::size_t first, std::string_view key) {
  for (std::size_t pi = first; pi < m.periods.size(); ++pi) {
    const Period& p = m.periods[pi];
    const auto keys = keys_of(p);
    for (std::size_t i = 0; i < p.sets.size(); ++i)
      for (std::size_t j = 0; j < keys[i].size(); ++j) {
        if (keys[i][j] != key || !playable(p.sets[i], p.sets[i].representations[j])) continue;
        Target t{p.sets[i].kind, {}, ordinal_of_set(p, i), j};
        if (key.size() > 1 && key[1] == '-') t.id = p.sets[i].representations[j].id;
        return t;
      }
  }
  return std::nullopt;
}

std::optional<Place> find_in(const Period& p, const Target& t) {
  if (!t.id.empty())
    for (std::size_t i = 0; i < p.sets.size(); ++i)
      if (p.sets[i].kind == t.kind)
        for (std::size_t j = 0; j < p.sets[i].representations.size(); ++j)
          if (p.sets[i].representations[j].id == t.id) return Place{i, j};
  auto set = set_by_ordinal(p, t.kind, t.set_ordinal);
  if (!set || t.rep >= p.sets[*set].representations.size()) return std::nullopt;
  return Place{*set, t.rep};
}

AddressPart part_of(const std::string& address, const std::optional<ByteRange>& range) {
  AddressPart part{address};
  if (range) part = {address, true, range->first, range->last};
  return part;
}

}  // namespace

core::Result<Summary> summarize(std::string_view manifest, std::string_view address) {
  auto m = read(manifest, address);
  if (!m) return m.take_error();
  Summary s;
  s.live = m->live;
  if (m->min_update_period_ms) s.update_period = std::chrono::milliseconds(*m->min_update_period_ms);
  return s;
}

core::Result<std::string> master_list(std::string_view manifest, std::string_view address,
                                      const ListAddress& list_address, const Limits& limits) {
  auto m = read(manifest, address);
  if (!m) return m.take_error();
  const std::size_t pi = *master_period(*m);
  const Period& p = m->periods[pi];
  std::vector<Place> video, audio_sets, audio_all;
  for (std::size_t i = 0; i < p.sets.size(); ++i) {
    const AdaptationSet& s = p.sets[i];
    std::optional<std::size_t> best;
    for (std::size_t j = 0; j < s.representations.size(); ++j) {
      if (!playable(s, s.representations[j])) continue;
      if (s.kind == MediaKind::Video) video.push_back({i, j});
      if (s.kind != MediaKind::Audio) continue;
      audio_all.push_back({i, j});
      if (!best || s.representations[j].bandwidth > s.representations[*best].bandwidth) best = j;
    }
    if (best) audio_sets.push_back({i, *best});
  }
  const auto keys = keys_of(p);
  const auto rep = [&](const Place& at) -> const Representation& { return p.sets[at.set].representations[at.rep]; };
  // Within the bound, variants come first: an audio group needs a variant to belong to.
  const std::size_t max = limits.max_representations;
  const bool with_video = !video.empty();
  if (!with_video) {
    audio_all.resize(std::min(audio_all.size(), max));
  } else {
    video.resize(std::min(video.size(), audio_sets.empty() || max < 2 ? max : max - 1));
    audio_sets.resize(std::min(audio_sets.size(), max - video.size()));
  }

  std::string out = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n";
  std::size_t named = 0;
  const auto variant = [&](const Place& at, std::uint64_t extra_bandwidth, const std::string& extra_codecs,
                           bool with_audio) {
    const std::string& key = keys[at.set][at.rep];
    auto uri = list_uri(list_address, key);
    if (!uri) return;
    const Representation& r = rep(at);
    out += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(std::max<std::uint64_t>(1, r.bandwidth + extra_bandwidth));
    if (r.width && r.height) out += ",RESOLUTION=" + std::to_string(*r.width) + "x" + std::to_string(*r.height);
    std::string codecs = codecs_safe(r.codecs);
    if (!codecs.empty() && !extra_codecs.empty()) codecs += "," + extra_codecs;
    if (!codecs.empty()) out += ",CODECS=\"" + codecs + "\"";
    if (with_audio) out += ",AUDIO=\"audio\"";
    out += "\n" + *uri + "\n";
    ++named;
  };

  if (!with_video) {
    for (const Place& at : audio_all) variant(at, 0, {}, false);
  } else {
    std::uint64_t audio_bandwidth = 0;
    std::string audio_codecs;
    bool any_audio = false;
    std::vector<std::string> names;
    for (const Place& at : audio_sets) {
      const std::string& key = keys[at.set][at.rep];
      auto uri = list_uri(list_address, key);
      if (!uri) continue;
      const AdaptationSet& s = p.sets[at.set];
      const std::string lang = language_safe(s.lang);
      std::string name = lang.empty() ? "Audio" : lang;
      if (std::find(names.begin(), names.end(), name) != names.end() || lang.empty())
        name += " " + std::to_string(names.size() + 1);
      names.push_back(name);
      out += "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"audio\",NAME=\"" + quoted_safe(name, 64) + "\"";
      if (!lang.empty()) out += ",LANGUAGE=\"" + lang + "\"";
      out += any_audio ? ",DEFAULT=NO" : ",DEFAULT=YES";
      out += ",AUTOSELECT=YES,URI=\"" + *uri + "\"\n";
      if (!any_audio) audio_codecs = codecs_safe(rep(at).codecs);
      audio_bandwidth = std::max(audio_bandwidth, rep(at).bandwidth);
      any_audio = true;
      ++named;
    }
    for (const Place& at : video) variant(at, audio_bandwidth, audio_codecs, any_audio);
  }
  if (named == 0) return core::err("DASH manifest names no stream that can be played");
  return out;
}

core::Result<std::string> media_list(std::string_view manifest, std::string_view address, std::string_view key,
                                     std::chrono::system_clock::time_point now,
                                     const SegmentAddress& segment_address, const FetchIndex& fetch_index,
                                     const Limits& limits, const RemuxAddress& remux_address) {
  auto m = read(manifest, address, SegmentEntries::Read);
  if (!m) return m.take_error();
  const std::size_t first = *master_period(*m);
  // A key handed back with its id percent-decoded (a router that decodes paths) names the same one.
  std::string wanted(key);
  if (key.size() > 2 && key[1] == '-')
    wanted = std::string(key.substr(0, 2)) + net::percent_encode(net::percent_decode(key.substr(2)));
  auto target = target_of(*m, first, wanted);
  if (!target) return core::err("DASH manifest no longer has the stream " + std::string(key.substr(0, 80)));

  std::optional<LiveClock> clock;
  if (m->live) {
    if (!m->availability_start_ms) return core::err("DASH live manifest has no availabilityStartTime");
    clock = LiveClock{
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
        *m->availability_start_ms, m->time_shift_buffer_ms.value_or(kDefaultWindowMs)};
  }

  ListBudget budget{0, 0, limits};
  std::vector<PeriodSegments> periods;
  std::vector<bool> in_ts;  // by Period listed: its segments go to the player remuxed into MPEG-TS
  for (std::size_t i = first; i < m->periods.size(); ++i) {
    const Period& p = m->periods[i];
    auto at = find_in(p, *target);
    if (!at || !playable(p.sets[at->set], p.sets[at->set].representations[at->rep])) continue;
    auto segments = period_segments(*m, i, at->set, at->rep, clock, fetch_index, budget);
    if (!segments) return segments.take_error();
    if (segments->segments.empty()) continue;
    in_ts.push_back(remux_address && segments->init && !segments->init->media.empty() &&
                    ts_carries(p.sets[at->set].representations[at->rep].codecs));
    periods.push_back(std::move(*segments));
  }
  const bool live = m->live;
  // What the manifest named is in the segments now: the model (a large list's entries) goes
  // before the list is written.
  m = Manifest{};
  if (!live && periods.empty()) return core::err("DASH manifest gives no segments for a Representation");

  std::uint64_t target_duration = 1;
  for (const auto& p : periods)
    for (const auto& s : p.segments)
      target_duration = std::max<std::uint64_t>(target_duration, (s.duration + s.timescale - 1) / s.timescale);
  const std::int64_t sequence = periods.empty() ? 0 : periods.front().segments.front().sequence;

  std::string out = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:" + std::to_string(target_duration) +
                    "\n#EXT-X-MEDIA-SEQUENCE:" + std::to_string(std::max<std::int64_t>(0, sequence)) + "\n";
  if (!live) out += "#EXT-X-PLAYLIST-TYPE:VOD\n";
  const auto too_large = [&] {
    return core::err("DASH media list larger than " + std::to_string(limits.max_list_bytes) + " bytes");
  };
  const auto byte_range = [](const ByteRange& r) {
    return std::to_string(r.last - r.first + 1) + "@" + std::to_string(r.first);
  };
  bool written_any = false;
  for (std::size_t pi = 0; pi < periods.size(); ++pi) {
    PeriodSegments& p = periods[pi];
    const bool ts = in_ts[pi];
    std::optional<std::string> init;
    if (p.init && !ts) {
      init = p.init->media.empty() ? std::nullopt : segment_address(p.init->media);
      // Without its initialization a Period's segments cannot be read.
      if (!init || init->find_first_of("\"\r\n") != std::string::npos) continue;
    }
    bool started = false;
    for (const auto& s : p.segments) {
      if (s.address.empty()) continue;
      auto a = ts ? remux_address(part_of(s.address, s.range), part_of(p.init->media, p.init->range))
                  : segment_address(s.address);
      if (!a || a->empty() || a->find_first_of("\r\n") != std::string::npos) continue;
      if (!started) {
        if (written_any) out += "#EXT-X-DISCONTINUITY\n";
        if (init) {
          out += "#EXT-X-MAP:URI=\"" + *init + "\"";
          if (p.init->range) out += ",BYTERANGE=\"" + byte_range(*p.init->range) + "\"";
          out += "\n";
        }
        started = written_any = true;
      }
      out += "#EXTINF:";
      append_seconds(out, s.duration, s.timescale);
      out += ",\n";
      if (s.range && !ts) out += "#EXT-X-BYTERANGE:" + byte_range(*s.range) + "\n";
      out += *a;
      out += "\n";
      if (out.size() > limits.max_list_bytes) return too_large();
    }
    std::vector<Segment>().swap(p.segments);
  }
  if (!live) out += "#EXT-X-ENDLIST\n";
  if (out.size() > limits.max_list_bytes) return too_large();
  return out;
}

}  // namespace proxy::dash
