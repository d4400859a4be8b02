/*
 * Reads a DASH manifest's text into a Manifest model as an xml::Handler. Reader is fed start tags,
 * text and end tags, and keeps a stack of element kinds; an element its parent does not take is
 * pushed as Other, so it and everything beneath it are passed over. Attributes are copied into
 * Periods, AdaptationSets, Representations and segment levels as their tags open. BaseURL text is
 * assigned when its element closes, and a set's kind is settled when the set closes. read_manifest
 * runs finish only after the whole document is read: it resolves every BaseURL from the final
 * address down and places the Periods on the timeline.
 */
#include "proxy/dash_model.h"

#include <utility>

#include "core/utf8.h"
#include "net/url.h"
#include "proxy/dash_time.h"
#include "proxy/xml_reader.h"

namespace proxy::dash {
namespace {

// Begins every error text this reader writes and is passed to xml::read as its subject, e.g. "DASH
// manifest has no MPD root".
constexpr std::string_view kSubject = "DASH manifest";

using xml::local_name;

// The elements the reader tells apart; Other stands both for an unknown element and for anything
// under an element that is passed over.
enum class Kind {
  Other,
  Mpd,
  Period,
  AdaptationSet,
  Representation,
  BaseUrl,
  SegmentTemplate,
  SegmentList,
  SegmentBase,
  SegmentTimeline,
  S,
  SegmentUrl,
  Initialization,
  ContentProtection,
};

Kind kind_of(std::string_view local) {
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {"MPD", Kind::Mpd},
      {"Period", Kind::Period},
      {"AdaptationSet", Kind::AdaptationSet},
      {"Representation", Kind::Representation},
      {"BaseURL", Kind::BaseUrl},
      {"SegmentTemplate", Kind::SegmentTemplate},
      {"SegmentList", Kind::SegmentList},
      {"SegmentBase", Kind::SegmentBase},
      {"SegmentTimeline", Kind::SegmentTimeline},
      {"S", Kind::S},
      {"SegmentURL", Kind::SegmentUrl},
      {"Initialization", Kind::Initialization},
      {"ContentProtection", Kind::ContentProtection},
  };
  // Matched on the local name, with any namespace prefix already dropped; a name not in the table
  // is Other.
  return xml::kind_named(local, kKinds, Kind::Other);
}

// Which children each element's reading takes in; anything else, and all beneath it, is passed over.
bool takes(Kind parent, Kind child) {
  // For example, an AdaptationSet placed directly under MPD is not taken: it is pushed as Other,
  // and so are its Representations, since nothing is taken under Other.
  switch (parent) {
    case Kind::Mpd:
      return child == Kind::Period || child == Kind::BaseUrl;
    case Kind::Period:
      return child == Kind::AdaptationSet || child == Kind::BaseUrl || child == Kind::SegmentTemplate ||
             child == Kind::SegmentList || child == Kind::SegmentBase;
    case Kind::AdaptationSet:
      return child == Kind::Representation || child == Kind::BaseUrl || child == Kind::SegmentTemplate ||
             child == Kind::SegmentList || child == Kind::SegmentBase || child == Kind::ContentProtection;
    case Kind::Representation:
      return child == Kind::BaseUrl || child == Kind::SegmentTemplate || child == Kind::SegmentList ||
             child == Kind::SegmentBase || child == Kind::ContentProtection;
    case Kind::SegmentTemplate:
      return child == Kind::SegmentTimeline || child == Kind::Initialization;
    case Kind::SegmentList:
      return child == Kind::SegmentTimeline || child == Kind::Initialization || child == Kind::SegmentUrl;
    case Kind::SegmentBase:
      return child == Kind::Initialization;
    case Kind::SegmentTimeline:
      return child == Kind::S;
    default:
      return false;
  }
}

// Only ASCII digits with no sign or spaces (callers trim first), at most 20 of them, and no prefix
// above kMaxNumber: "0042" gives 42, while "", "-1" and "1e3" give nothing.
std::optional<std::uint64_t> read_number(std::string_view v) {
  if (v.empty() || v.size() > 20) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > kMaxNumber) return std::nullopt;
  }
  return n;
}

