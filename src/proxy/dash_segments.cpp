#include "proxy/dash_segments.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/utf8.h"
#include "net/url.h"
#include "proxy/sidx.h"

namespace proxy::dash {
namespace {

using i128 = __int128;

// The fewest segments of a live window a list keeps when they are there (a player starts three
// from a live list's end).
constexpr i128 kLiveMinSegments = 3;

// Live sequence numbers a Period's start moves its segments on by, per millisecond of it.
constexpr i128 kSequencesPerMs = 1000;

// What a repeat "until the next one" stands for when nothing ends it but the live window.
constexpr i128 kUnbounded = static_cast<i128>(1) << 100;

i128 floor_div(i128 a, i128 b) {
  i128 q = a / b;
  if (a % b != 0 && a < 0) --q;
  return q;
}
i128 ceil_div(i128 a, i128 b) { return -floor_div(-a, b); }

enum class Form { None, Base, List, Template };

void overlay(SegmentLevel& into, const SegmentLevel& from) {
  const auto take = [](auto& a, const auto& b) {
    if (b) a = b;
  };
  take(into.timescale, from.timescale);
  take(into.duration, from.duration);
  take(into.start_number, from.start_number);
  take(into.end_number, from.end_number);
  take(into.presentation_time_offset, from.presentation_time_offset);
  take(into.media, from.media);
  take(into.initialization, from.initialization);
  take(into.index_range, from.index_range);
  take(into.timeline, from.timeline);
  take(into.urls, from.urls);
  into.bad_number = into.bad_number || from.bad_number;
  if (from.has_init) {
    into.has_init = true;
    into.init_source = from.init_source;
    into.init_range = from.init_range;
  }
}

// The form the deepest level names (a template before a list before a base at one level), with
// that form's attributes joined from the top down.
std::pair<Form, SegmentLevel> join(const SegmentElements* const (&levels)[3]) {
  Form form = Form::None;
  for (int i = 2; i >= 0 && form == Form::None; --i) {
    if (levels[i]->templ) form = Form::Template;
    else if (levels[i]->list) form = Form::List;
    else if (levels[i]->base) form = Form::Base;
  }
  SegmentLevel joined;
  for (const SegmentElements* e : levels) {
    const std::unique_ptr<SegmentLevel>& l =
        form == Form::Template ? e->templ : form == Form::List ? e->list : e->base;
    if (l) overlay(joined, *l);
  }
  return {form, std::move(joined)};
}

// A run of segments of one length: the k-th starts at t + k*d and is numbered by first + k.
struct Run {
  i128 t = 0;
  i128 d = 0;
  i128 count = 0;
  i128 first = 0;  // its first segment's place among the Representation's segments
};

// Which segments a Period lists, in media time: those starting before end_start (the Period's
// end), and, live, those whose end lies in [lo_end, hi_end].
struct Window {
  std::optional<i128> lo_end, hi_end, end_start;

