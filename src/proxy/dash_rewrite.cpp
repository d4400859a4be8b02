#include "proxy/dash_rewrite.h"

#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "net/url.h"
#include "proxy/path_address.h"
#include "proxy/xml_reader.h"

namespace proxy {
namespace {

constexpr std::string_view kSubject = "DASH manifest";

using xml::local_name;

// The elements the player's DASH reader takes addresses from, the root, and the levels whose
// bases and templates a Representation takes.
enum class Kind {
  Other,
  Mpd,
  Period,
  AdaptationSet,
  Representation,
  BaseUrl,
  Location,
  SegmentTemplate,
  SegmentUrl,
  SourceUrl,
  UtcTiming
};

// local: the element's name without its prefix.
Kind kind_of(std::string_view local) {
  static constexpr std::pair<std::string_view, Kind> kKinds[] = {
      {"MPD", Kind::Mpd},
      {"Period", Kind::Period},
      {"AdaptationSet", Kind::AdaptationSet},
      {"Representation", Kind::Representation},
      {"BaseURL", Kind::BaseUrl},
      {"Location", Kind::Location},
      {"SegmentTemplate", Kind::SegmentTemplate},
      {"SegmentURL", Kind::SegmentUrl},
      {"Initialization", Kind::SourceUrl},
      {"RepresentationIndex", Kind::SourceUrl},
      {"UTCTiming", Kind::UtcTiming},
  };
  return xml::kind_named(local, kKinds, Kind::Other);
}

bool holds_text_address(Kind kind) { return kind == Kind::BaseUrl || kind == Kind::Location; }

// Whether an attribute (its name without prefix) of an element of this kind holds an address.
bool is_address_attribute(Kind kind, std::string_view local) {
  switch (kind) {
    case Kind::SegmentTemplate:
      return local == "media" || local == "initialization" || local == "index";
    case Kind::SegmentUrl:
      return local == "media" || local == "index";
    case Kind::SourceUrl:
      return local == "sourceURL";
    case Kind::UtcTiming:
      return local == "value";
    default:
      return false;
  }
}

// Namespace declarations are not attributes to the parser.
bool declares_namespace(std::string_view qualified) {
  return qualified == "xmlns" || qualified.starts_with("xmlns:");
}

std::string_view value_of(std::string_view doc, const xml::Attribute& a) {
  return doc.substr(a.value_begin, a.value_end - a.value_begin);
}

// An attribute's value as the parser hands it on (xml::decode_attribute): the written bytes
// themselves when nothing in them changes, as in most addresses; else decoded into storage.
std::string_view decoded_value(std::string_view doc, const xml::Attribute& a,
                               std::string& storage) {
  const std::string_view raw = value_of(doc, a);
  for (char c : raw) {
    if (c == '&' || c == '\t' || c == '\n' || c == '\r') {
      storage = xml::decode_attribute(raw);
      return storage;
    }
  }
  return raw;
}

// A time source's value is an address only under the http timing schemes.
bool names_http_timing(std::string_view doc, const xml::StartTag& tag) {
  for (const auto& a : tag.attributes)
    if (local_name(a.name) == "schemeIdUri")
      return xml::decode_attribute(value_of(doc, a)).find(":http-") != std::string::npos;
  return false;
}

// The texts of the BaseURL children of every element, by the element's place in document order.
// A rewrite needs them ahead: a base applies to the whole element, also to what comes before it.
using BaseUrlTexts = std::unordered_map<std::size_t, std::vector<std::string>>;

// Reads the texts of address elements (BaseURL, Location), which the rewrite replaces whole: the
// reader takes every piece of text inside one, so markup inside one is refused.
class AddressTexts {
 public:
  core::Status start(Kind kind) {
    if (inside_) return core::err(std::string(kSubject) + " has markup inside an address");
    inside_ = holds_text_address(kind);
    text_.clear();
    return {};
  }
  void add(std::string_view raw, bool cdata) {
    if (inside_) text_ += cdata ? std::string(raw) : xml::decode_text(raw);
  }
  // Ends the address element; its text.
  std::string end() {
    inside_ = false;
    return std::move(text_);
  }