// An inclusive "first-last" split at the first '-': "100-199" gives {100, 199}; "200-100", "100"
// or a space beside the dash gives nothing.
std::optional<ByteRange> read_range(std::string_view v) {
  const std::size_t dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = read_number(v.substr(0, dash));
  auto last = read_number(v.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  return ByteRange{*first, *last};
}

// Cuts XML whitespace from both ends; all-whitespace text gives an empty string.
std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

bool starts_with_icase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && core::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// What a mime type or a contentType names; nothing when it names none of these.
std::optional<MediaKind> kind_named(std::string_view type, std::string_view codecs) {
  // The type is looked at before the codecs: "application/ttml+xml" is Text, and stpp or wvtt
  // codecs decide only when the type names no kind.
  if (starts_with_icase(type, "video")) return MediaKind::Video;
  if (starts_with_icase(type, "audio")) return MediaKind::Audio;
  if (starts_with_icase(type, "text") || starts_with_icase(type, "application/ttml")) return MediaKind::Text;
  if (starts_with_icase(type, "image")) return MediaKind::Image;
  if (starts_with_icase(codecs, "stpp") || starts_with_icase(codecs, "wvtt")) return MediaKind::Text;
  return std::nullopt;
}

// An absolute address the proxy may fetch.
bool fetchable(std::string_view address) {
  return starts_with_icase(address, "http://") || starts_with_icase(address, "https://");
}

class Reader : public xml::Handler {
 public:
  explicit Reader(std::string_view doc) : doc_(doc) {}

  // Every call pushes exactly one kind, Other included, so end can pop without checking.
  core::Status start(const xml::StartTag& tag) override {
    const Kind kind = kind_of(local_name(tag.name));
    if (stack_.empty()) {
      // The first element must be MPD; any other root stops the read with this error.
      if (kind != Kind::Mpd) return core::err(std::string(kSubject) + " has no MPD root");
      stack_.push_back(kind);
      read_mpd(tag);
      return {};
    }
    const Kind parent = stack_.back();
    if (parent == Kind::Other || !takes(parent, kind)) {
      stack_.push_back(Kind::Other);
      return {};
    }
    stack_.push_back(kind);
    switch (kind) {
      case Kind::Period: {
        Period& p = manifest.periods.emplace_back();
        p.id = attr(tag, "id").value_or("");
        // Starts and durations are kept as written, in milliseconds, beside the Periods (same
        // index) until finish can place them on the timeline.
        written_starts_.push_back(time_attr(tag, "start"));
        written_durations_.push_back(time_attr(tag, "duration"));
        break;
      }
      case Kind::AdaptationSet: {
        AdaptationSet& s = manifest.periods.back().sets.emplace_back();
        s.lang = attr(tag, "lang").value_or("");
        s.codecs = attr(tag, "codecs").value_or("");
        // These two serve only settle_kind when the set closes; one pair is enough because a set
        // is never taken inside another set.
        set_content_type_ = attr(tag, "contentType").value_or("");
        set_mime_type_ = attr(tag, "mimeType").value_or("");
        break;
      }
      case Kind::Representation: {
        Representation& r = manifest.periods.back().sets.back().representations.emplace_back();
        r.id = attr(tag, "id").value_or("");
        r.bandwidth = number_attr(tag, "bandwidth").value_or(0);
        r.width = number_attr(tag, "width");
        r.height = number_attr(tag, "height");
        r.codecs = attr(tag, "codecs").value_or("");
        r.mime_type = attr(tag, "mimeType").value_or("");
        break;
      }
      case Kind::BaseUrl:
        // The text arrives through text() and is assigned to its level in end().
        text_.clear();
        break;
      case Kind::SegmentTemplate:
      case Kind::SegmentList:
      case Kind::SegmentBase:
        read_segment_level(tag, kind);
        break;
      case Kind::SegmentTimeline:
        // S entries are kept only while a segment level is open here; level_ is null when this
        // level was a duplicate or has no owner.
        if (level_) level_->timeline = std::make_shared<std::vector<TimelineEntry>>();
        break;
      case Kind::S:
        if (level_ && level_->timeline) level_->timeline->push_back(read_s(tag));
        break;
      case Kind::SegmentUrl:
        if (level_) {
          if (!level_->urls) level_->urls = std::make_shared<std::vector<SegmentUrl>>();
          // A SegmentURL without media keeps an empty address, and a mediaRange that does not read
          // leaves the range empty.
          SegmentUrl u{attr(tag, "media").value_or(""), {}};
          if (auto r = attr(tag, "mediaRange")) u.range = read_range(*r);
          level_->urls->push_back(std::move(u));
        }
        break;
      case Kind::Initialization:
        if (level_) {
          // has_init is set even when the element has no sourceURL, so an initialization with only
          // a range still counts.
          level_->has_init = true;
          level_->init_source = attr(tag, "sourceURL").value_or("");
          if (auto r = attr(tag, "range")) level_->init_range = read_range(*r);
        }
        break;
      case Kind::ContentProtection:
        // The mark goes to the set or to the Representation the element sits in.
        if (parent == Kind::AdaptationSet) manifest.periods.back().sets.back().is_protected = true;
        if (parent == Kind::Representation)
          manifest.periods.back().sets.back().representations.back().is_protected = true;
        break;
      default:
        break;
    }
    return {};
  }

  core::Status end(std::string_view, std::size_t, std::size_t) override {
    const Kind kind = stack_.back();
    stack_.pop_back();
    const Kind parent = stack_.empty() ? Kind::Other : stack_.back();
    if (kind == Kind::BaseUrl) {
      std::optional<std::string>* owner = base_of(parent);
      // Only the first BaseURL at a level counts; a second one finds the owner already set.
      if (owner && !*owner) *owner = trim(text_);
    } else if (kind == Kind::SegmentTemplate || kind == Kind::SegmentList || kind == Kind::SegmentBase) {
      // Cleared so that nothing after the segment element closes is added to its level.
      level_ = nullptr;
    } else if (kind == Kind::AdaptationSet) {
      // Settled at close rather than at open, because the kind can depend on the set's
      // Representations.
      settle_kind(manifest.periods.back().sets.back());
    }
    return {};
  }

  void text(std::string_view raw, bool cdata) override {
    // CDATA is kept raw and other text is entity-decoded; the pieces are appended until the
    // element closes.
    if (!stack_.empty() && stack_.back() == Kind::BaseUrl) text_ += cdata ? std::string(raw) : xml::decode_text(raw);
  }

  // Resolves the bases and places the Periods on the timeline.
  void finish(std::string_view address) {
    const std::optional<std::string> top = net::parse_url(address);
    // No base above drops this level's own base, even an absolute one; no own base inherits the
    // one above; an own base is resolved against the one above, which it falls back to when
    // resolving fails or gives a scheme other than http(s).
    const auto below = [](const std::optional<std::string>& above, std::optional<std::string>& own) {
      if (!above) {
        own.reset();
        return;
      }
      if (!own) {
        own = above;
        return;
      }
      // A base of another scheme, or one that does not parse, is left out: what it holds is
      // found under the base above it, as if it had none.
      own = net::resolve_url(*above, *own);
      if (!own || !fetchable(*own)) own = above;
    };
    // The root is the final address only when it parses and is http(s); otherwise every base in
    // the manifest ends up empty.
    std::optional<std::string> root = top && fetchable(*top) ? top : std::nullopt;
    if (root && mpd_base_) below(root, mpd_base_);
    else if (root) mpd_base_ = root;
    else mpd_base_.reset();
    for (auto& p : manifest.periods) {
      below(mpd_base_, p.base);
      for (auto& s : p.sets) {
        below(p.base, s.base);
        for (auto& r : s.representations) below(s.base, r.base);
      }
    }
    const std::size_t n = manifest.periods.size();
    // Period 0 starts at 0 unless it gives a start; each later Period without a start begins where
    // the one before it ended.
    std::optional<std::int64_t> previous_end = 0;
    for (std::size_t i = 0; i < n; ++i) {
      Period& p = manifest.periods[i];
      const auto start = written_starts_[i] ? written_starts_[i] : previous_end;
      // For example, A start=0 duration=30s gives end 30000; B without a start begins at 30000,
      // and when C gives start=50s, B ends at 50000. When no end is known, the next Period falls
      // back to the previous start.
      p.start_ms = start.value_or(i == 0 ? 0 : manifest.periods[i - 1].start_ms);
      if (written_durations_[i]) p.end_ms = p.start_ms + *written_durations_[i];
      else if (i + 1 < n && written_starts_[i + 1]) p.end_ms = *written_starts_[i + 1];
      else if (i + 1 == n && manifest.presentation_duration_ms) p.end_ms = *manifest.presentation_duration_ms;
      // An end given before its start is clamped to the start, so a Period is never negative in
      // length.
      if (p.end_ms && *p.end_ms < p.start_ms) p.end_ms = p.start_ms;
      previous_end = p.end_ms;
    }
  }

  // Filled in while reading and finished by finish; read_manifest moves it out.
  Manifest manifest;

 private:
  std::optional<std::string> attr(const xml::StartTag& tag, std::string_view name) const {
    // Matched by local name, skipping xmlns declarations; the first match wins, and its value is
    // decoded from the slice of the document.
    for (const auto& a : tag.attributes)
      if (local_name(a.name) == name && !a.name.starts_with("xmlns"))
        return xml::decode_attribute(doc_.substr(a.value_begin, a.value_end - a.value_begin));
    return std::nullopt;
  }
  std::optional<std::uint64_t> number_attr(const xml::StartTag& tag, std::string_view name) const {
    auto v = attr(tag, name);
    // A value that is present but does not read counts as absent here.
    return v ? read_number(trim(*v)) : std::nullopt;
  }
  std::optional<std::int64_t> time_attr(const xml::StartTag& tag, std::string_view name) const {
    auto v = attr(tag, name);
    return v ? duration_ms(trim(*v)) : std::nullopt;
  }

  void read_mpd(const xml::StartTag& tag) {
    // Only a type of exactly "dynamic" makes the manifest live; a missing type reads as "static".
    manifest.live = attr(tag, "type").value_or("static") == "dynamic";
    if (auto v = attr(tag, "availabilityStartTime")) manifest.availability_start_ms = date_time_ms(trim(*v));
    manifest.presentation_duration_ms = time_attr(tag, "mediaPresentationDuration");
    manifest.time_shift_buffer_ms = time_attr(tag, "timeShiftBufferDepth");
    manifest.min_update_period_ms = time_attr(tag, "minimumUpdatePeriod");
    manifest.suggested_delay_ms = time_attr(tag, "suggestedPresentationDelay");
  }

  void read_segment_level(const xml::StartTag& tag, Kind kind) {
    // The level's owner is the element under this one on the stack, since this kind has already
    // been pushed.
    SegmentElements* owner = segments_of(stack_[stack_.size() - 2]);
    if (!owner) return;
    std::unique_ptr<SegmentLevel>& slot =
        kind == Kind::SegmentTemplate ? owner->templ : kind == Kind::SegmentList ? owner->list : owner->base;
    // level_ is also cleared here, so the duplicate's timeline, URLs and initialization are
    // dropped.
    if (slot) {  // a second one at the same level: the first counts
      level_ = nullptr;
      return;
    }
    slot = std::make_unique<SegmentLevel>();
    SegmentLevel& l = *slot;
    const auto number = [&](std::string_view name, std::optional<std::uint64_t>& out) {
      auto v = attr(tag, name);
      if (!v) return;
      out = read_number(trim(*v));
      // Unlike number_attr, a present but unreadable value sets bad_number instead of reading as
      // absent.
      if (!out) l.bad_number = true;
    };
    number("timescale", l.timescale);
    number("duration", l.duration);
    number("startNumber", l.start_number);
    number("endNumber", l.end_number);
    number("presentationTimeOffset", l.presentation_time_offset);
    if (kind == Kind::SegmentTemplate) {
      // Only a SegmentTemplate carries media and initialization templates; their values are not
      // trimmed.
      l.media = attr(tag, "media");
      l.initialization = attr(tag, "initialization");
    }
    if (auto v = attr(tag, "indexRange")) {
      l.index_range = read_range(trim(*v));
      if (!l.index_range) l.bad_number = true;
    }
    level_ = &l;
  }

  TimelineEntry read_s(const xml::StartTag& tag) {
    TimelineEntry e;
    e.t = number_attr(tag, "t");
    e.d = number_attr(tag, "d").value_or(0);
    if (auto r = attr(tag, "r")) {
      const std::string v = trim(*r);
      // r="-1" is kept as -1; any other value that does not read leaves r as TimelineEntry starts
      // it, and a missing d reads as 0.
      if (v == "-1") e.r = -1;
      else if (auto n = read_number(v)) e.r = static_cast<std::int64_t>(*n);
    }
    return e;
  }

  // The Period, AdaptationSet or Representation open at a kind's level, handed to use; nothing for
  // other kinds.
  template <class Use>
  auto with_level(Kind kind, Use use) -> decltype(use(manifest.periods.back())) {
    switch (kind) {
      case Kind::Period:
        return use(manifest.periods.back());
      case Kind::AdaptationSet:
        return use(manifest.periods.back().sets.back());
      case Kind::Representation:
        return use(manifest.periods.back().sets.back().representations.back());
      default:
        // Any other kind gives a null pointer, which segments_of and base_of pass on to their
        // callers.
        return nullptr;
    }
  }
  SegmentElements* segments_of(Kind kind) {
    return with_level(kind, [](auto& level) { return &level.segments; });
  }
  std::optional<std::string>* base_of(Kind kind) {
    // The MPD's own base lives in the reader, not in the model; finish folds it into each Period's
    // base.
    if (kind == Kind::Mpd) return &mpd_base_;
    return with_level(kind, [](auto& level) { return &level.base; });
  }

  // The set's kind from its own types, else its first Representation's, else what its
  // Representations' codecs and sizes say.
  void settle_kind(AdaptationSet& s) const {
    // A Representation without codecs takes its set's codecs here, before anything else reads
    // them.
    std::optional<MediaKind> kind = kind_named(set_content_type_, s.codecs);
    if (!kind) kind = kind_named(set_mime_type_, s.codecs);
    for (auto& r : s.representations) {
      if (r.codecs.empty()) r.codecs = s.codecs;
      if (!kind) kind = kind_named(r.mime_type, r.codecs);
    }
    if (!kind && !s.representations.empty()) {
      const Representation& r = s.representations.front();
      // For example, a set with no types whose first Representation has codecs "mp4a.40.2" and no
      // width or height is Audio; with a width of 1280, or with codecs "avc1...", it falls to
      // Video.
      static constexpr std::string_view kAudioCodecs[] = {"mp4a", "ac-3", "ec-3", "opus", "flac", "mp3", "ac-4"};
      for (std::string_view c : kAudioCodecs)
        if (!r.width && !r.height && starts_with_icase(r.codecs, c)) kind = MediaKind::Audio;
    }
    s.kind = kind.value_or(MediaKind::Video);
  }

  std::string_view doc_;
  std::vector<Kind> stack_;
  // Points at a level held through a unique_ptr, so it stays valid while Representations are added
  // to the vectors that hold the levels.
  SegmentLevel* level_ = nullptr;  // the segment element open, when it is read
  std::string text_;
  std::string set_content_type_, set_mime_type_;
  std::optional<std::string> mpd_base_;
  // Indexed in step with manifest.periods; only finish reads them.
  std::vector<std::optional<std::int64_t>> written_starts_, written_durations_;
};

}  // namespace

core::Result<Manifest> read_manifest(std::string_view text, std::string_view address) {
  Reader reader(text);
  // An XML or root error is returned before finish runs, so finish always sees a fully read
  // document.
  if (auto s = xml::read(text, reader, kSubject); !s) return s.take_error();
  reader.finish(address);
  return std::move(reader.manifest);
}

}  // namespace proxy::dash