  // The places [from, to) within a run that are listed.
  std::pair<i128, i128> cut(const Run& r) const {
    i128 to = r.count, from = 0;
    if (hi_end) to = std::min(to, floor_div(*hi_end - r.t, r.d));
    if (end_start) to = std::min(to, ceil_div(*end_start - r.t, r.d));
    if (lo_end) from = std::max<i128>(0, ceil_div(*lo_end - r.t, r.d) - 1);
    return {from, std::max(from, to)};
  }
  bool lists(i128 start, i128 d) const {
    return (!end_start || start < *end_start) && (!hi_end || start + d <= *hi_end) &&
           (!lo_end || start + d >= *lo_end);
  }
};

bool fetchable(std::string_view address) {
  const auto prefix = [&](std::string_view p) {
    return address.size() >= p.size() && core::ascii_iequals(address.substr(0, p.size()), p);
  };
  return prefix("http://") || prefix("https://");
}

// An absolute fetchable address for a reference under the Representation's base; empty otherwise.
std::string resolved(const net::UrlResolver& base, const std::string& base_text, std::string_view ref) {
  if (ref.empty()) return base_text;
  auto r = base.resolve(ref);
  return r && fetchable(*r) ? std::move(*r) : std::string();
}

core::Error too_many(const ListBudget& b) {
  return core::err("DASH media list would have more than " + std::to_string(b.limits.max_segments) + " segments");
}
core::Error too_large(const ListBudget& b) {
  return core::err("DASH media list larger than " + std::to_string(b.limits.max_list_bytes) + " bytes");
}

// A segment line's share of the list besides its address (EXTINF, a byte range, line ends).
constexpr std::size_t kSegmentOverhead = 64;

core::Status spend(ListBudget& b, const Segment& s) {
  b.bytes += s.address.size() + kSegmentOverhead;
  if (b.bytes > b.limits.max_list_bytes) return too_large(b);
  return {};
}

// The runs a timeline or a template's duration makes. period_units: the Period's length in media
// time when it is known.
core::Result<std::vector<Run>> runs_of(const SegmentLevel& l, bool live, std::optional<i128> end_start,
                                       i128 pto) {
  std::vector<Run> runs;
  if (l.timeline) {
    const auto& tl = *l.timeline;
    i128 cur = 0, index = 0;
    for (std::size_t i = 0; i < tl.size(); ++i) {
      const TimelineEntry& s = tl[i];
      if (s.t) cur = *s.t;
      if (s.d == 0) continue;
      i128 count = 0;
      if (s.r >= 0) {
        count = static_cast<i128>(s.r) + 1;
      } else if (i + 1 < tl.size() && tl[i + 1].t) {
        count = std::max<i128>(0, ceil_div(static_cast<i128>(*tl[i + 1].t) - cur, s.d));
      } else if (end_start) {
        count = std::max<i128>(0, ceil_div(*end_start - cur, s.d));
      } else {
        count = live ? kUnbounded : 1;
      }
      runs.push_back({cur, s.d, count, index});
      // Past kUnbounded a time lies beyond any Period and clock: what follows is never listed, and
      // sums stay far inside 128 bits.
      if (count >= kUnbounded || count > (kUnbounded - cur) / s.d) break;
      cur += count * static_cast<i128>(s.d);
      index += count;
    }
    return runs;
  }
  if (!l.duration || *l.duration == 0) return core::err("DASH manifest gives no segments for a Representation");
  i128 count = kUnbounded;
  if (!live) {
    if (!end_start) return core::err("DASH manifest gives no duration for a Period");
    count = std::max<i128>(0, ceil_div(*end_start - pto, *l.duration));
  }
  runs.push_back({pto, *l.duration, count, 0});
  return runs;
}

}  // namespace

std::optional<std::string> expand_template(std::string_view templ, std::string_view representation_id,
                                           std::uint64_t bandwidth, std::uint64_t number, std::uint64_t time) {
  std::string out;
  out.reserve(templ.size() + 16);
  std::size_t i = 0;
  while (i < templ.size()) {
    const std::size_t dollar = templ.find('$', i);
    if (dollar == std::string_view::npos) {
      out.append(templ.substr(i));
      break;
    }
    out.append(templ.substr(i, dollar - i));
    const std::size_t close = templ.find('$', dollar + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view id = templ.substr(dollar + 1, close - dollar - 1);
    i = close + 1;
    if (id.empty()) {
      out.push_back('$');
      continue;
    }
    std::size_t width = 1;
    if (const std::size_t pct = id.find('%'); pct != std::string_view::npos) {
      const std::string_view format = id.substr(pct);
      id = id.substr(0, pct);
      // "%0<width>d" only; a width is a few digits at most.
      if (format.size() < 3 || format[1] != '0' || format.back() != 'd') return std::nullopt;
      const std::string_view digits = format.substr(2, format.size() - 3);
      const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), width);
      if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || width > 32) return std::nullopt;
      if (id == "RepresentationID") return std::nullopt;
    }
    std::uint64_t value = 0;
    if (id == "RepresentationID") {
      out.append(representation_id);
      continue;
    }
    if (id == "Number") value = number;
    else if (id == "Bandwidth") value = bandwidth;
    else if (id == "Time") value = time;
    else return std::nullopt;
    const std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out.append(digits);
  }
  return out;
}