 private:
  bool inside_ = false;
  std::string text_;
};

class BaseUrlCollector : public xml::Handler {
 public:
  BaseUrlTexts texts;

  core::Status start(const xml::StartTag& tag) override {
    const Kind kind = kind_of(local_name(tag.name));
    if (auto s = address_.start(kind); !s) return s;
    open_.push_back({count_++, kind});
    return {};
  }
  core::Status end(std::string_view, std::size_t, std::size_t) override {
    const auto [ordinal, kind] = open_.back();
    open_.pop_back();
    if (holds_text_address(kind)) {
      std::string text = address_.end();
      if (kind == Kind::BaseUrl && !open_.empty())
        texts[open_.back().first].push_back(std::move(text));
    }
    return {};
  }
  void text(std::string_view raw, bool cdata) override { address_.add(raw, cdata); }

 private:
  std::vector<std::pair<std::size_t, Kind>> open_;
  std::size_t count_ = 0;
  AddressTexts address_;
};

// A provider's address, parsed once for the references resolved against it.
struct Base {
  explicit Base(std::string a) : address(std::move(a)), resolver(address) {}
  std::string address;
  net::UrlResolver resolver;
};

// Stands for the manifest's own address where a base's element is named.
constexpr std::size_t kOwnAddress = std::numeric_limits<std::size_t>::max();

// A base in effect: the provider's address, how many folders deep its path is, and the element
// whose BaseURL it is (its place in document order; kOwnAddress for the manifest's address).
struct Scope {
  std::shared_ptr<const Base> base;
  std::size_t depth = 0;
  std::size_t owner = kOwnAddress;

  static Scope of(std::string address, std::size_t owner) {
    Scope s;
    s.owner = owner;
    const std::size_t authority = address.find("//");
    const std::size_t path = address.find('/', authority == std::string::npos ? 0 : authority + 2);
    const std::size_t path_end = std::min(net::find_delimiter(address, "?#", path), address.size());
    for (std::size_t i = path; i < path_end; i = address.find('/', i + 1)) ++s.depth;
    if (s.depth > 0) --s.depth;
    s.base = std::make_shared<const Base>(std::move(address));
    return s;
  }
};

bool single_dot(std::string_view s) { return s == "." || core::ascii_iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || core::ascii_iequals(s, ".%2e") || core::ascii_iequals(s, "%2e.") ||
         core::ascii_iequals(s, "%2e%2e");
}

// A reference the player resolves against a path-form base as it would against the provider's:
// a relative path (or only a query or fragment) by every reader's rules, no blanks or
// backslashes that readers treat differently, and no ".." that climbs past the provider's root
// (in the path form that root is the origin's segment, whose parent is the proxy's).
bool resolves_alike(std::string_view ref, std::size_t depth) {
  if (ref.starts_with('/')) return false;
  for (char ch : ref) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F || c == '\\') return false;
  }
  // Whatever comes before the first ':' that precedes any "/", "?", "#" is a scheme to libavformat.
  const std::size_t delimiter = net::find_delimiter(ref, ":/?#");
  if (delimiter != std::string_view::npos && ref[delimiter] == ':') return false;
  const std::string_view path = ref.substr(0, net::find_delimiter(ref, "?#"));
  long level = 0;
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t slash = path.find('/', start);
    const bool last = slash == std::string_view::npos;
    const std::string_view segment =
        path.substr(start, last ? std::string_view::npos : slash - start);
    if (double_dot(segment)) {
      if (--level < -static_cast<long>(depth)) return false;
    } else if (!last && !single_dot(segment)) {
      ++level;
    }
    if (last) break;
    start = slash + 1;
  }
  return true;
}

// A relative reference kept as written reaches what the provider means when the player resolves it
// against a base the provider gave for the same place (that element's BaseURL or one of its
// alternatives) and it does not climb past that base's root.
bool reaches_alike(std::string_view ref, const Scope& provider, const Scope& player) {
  return provider.owner == player.owner && resolves_alike(ref, player.depth);
}

