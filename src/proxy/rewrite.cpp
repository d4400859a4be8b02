#include "proxy/rewrite.h"

#include <optional>
#include <utility>
#include <vector>

#include "core/utf8.h"
#include "net/url.h"
#include "proxy/list_lines.h"
#include "proxy/path_address.h"
#include "proxy/tag_attributes.h"
#include "proxy/variables.h"

namespace proxy {
namespace {

std::string own_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// The address resolved against the playlist's own, or as written when it does not resolve.
std::string absolute_address(std::string_view address, const net::UrlResolver& base) {
  auto resolved = base.resolve(address);
  return resolved ? std::move(*resolved) : std::string(address);
}

// The scheme written at the start of an absolute address ("" when it starts with none).
std::string_view scheme_of(std::string_view absolute) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (absolute.empty() || !alpha(absolute[0])) return {};
  for (std::size_t i = 1; i < absolute.size(); ++i) {
    const char c = absolute[i];
    if (c == ':') return absolute.substr(0, i);
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

bool is_http_or_relative(std::string_view absolute) {
  const std::string_view scheme = scheme_of(absolute);
  return scheme.empty() || core::ascii_iequals(scheme, "http") || core::ascii_iequals(scheme, "https");
}

// The query form of an address, tagged with bound; one that already points at this proxy (either
// form) as it is, with the stricter of the tags: wrapped again it would make the proxy fetch from
// itself, once per level.
std::string wrapped(std::string absolute, std::uint16_t port, Space bound = Space::Loopback) {
  if (auto own = retagged_own_address(absolute, port, bound)) return std::move(*own);
  std::string prefix = own_address(port) + tag_target("/proxy?url=", bound);
  net::percent_encode_to(prefix, absolute);
  return prefix;
}

// The proxy address written for an address, in the form the list's reader needs. The path form
// keeps the provider's path visible (libavformat judges an HLS segment by its path's extension);
// an address that has none (one the parser refuses) is written in the query form and fails at the
// proxy.
std::string proxy_address(std::string absolute, std::uint16_t port, AddressForm form, Space bound) {
  if (form == AddressForm::Path)
    if (auto path = path_form_address(absolute, port, bound)) return std::move(*path);
  return wrapped(std::move(absolute), port, bound);
}

// Tags that describe only the address line after them: they go when it goes.
bool describes_next_address(std::string_view tag) {
  return tag == "EXTINF" || tag == "EXT-X-STREAM-INF" || tag == "EXT-X-BYTERANGE" ||
         tag == "EXT-X-PROGRAM-DATE-TIME" || tag == "EXT-X-GAP";
}

// Tags whose key may be given inline.
bool holds_key(std::string_view tag) { return tag == "EXT-X-KEY" || tag == "EXT-X-SESSION-KEY"; }

// The names of a tag's attributes that hold addresses: every URI (libavformat reads one from
// EXT-X-KEY, EXT-X-MAP and EXT-X-MEDIA; players read it from others too), and a steering
// server's SERVER-URI.
bool address_attribute(std::string_view tag, std::string_view name) {
  return name == "URI" || (name == "SERVER-URI" && tag == "EXT-X-CONTENT-STEERING");
}

// A segment's duration and title: no attribute list.
bool has_attributes(std::string_view tag) { return !tag.empty() && tag != "EXTINF"; }

// The init section in effect as a list is written. libavformat's reader keeps an init section
// for every EXT-X-MAP of every reading of a live list until the stream ends, and fetches the init
// again at each one; a MAP naming the one in effect again (same address and byte range, with no
// key line since) tells it nothing new and is left out, so a list repeating its MAP before each
// segment costs the reader one. Under a key every MAP stays: the reader ties each to the key and
// IV in force where it stands.
class MapInEffect {
 public:
  // Whether a tag line (tag, its attribute list and its address attributes as they will be
  // written) is a MAP that repeats the one in effect; a MAP that does not becomes the one in effect.
  bool repeated(std::string_view tag, std::string_view list,
                const std::vector<std::pair<Attribute, std::string>>& addresses) {
    if (tag == "EXT-X-KEY") {
      std::optional<std::string> method;
      for (auto a = next_attribute(list, 0); a; a = next_attribute(list, a->end))
        if (a->name == "METHOD") method = attribute_value(list, *a);
      // Any method but NONE: the reader reads a method cut at ten characters.
      keyed_ = method && *method != "NONE";
      in_effect_.reset();
      return false;
    }
    if (tag != "EXT-X-MAP") return false;
    // As the reader reads them: the last of a name.
    std::optional<std::string> uri, range;
    for (const auto& [a, address] : addresses)
      if (a.name == "URI") uri = address;
    for (auto a = next_attribute(list, 0); a; a = next_attribute(list, a->end))
      if (a->name == "BYTERANGE") range = attribute_value(list, *a);
    if (keyed_ || !uri) {
      in_effect_.reset();
      return false;
    }
    std::pair<std::string, std::optional<std::string>> map{std::move(*uri), std::move(range)};
    if (in_effect_ == map) return true;
    in_effect_ = std::move(map);
    return false;
  }

 private:
  bool keyed_ = false;
  std::optional<std::pair<std::string, std::optional<std::string>>> in_effect_;
};

// What becomes of an address: the text to write in its place, or nothing when it goes.
using Fate = std::optional<std::string>;

// Walks the playlist and hands the rewritten text to emit, piece by piece and in order; stops at
// the first error. Returns the rewritten text's length.
//
// The player may fetch only what the proxy fetches for it: an address that is not http or https
// (after the playlist's variables are put in and it is resolved against the playlist's own) does
// not reach it. Its line goes, with the tags that describe only it (a variant's
// EXT-X-STREAM-INF, a segment's EXTINF): the other variants and segments still play. A tag whose
// address goes is dropped too, except an inline key ("data:"), which the player reads without a
// request.
template <class Emit>
core::Result<std::size_t> walk(std::string_view text, const net::UrlResolver& base,
                               std::uint16_t port, AddressForm form, Space bound,
                               const RewriteLimits& limits, const Variables& vars, Emit&& emit) {
  const auto too_long = [&] {
    return core::err("playlist address longer than " + std::to_string(limits.max_address) +
                     " bytes");
  };
  // Nothing (an error) when the address or its proxy address is longer than the bound: the
  // bound holds before resolving, which only adds.
  const auto fate = [&](std::string_view address, bool inline_key) -> std::optional<Fate> {
    auto substituted = vars.substitute(address, limits.max_address);
    if (!substituted) return std::nullopt;
    std::string absolute = absolute_address(*substituted, base);
    if (!is_http_or_relative(absolute)) {
      if (inline_key && core::ascii_iequals(scheme_of(absolute), "data")) return Fate(std::move(*substituted));
      return Fate();
    }
    std::string p = proxy_address(std::move(absolute), port, form, bound);
    if (p.size() > limits.max_address) return std::nullopt;
    return Fate(std::move(p));
  };
  // Whether the next address line goes, asked at a tag that describes it; remembered up to that
  // line, so that a run of such tags looks ahead once.
  std::size_t decided_until = 0;
  bool next_goes = false;
  const auto next_address_goes = [&](std::size_t from) -> std::optional<bool> {
    if (from < decided_until) return next_goes;
    next_goes = false;
    decided_until = text.size();
    for (std::size_t at = from; at < text.size();) {
      const ListLine l = list_line_at(text, at);
      at = l.next;
      if (l.trimmed.empty() || l.trimmed.front() == '#') continue;
      auto f = fate(l.trimmed, false);
      if (!f) return std::nullopt;
      next_goes = !f->has_value();
      decided_until = l.next;
      break;
    }
    return next_goes;
  };

  // A list of the form "[playlist]" then "File1=address" (or "[Reference]" then "Ref1=address",
  // "[InternetShortcut]" then "URL=address"): the addresses are the values of every key libmpv
  // reads one from (any that starts with File, Ref or URL, those words alone too); other lines
  // are copied.
  std::string_view first_line;
  for (std::size_t at = 0; at < text.size() && first_line.empty();) {
    const ListLine l = list_line_at(text, at);
    at = l.next;
    first_line = l.trimmed;
  }
  const bool sections = first_line.starts_with('[');
  const auto address_key = [](std::string_view key) {
    key = core::trim_unicode(key);
    return (key.size() >= 4 && core::ascii_iequals(key.substr(0, 4), "file")) ||
           (key.size() >= 3 && core::ascii_iequals(key.substr(0, 3), "ref")) ||
           (key.size() >= 3 && core::ascii_iequals(key.substr(0, 3), "url"));
  };

  std::size_t length = 0;
  const auto put = [&](std::string_view piece) {
    length += piece.size();
    emit(piece);
  };
  // A value written into a quoted attribute: libavformat takes a backslash for an escape and a
  // quote for the value's end, so neither stands in it as it is.
  const auto put_quoted = [&](std::string_view value) {
    put("\"");
    for (std::size_t at = 0;;) {
      const std::size_t stop = value.find_first_of("\"\\", at);
      put(value.substr(at, stop - at));
      if (stop == std::string_view::npos) break;
      put(value[stop] == '"' ? "%22" : "%5C");
      at = stop + 1;
    }
    put("\"");
  };
  // A tag line's address attributes and what each becomes, in their order in the line.
  std::vector<std::pair<Attribute, std::string>> addresses;
  MapInEffect maps;
  for (std::size_t start = 0; start < text.size();) {
    const ListLine l = list_line_at(text, start);
    start = l.next;
    if (l.trimmed.empty()) {
      // nothing but the line end
    } else if (l.trimmed.front() == '#') {
      // Only tags carry addresses; any other line starting with '#' is a comment.
      const std::string_view tag = l.trimmed.starts_with("#EXT") ? tag_name(l.trimmed) : "";
      const auto query_value =
          tag == "EXT-X-DEFINE" ? quoted_attribute_text(l.trimmed, "QUERYPARAM") : std::nullopt;
      if (describes_next_address(tag)) {
        const auto goes = next_address_goes(start);
        if (!goes) return too_long();
        if (*goes) continue;
      }
      // Every address attribute as libavformat reads them, not only the first: it keeps the last
      // of a name. The tag goes when one of its addresses goes.
      const std::size_t list_at = has_attributes(tag) ? l.text.find(':') + 1 : 0;
      const std::string_view list = list_at == 0 ? std::string_view() : l.text.substr(list_at);
      addresses.clear();
      bool goes = false;
      for (auto a = next_attribute(list, 0); a && !goes; a = next_attribute(list, a->end)) {
        if (!address_attribute(tag, a->name)) continue;
        auto address = fate(attribute_value(list, *a), holds_key(tag));
        if (!address) return too_long();
        goes = !address->has_value();
        if (!goes) addresses.emplace_back(*a, std::move(**address));
      }
      if (goes || maps.repeated(tag, list, addresses)) continue;
      if (!addresses.empty()) {
        std::size_t copied = 0;
        for (const auto& [a, address] : addresses) {
          put(l.text.substr(copied, list_at + a.at - copied));
          put_quoted(address);
          copied = list_at + a.end;
        }
        put(l.text.substr(copied));
      } else if (const auto found = query_value ? vars.from_query(*query_value) : std::nullopt) {
        // The player reads its variables against the proxy's address, whose query is not the
        // playlist's: it is told the value the playlist's own address gave (one that fits in a
        // quoted attribute on one line, see variables.h).
        put("#EXT-X-DEFINE:NAME=\"");
        put(*query_value);
        put("\",VALUE=\"");
        put(*found);
        put("\"");
      } else {
        put(l.text);
      }
    } else if (sections) {
      const std::size_t eq = l.trimmed.find('=');
      if (eq != std::string_view::npos && address_key(l.trimmed.substr(0, eq))) {
        auto address = fate(core::trim_unicode(l.trimmed.substr(eq + 1)), false);
        if (!address) return too_long();
        if (!address->has_value()) continue;
        put(l.trimmed.substr(0, eq + 1));
        put(**address);
      } else {
        put(l.text);
      }
    } else {
      auto address = fate(l.trimmed, false);
      if (!address) return too_long();
      if (!address->has_value()) continue;
      put(**address);
    }
    put("\n");
    if (length > limits.max_output)
      return core::err("rewritten playlist larger than " + std::to_string(limits.max_output) +
                       " bytes");
  }
  return length;
}

}  // namespace

bool is_hls_list(std::string_view text) {
  for (std::string_view tag : {"#EXT-X-TARGETDURATION", "#EXT-X-STREAM-INF", "#EXT-X-MEDIA-SEQUENCE"})
    if (text.find(tag) != std::string_view::npos) return true;
  return false;
}

std::string proxied_url(std::string_view address, std::string_view base, std::uint16_t port) {
  return wrapped(absolute_address(address, net::UrlResolver(base)), port);
}

core::Result<core::MappedText> rewrite_playlist(std::string_view text, std::string_view base,
                                                std::uint16_t port, const RewriteLimits& limits,
                                                const std::function<bool(std::size_t)>& admit,
                                                AddressForm form, Space bound) {
  // A byte-order mark is no part of the first line: read with it, "#EXTM3U" would be an address.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Measured first, so that a text over its bound is never built and the one that is built is
  // made in one buffer of exactly its size.
  const Variables vars = Variables::defined_in(text, base);
  const net::UrlResolver resolver(base);
  auto length = walk(text, resolver, port, form, bound, limits, vars, [](std::string_view) {});
  if (!length) return length.take_error();
  if (admit && !admit(*length)) return core::err("no room for the rewritten playlist");
  core::MappedText out;
  out.reserve(*length);
  auto written =
      walk(text, resolver, port, form, bound, limits, vars, [&](std::string_view piece) { out += piece; });
  if (!written) return written.take_error();
  return out;
}

}  // namespace proxy