namespace {

// The segments with their numbers within the Period.
core::Result<PeriodSegments> numbered_in_period(const Manifest& m, std::size_t period_index, std::size_t set_index,
                                                std::size_t rep_index, const std::optional<LiveClock>& clock,
                                                const FetchIndex& fetch_index, ListBudget& budget) {
  const Period& period = m.periods[period_index];
  const AdaptationSet& set = period.sets[set_index];
  const Representation& rep = set.representations[rep_index];
  PeriodSegments out;
  if (!rep.base) return out;
  const SegmentElements* const levels[3] = {&period.segments, &set.segments, &rep.segments};
  auto [form, l] = join(levels);
  if (l.bad_number) return core::err("DASH manifest has a segment timing that does not read");
  const std::uint64_t timescale = l.timescale.value_or(1);
  if (timescale == 0) return core::err("DASH manifest has a segment timescale of 0");
  const i128 ts = timescale;
  const i128 pto = l.presentation_time_offset.value_or(0);
  const std::uint64_t start_number = l.start_number.value_or(1);
  const net::UrlResolver base(*rep.base);

  Window window;
  if (period.end_ms) window.end_start = pto + ceil_div(static_cast<i128>(*period.end_ms - period.start_ms) * ts, 1000);
  if (clock) {
    const i128 elapsed = static_cast<i128>(clock->now_ms) - clock->availability_start_ms - period.start_ms;
    if (elapsed < 0) return out;
    window.hi_end = pto + floor_div(elapsed * ts, 1000);
    window.lo_end = pto + ceil_div((elapsed - clock->window_ms) * ts, 1000);
  }

  // The initialization.
  if (form == Form::Template && l.initialization) {
    auto init = expand_template(*l.initialization, rep.id, rep.bandwidth, start_number, 0);
    if (!init) return core::err("DASH manifest has a segment template that cannot be read");
    out.init = SegmentUrl{resolved(base, *rep.base, *init), {}};
  } else if (l.has_init) {
    out.init = SegmentUrl{resolved(base, *rep.base, l.init_source), l.init_range};
  } else if (form == Form::Base && l.index_range && l.index_range->first > 0) {
    out.init = SegmentUrl{*rep.base, ByteRange{0, l.index_range->first - 1}};
  }

  if (form == Form::Base || form == Form::None) {
    if (!l.index_range) {
      // One segment: the whole file, as long as the Period.
      if (!period.end_ms || clock) return core::err("DASH manifest gives no segments for a Representation");
      if (budget.segments + 1 > budget.limits.max_segments) return too_many(budget);
      ++budget.segments;
      Segment s{*rep.base, {}, static_cast<std::uint64_t>(*period.end_ms - period.start_ms), 1000,
                static_cast<std::int64_t>(start_number)};
      if (auto st = spend(budget, s); !st) return st.take_error();
      out.segments.push_back(std::move(s));
      return out;
    }
    if (!fetch_index) return core::err("DASH segment index cannot be fetched");
    auto bytes = fetch_index(*rep.base, l.index_range->first, l.index_range->last);
    if (!bytes) return bytes.take_error();
    auto sidx = read_sidx(*bytes, l.index_range->first);
    if (!sidx) return sidx.take_error();
    // The Period's window in the index's own timescale.
    Window w;
    const i128 sts = sidx->timescale;
    const auto rescale = [&](const std::optional<i128>& v, bool up) -> std::optional<i128> {
      if (!v) return std::nullopt;
      // Beyond 2^90 a bound is past every time an index can hold (2^64 and its durations).
      const i128 bounded = std::clamp<i128>(*v, -kUnbounded / 1024, kUnbounded / 1024);
      return up ? ceil_div(bounded * sts, ts) : floor_div(bounded * sts, ts);
    };
    w.end_start = rescale(window.end_start, true);
    w.hi_end = rescale(window.hi_end, false);
    w.lo_end = rescale(window.lo_end, true);
    i128 t = sidx->earliest_presentation_time;
    std::int64_t number = static_cast<std::int64_t>(start_number);
    for (const SidxReference& r : sidx->references) {
      if (r.duration > 0 && w.lists(t, r.duration)) {
        if (budget.segments + 1 > budget.limits.max_segments) return too_many(budget);
        ++budget.segments;
        Segment s{*rep.base, ByteRange{r.offset, r.offset + r.size - 1}, r.duration, sidx->timescale, number};
        if (auto st = spend(budget, s); !st) return st.take_error();
        out.segments.push_back(std::move(s));
      }
      t += r.duration;
      ++number;
    }
    return out;
  }

  if (form == Form::Template && !l.media) return core::err("DASH manifest gives no segments for a Representation");
  if (form == Form::Template && !expand_template(*l.media, rep.id, rep.bandwidth, 0, 0))
    return core::err("DASH manifest has a segment template that cannot be read");
  auto runs = runs_of(l, clock.has_value(), window.end_start, pto);
  if (!runs) return runs.take_error();
  const std::size_t url_count = form == Form::List && l.urls ? l.urls->size() : 0;
  if (form == Form::List && url_count == 0) return core::err("DASH manifest gives no segments for a Representation");
  // A time-shift window shorter than a few segments would leave a player a list it cannot start
  // in (it starts three segments from the end) or, between two segments' ends, an empty one.
  if (window.lo_end) {
    i128 longest = 0;
    for (const Run& r : *runs) longest = std::max(longest, r.d);
    window.lo_end = std::min(*window.lo_end, *window.hi_end - kLiveMinSegments * longest + 1);
  }

  // What each run lists, counted before anything is built.
  std::vector<std::pair<i128, i128>> cuts;
  cuts.reserve(runs->size());
  i128 total = 0;
  bool one_length = true;
  for (const Run& r : *runs) {
    auto c = window.cut(r);
    // A list has only as many segments as addresses, a template only up to its endNumber.
    i128 limit = form == Form::List ? static_cast<i128>(url_count) : kUnbounded;
    if (l.end_number) limit = std::min<i128>(limit, static_cast<i128>(*l.end_number) - start_number + 1);
    c.second = std::min(c.second, limit - r.first);
    c.first = std::min(c.first, c.second);
    cuts.push_back(c);
    if (c.second > c.first) {
      total += c.second - c.first;
      one_length = one_length && r.d == runs->front().d;
      if (budget.segments + total > budget.limits.max_segments) return too_many(budget);
    }
  }
  budget.segments += static_cast<std::size_t>(total);
  // A live $Time$ template whose writer keeps no count numbers its segments by time.
  const bool by_time = clock && form == Form::Template && l.timeline && !l.start_number && one_length &&
                       l.media->find("$Number") == std::string::npos;
  out.segments.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < runs->size(); ++i) {
    const Run& r = (*runs)[i];
    for (i128 k = cuts[i].first; k < cuts[i].second; ++k) {
      const i128 place = r.first + k;
      const i128 time = r.t + k * r.d;
      const std::uint64_t number = static_cast<std::uint64_t>(std::min<i128>(place + start_number, static_cast<i128>(kMaxNumber)));
      Segment s;
      // The last segment of a Period that ends within it lasts only up to the end.
      const i128 length = window.end_start ? std::min(r.d, *window.end_start - time) : r.d;
      s.duration = static_cast<std::uint64_t>(length);
      s.timescale = timescale;
      s.sequence = static_cast<std::int64_t>(by_time ? time / r.d : static_cast<i128>(number));
      if (form == Form::Template) {
        const std::uint64_t t = time < 0 ? 0 : static_cast<std::uint64_t>(std::min<i128>(time, static_cast<i128>(kMaxNumber)));
        s.address = resolved(base, *rep.base, *expand_template(*l.media, rep.id, rep.bandwidth, number, t));
      } else {
        const SegmentUrl& u = (*l.urls)[static_cast<std::size_t>(place)];
        s.address = resolved(base, *rep.base, u.media);
        s.range = u.range;
      }
      if (auto st = spend(budget, s); !st) return st.take_error();
      out.segments.push_back(std::move(s));
    }
  }
  return out;
}

}  // namespace

core::Result<PeriodSegments> period_segments(const Manifest& m, std::size_t period_index, std::size_t set_index,
                                             std::size_t rep_index, const std::optional<LiveClock>& clock,
                                             const FetchIndex& fetch_index, ListBudget& budget) {
  auto out = numbered_in_period(m, period_index, set_index, rep_index, clock, fetch_index, budget);
  if (!out || !clock) return out;
  // Live, each Period's numbers start a thousand per millisecond of its start further on, so that
  // when a window's first Period leaves it the list's numbers move forward (a player skips to the
  // list's start) and never back (a player would wait for numbers it has passed).
  const i128 offset = static_cast<i128>(m.periods[period_index].start_ms) * kSequencesPerMs;
  for (Segment& s : out->segments)
    s.sequence = static_cast<std::int64_t>(std::min<i128>(s.sequence + offset, INT64_MAX));
  return out;
}

}  // namespace proxy::dash