// The SegmentTemplate attributes that hold addresses, in the order a Representation's own
// template gets them written.
constexpr std::string_view kTemplateAddresses[] = {"media", "initialization", "index"};

// An address attribute of an AdaptationSet's or a Period's SegmentTemplate, which each
// Representation under it takes as its own, and how the rewrite wrote it there.
struct TemplateAddress {
  enum class Written { AsIs, Resolved, Dropped };
  std::string_view name;  // without prefix
  std::string value;      // as the parser hands it on
  Written written = Written::AsIs;
  std::string resolved;   // Resolved: the provider's address written in its place
  Scope scope;            // the base it was judged and resolved against
};

const TemplateAddress* find_address(const std::vector<TemplateAddress>& addresses,
                                    std::string_view name) {
  for (const auto& a : addresses)
    if (a.name == name) return &a;
  return nullptr;
}

// Writes the rewritten manifest (or only measures it, without out) as the reader walks it.
//
// What the player's DASH reader does with bases and templates: it reads the root's first BaseURL,
// a Period's and an AdaptationSet's last one before the element it is reading (so one written after
// a Representation is not that Representation's), and a Representation's first; each
// Representation's addresses are resolved against the deepest of these that it has, bases being
// written absolute here. A Representation takes each template address from its own first
// SegmentTemplate, else from its AdaptationSet's last one before it, else from its Period's last
// one before the AdaptationSet. So a template written on an AdaptationSet or a Period applies
// under every Representation's own base: where its value as written there does not reach under a
// Representation's base what the provider means there, that Representation is given the address
// itself, in its own SegmentTemplate (one holding only those addresses is added when it has none;
// the reader takes the rest from around it as before).
class Rewriter : public xml::Handler {
 public:
  Rewriter(std::string_view doc, std::string_view base, std::uint16_t port,
           const RewriteLimits& limits, const BaseUrlTexts& texts, core::MappedText* out)
      : doc_(doc),
        port_(port),
        limits_(limits),
        texts_(texts),
        out_(out),
        top_(Scope::of(std::string(base), kOwnAddress)) {}

  core::Status start(const xml::StartTag& tag) override {
    // Built in place, its parent found after (the vector may have grown).
    Open& o = open_.emplace_back();
    Open* const parent = open_.size() < 2 ? nullptr : &open_[open_.size() - 2];
    o.ordinal = count_++;
    const std::string_view local = local_name(tag.name);
    o.kind = kind_of(local);
    o.prefix = tag.name.substr(0, tag.name.size() - local.size());
    o.tag_end = tag.end;
    o.empty = tag.empty;
    o.outer = parent ? parent->scope : top_;
    o.scope = o.outer;
    bool kept_base = false;
    if (const auto it = texts_.find(o.ordinal); it != texts_.end()) {
      for (const auto& text : it->second) {
        if (auto address = kept(text, *o.outer.base)) {
          o.scope = Scope::of(std::move(address->resolved), o.ordinal);
          o.base_text = text;
          o.base_proxied = std::move(address->proxied);
          kept_base = true;
          break;
        }
      }
    }
    const bool first_of_kind = o.kind == Kind::Mpd || o.kind == Kind::Representation;
    o.player = kept_base && first_of_kind ? o.scope : parent ? parent->player : top_;
    o.in_representation =
        o.kind == Kind::Representation || (parent && parent->in_representation);
    if (o.kind == Kind::Representation)
      if (auto s = inherit_templates(o); !s) return s;
    // Inside a Representation the player resolves the element's addresses against the
    // Representation's base; elsewhere it resolves none itself (the Representations take them
    // over), and they are judged against the provider's.
    const Scope& player = parent && parent->in_representation ? parent->player : o.outer;
    std::vector<TemplateAddress>* noted = nullptr;
    Open* own_template_of = nullptr;
    if (o.kind == Kind::SegmentTemplate && parent) {
      if (parent->kind == Kind::AdaptationSet || parent->kind == Kind::Period) {
        parent->templates.clear();
        noted = &parent->templates;
      } else if (parent->kind == Kind::Representation && !parent->own_template) {
        parent->own_template = true;
        own_template_of = parent;
      }
    }
    if (auto s = attributes(tag, o.kind, o.outer, player, noted); !s) return s;
    if (own_template_of)
      if (auto s = add_inherited(tag, *own_template_of); !s) return s;
    if (!parent && !kept_base && !tag.empty) {
      // The player resolves against the last base it has: without one, that is the proxy's own
      // address. It is the manifest's own, in the path form.
      const auto own = path_form_address(top_.base->address, port_);
      if (own) {
        if (own->size() > limits_.max_address) return too_long();
        const std::string element = std::string(o.prefix) + "BaseURL";
        if (auto s = put(tag.end, tag.end,
                         "<" + element + ">" + xml::escape(*own) + "</" + element + ">");
            !s)
          return s;
      }
    }
    if (auto s = address_.start(o.kind); !s) return s;
    o.element_begin = tag.begin;
    return {};
  }

  core::Status end(std::string_view name, std::size_t begin, std::size_t end) override {
    const struct Closed {
      std::vector<Open>& open;
      ~Closed() { open.pop_back(); }
    } closed{open_};
    const Open& o = open_.back();
    if (o.kind == Kind::Representation) return put_own_template(o, name, begin);
    if (!holds_text_address(o.kind) || open_.size() < 2) return {};
    // Resolved against the base around the element it belongs to; the element's first kept
    // BaseURL was resolved so at its start already.
    Open& parent = open_[open_.size() - 2];
    const std::string written = address_.end();
    const bool first = !parent.base_text.empty() && written == parent.base_text;
    auto address = first ? std::optional<Kept>(Kept{{}, parent.base_proxied})
                         : kept(written, *parent.outer.base);
    if (!address) return put(o.element_begin, end, "");
    if (address->proxied.size() > limits_.max_address) return too_long();
    if (o.kind == Kind::BaseUrl &&
        (parent.kind == Kind::Period || parent.kind == Kind::AdaptationSet))
      parent.player = first ? parent.scope : Scope::of(address->resolved, parent.ordinal);
    const std::string text = xml::escape(std::move(address->proxied));
    if (o.empty) return put(o.tag_end - 2, o.tag_end, ">" + text + "</" + std::string(name) + ">");
    return put(o.tag_end, begin, text);
  }

  void text(std::string_view raw, bool cdata) override { address_.add(raw, cdata); }

  // Copies what follows the last change; the whole length.
  core::Result<std::size_t> finish() {
    if (auto s = put(doc_.size(), doc_.size(), ""); !s) return s.take_error();
    return length_;
  }

 private:
  struct Open {
    Kind kind = Kind::Other;
    std::size_t ordinal = 0;  // its place in document order
    std::string_view prefix;  // of its name ("x:" in "x:Representation")
    std::size_t element_begin = 0;
    std::size_t tag_end = 0;
    bool empty = false;
    Scope outer;  // the base around the element
    Scope scope;  // the base inside it (its first kept BaseURL's)
    std::string base_text;     // that BaseURL's text, when it has one
    std::string base_proxied;  // and its path form
    Scope player;  // the base the player takes inside it, so far
    bool in_representation = false;  // it is a Representation or inside one
    // Period, AdaptationSet: the address attributes of its last SegmentTemplate so far.
    std::vector<TemplateAddress> templates;
    // Representation: the template addresses it takes from around it that it must hold itself,
    // written; and whether its first SegmentTemplate has been read.
    std::vector<std::pair<std::string_view, std::string>> inherited;
    bool own_template = false;
  };

  core::Status too_long() const {
    return core::err("manifest address longer than " + std::to_string(limits_.max_address) +
                     " bytes");
  }

  struct Kept {
    std::string resolved;  // the provider's address
    std::string proxied;   // its path form
  };
  // What text names against base, when it is an address the proxy may fetch.
  std::optional<Kept> kept(std::string_view text, const Base& base) const {
    auto resolved = base.resolver.resolve(text);
    if (!resolved) return std::nullopt;
    auto proxied = path_form_of_parsed(*resolved, port_);
    if (!proxied) return std::nullopt;
    return Kept{std::move(*resolved), std::move(*proxied)};
  }

  // Rewrites the address attributes of an element: scope is the provider's base for them, player
  // the base the player resolves them against. noted, when given, gets each as it was written.
  core::Status attributes(const xml::StartTag& tag, Kind kind, const Scope& scope,
                          const Scope& player, std::vector<TemplateAddress>* noted) {
    bool timing_checked = false, http_timing = false;
    for (const auto& a : tag.attributes) {
      if (declares_namespace(a.name) || !is_address_attribute(kind, local_name(a.name))) continue;
      if (kind == Kind::UtcTiming) {
        if (!timing_checked) http_timing = names_http_timing(doc_, tag);
        timing_checked = true;
        if (!http_timing) continue;
      }
      std::string storage;
      const std::string_view value = decoded_value(doc_, a, storage);
      TemplateAddress* note = nullptr;
      if (noted)
        note = &noted->emplace_back(TemplateAddress{
            local_name(a.name), std::string(value), TemplateAddress::Written::AsIs, {}, scope});
      if (reaches_alike(value, scope, player)) continue;
      auto address = kept(value, *scope.base);
      if (!address) {
        if (note) note->written = TemplateAddress::Written::Dropped;
        if (auto s = put(a.begin, a.end, ""); !s) return s;
        continue;
      }
      if (address->proxied.size() > limits_.max_address) return too_long();
      if (note) {
        note->written = TemplateAddress::Written::Resolved;
        note->resolved = address->resolved;
      }
      if (auto s = put(a.value_begin, a.value_end, xml::escape(std::move(address->proxied))); !s)
        return s;
    }
    return {};
  }

  // Notes the template addresses a Representation takes from its AdaptationSet or Period that it
  // must hold itself: those whose value as written there does not reach, under the
  // Representation's base, the address the provider means under it.
  // rep: the last element open.
  core::Status inherit_templates(Open& rep) const {
    const std::size_t n = open_.size();
    if (n < 2 || open_[n - 2].kind != Kind::AdaptationSet) return {};
    const Open* const period = n >= 3 && open_[n - 3].kind == Kind::Period ? &open_[n - 3] : nullptr;
    for (const std::string_view name : kTemplateAddresses) {
      const TemplateAddress* t = find_address(open_[n - 2].templates, name);
      if (!t && period) t = find_address(period->templates, name);
      if (!t) continue;
      switch (t->written) {
        case TemplateAddress::Written::Dropped:
          continue;
        case TemplateAddress::Written::AsIs:
          if (reaches_alike(t->value, rep.scope, rep.player)) continue;
          break;
        case TemplateAddress::Written::Resolved:
          if (rep.scope.base == t->scope.base) continue;
          break;
      }
      auto address = kept(t->value, *rep.scope.base);
      if (!address ||
          (t->written == TemplateAddress::Written::Resolved && address->resolved == t->resolved))
        continue;
      if (address->proxied.size() > limits_.max_address) return too_long();
      rep.inherited.emplace_back(name, xml::escape(std::move(address->proxied)));
    }
    return {};
  }

  // The attributes for a Representation's own addresses, " name=\"value\"" each, leaving out
  // those its own template holds (tag, when it has one), which the player takes first.
  static std::string inherited_attributes(const Open& rep, const xml::StartTag* tag) {
    std::string text;
    for (const auto& [name, value] : rep.inherited) {
      bool own = false;
      if (tag)
        for (const auto& a : tag->attributes)
          own = own || (!declares_namespace(a.name) && local_name(a.name) == name);
      if (!own) text.append(" ").append(name).append("=\"").append(value).append("\"");
    }
    return text;
  }

  // Adds them to the Representation's first SegmentTemplate, at the end of its start tag.
  core::Status add_inherited(const xml::StartTag& tag, const Open& rep) {
    const std::string text = inherited_attributes(rep, &tag);
    if (text.empty()) return {};
    const std::size_t at = tag.end - (tag.empty ? 2 : 1);
    return put(at, at, text);
  }

  // Gives a Representation without a SegmentTemplate one holding only its own addresses, at its
  // end (begin: its end tag's).
  core::Status put_own_template(const Open& rep, std::string_view name, std::size_t begin) {
    if (rep.own_template || rep.inherited.empty()) return {};
    const std::string element = "<" + std::string(rep.prefix) + "SegmentTemplate" +
                                inherited_attributes(rep, nullptr) + "/>";
    if (rep.empty)
      return put(rep.tag_end - 2, rep.tag_end, ">" + element + "</" + std::string(name) + ">");
    return put(begin, begin, element);
  }

  // Copies the document up to begin, then replacement in place of [begin, end). Changes come in
  // document order.
  core::Status put(std::size_t begin, std::size_t end, std::string_view replacement) {
    length_ += (begin - copied_) + replacement.size();
    if (length_ > limits_.max_output)
      return core::err("rewritten manifest larger than " + std::to_string(limits_.max_output) +
                       " bytes");
    if (out_) {
      out_->append(doc_.substr(copied_, begin - copied_));
      out_->append(replacement);
    }
    copied_ = end;
    return {};
  }

  const std::string_view doc_;
  const std::uint16_t port_;
  const RewriteLimits& limits_;
  const BaseUrlTexts& texts_;
  core::MappedText* const out_;
  const Scope top_;
  std::vector<Open> open_;
  std::size_t count_ = 0;
  AddressTexts address_;
  std::size_t copied_ = 0;
  std::size_t length_ = 0;
};

}  // namespace

ManifestStart manifest_start(std::string_view first_bytes) {
  const xml::Prolog p = xml::prolog(first_bytes);
  switch (p.kind) {
    case xml::Prolog::Kind::Root:
      return core::ascii_iequals(local_name(p.root_name), "MPD") ? ManifestStart::Manifest
                                                                 : ManifestStart::Other;
    case xml::Prolog::Kind::InternalSubset:
      return ManifestStart::Manifest;
    case xml::Prolog::Kind::NotXml:
      return ManifestStart::Other;
    case xml::Prolog::Kind::Undecided:
      break;
  }
  return ManifestStart::Undecided;
}

bool is_markup(std::string_view body) {
  if (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && body[first] == '<';
}

BodyStart held_start(BodyStart list, std::string_view first_bytes) {
  if (list == BodyStart::Playlist) return list;
  switch (manifest_start(first_bytes)) {
    case ManifestStart::Manifest:
      return BodyStart::Playlist;
    case ManifestStart::Other:
      return list;
    case ManifestStart::Undecided:
      break;
  }
  return BodyStart::Undecided;
}

core::Result<core::MappedText> rewrite_manifest(std::string_view text, std::string_view base,
                                                std::uint16_t port, const RewriteLimits& limits,
                                                const std::function<bool(std::size_t)>& admit) {
  if (manifest_start(text) != ManifestStart::Manifest) {
    if (admit && !admit(text.size())) return core::err("no room for the rewritten manifest");
    return core::MappedText(text);
  }
  BaseUrlCollector collector;
  if (auto s = xml::read(text, collector, kSubject); !s) return s.take_error();
  // Measured first, so that a text over its bound is never built and the one that is built is
  // made in one buffer of exactly its size.
  Rewriter measure(text, base, port, limits, collector.texts, nullptr);
  if (auto s = xml::read(text, measure, kSubject); !s) return s.take_error();
  auto length = measure.finish();
  if (!length) return length.take_error();
  if (admit && !admit(*length)) return core::err("no room for the rewritten manifest");
  core::MappedText out;
  out.reserve(*length);
  Rewriter emit(text, base, port, limits, collector.texts, &out);
  if (auto s = xml::read(text, emit, kSubject); !s) return s.take_error();
  if (auto done = emit.finish(); !done) return done.take_error();
  return out;
}

}  // namespace proxy
