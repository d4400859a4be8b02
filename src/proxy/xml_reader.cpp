/*
 * Checks that a UTF-8 document is well-formed XML and reports its elements and text to a Handler
 * in a single non-recursive pass. read() runs a Reader in a fixed order: an optional byte-order
 * mark, the declaration, comments and instructions, exactly one root element, more of those, then
 * the end of input. Text and attribute values are checked for valid references but passed raw;
 * decode_text and decode_attribute decode them later, and escape writes text back. prolog inspects
 * a body's possibly incomplete beginning to tell whether it is XML, and its root name. A document
 * type is refused, so only the five predefined entities exist.
 */
#include "proxy/xml_reader.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "core/utf8.h"

namespace proxy::xml {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool name_start(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Any byte of 0x80 and above may begin a name, so non-ASCII UTF-8 names pass without being
  // decoded.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || u >= 0x80;
}

bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// A character the XML grammar allows.
bool is_xml_char(std::uint32_t cp) {
  // Excludes surrogates, U+FFFE, U+FFFF and the control characters other than tab and the line
  // ends.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
}

struct Reference {
  std::string value;   // the text it stands for
  std::size_t length;  // from '&' to ';' inclusive
};

// The reference at text[0] == '&': one of the five entities or a character reference naming a
// character XML allows. Nothing for anything else: without a document type no other entity
// exists, and the parser refuses the document.
std::optional<Reference> reference_at(std::string_view text) {
  const std::size_t semi = text.find(';');
  // semi < 2 is "&;", an empty body. The search runs past the reference, so "&amp" followed later
  // by a ';' gives a body that matches nothing.
  if (semi == std::string_view::npos || semi < 2) return std::nullopt;
  const std::string_view body = text.substr(1, semi - 1);
  static constexpr std::pair<std::string_view, std::string_view> kEntities[] = {
      {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"apos", "'"}, {"quot", "\""}};
  for (const auto& [name, value] : kEntities)
    if (body == name) return Reference{std::string(value), semi + 1};
  if (body[0] != '#' || body.size() < 2) return std::nullopt;
  // Only a lowercase 'x' marks a hexadecimal reference.
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return std::nullopt;
    cp = cp * (hex ? 16 : 10) + std::uint32_t(d);
    // Checked after every digit, so cp never exceeds 0x10FFFF before a multiply and cannot
    // overflow. Example: "&#x1F600;" gives 0x1F600, four UTF-8 bytes, and length 9.
    if (cp > 0x10FFFF) return std::nullopt;
  }
  // Refuses references such as "&#0;" or "&#xD800;".
  if (!is_xml_char(cp)) return std::nullopt;
  Reference r{{}, semi + 1};
  core::append_utf8(r.value, char32_t(cp));
  return r;
}

// Every '&' in text starts a valid reference, and no '<' is in it.
bool references_valid(std::string_view text) {
  // A raw '<' may not appear in text or in an attribute value.
  if (text.find('<') != std::string_view::npos) return false;
  for (std::size_t amp = text.find('&'); amp != std::string_view::npos;
       amp = text.find('&', amp + 1))
    if (!reference_at(text.substr(amp))) return false;
  return true;
}

// Decodes raw (references valid); blank_as_space: every tab and line end becomes a space. Runs
// of bytes that stay as they are are copied at once.
std::string decode(std::string_view raw, bool blank_as_space) {
  std::string out;
  out.reserve(raw.size());
  std::size_t run = 0;  // where the bytes not yet copied begin
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    // Only CR, LF and '&', and tab when normalizing an attribute, break a run of bytes copied as
    // they are.
    if (c != '\r' && c != '\n' && c != '&' && !(c == '\t' && blank_as_space)) continue;
    out.append(raw.substr(run, i - run));
    if (c == '\r') {
      // CR LF counts as one line end, and a lone CR is one too.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
      out += blank_as_space ? ' ' : '\n';
    } else if (c == '&') {
      const auto r = reference_at(raw.substr(i));
      if (!r) return out;  // not reached: read() checked every reference
      out += r->value;
      // Moves i onto the ';' so the loop's increment steps past the reference.
      i += r->length - 1;
    } else {
      out += blank_as_space ? ' ' : c;
    }
    run = i + 1;
  }
  out.append(raw.substr(std::min(run, raw.size())));
  return out;
}

// Walks doc_ with the cursor at_; all views it hands out point into doc_. One StartTag is reused
// for every start tag.
class Reader {
 public:
  Reader(std::string_view doc, Handler& handler, std::string_view subject)
      : doc_(doc), h_(handler), subject_(subject) {}

  core::Status run() {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (doc_.starts_with(kBom)) at_ = kBom.size();
    if (auto s = declaration(); !s) return s;
    if (auto s = misc(); !s) return s;
    // The root must begin with '<' and a character that can start a name.
    if (at_ >= doc_.size() || doc_[at_] != '<' || at_ + 1 >= doc_.size() ||
        !name_start(doc_[at_ + 1]))
      return malformed();
    if (auto s = element(); !s) return s;
    if (auto s = misc(); !s) return s;
    // Anything after the trailing comments and instructions is malformed.
    return at_ == doc_.size() ? core::Status() : malformed();
  }

 private:
  core::Status fail(std::string_view what) const {
    return core::err(std::string(subject_) + " " + std::string(what));
  }
  core::Status malformed() const { return fail("is not well-formed XML"); }

  bool ahead(std::string_view s) const { return doc_.substr(at_).starts_with(s); }

  void skip_blanks() {
    while (at_ < doc_.size() && is_blank(doc_[at_])) ++at_;
  }

  // Returns an empty view, leaving at_ in place, when no name starts here.
  std::string_view name() {
    const std::size_t from = at_;
    if (at_ < doc_.size() && name_start(doc_[at_]))
      while (at_ < doc_.size() && name_char(doc_[at_])) ++at_;
    return doc_.substr(from, at_ - from);
  }

  // Moves past the first `close` from here; false when there is none.
  bool past(std::string_view close) {
    const std::size_t end = doc_.find(close, at_);
    if (end == std::string_view::npos) return false;
    at_ = end + close.size();
    return true;
  }

  // Blank-separated attributes up to '>', "/>" (a tag) or "?>" (the declaration). Leaves at_ on
  // the closing mark.
  core::Status attributes(std::vector<Attribute>& out) {
    for (;;) {
      const std::size_t before = at_;
      skip_blanks();
      if (at_ >= doc_.size()) return malformed();
      const char c = doc_[at_];
      // Stops on the mark's first byte; the caller then checks for "/>", ">" or "?>".
      if (c == '>' || c == '/' || c == '?') break;
      // An attribute must follow at least one blank, so `a="1"b="2"` is malformed. begin therefore
      // lies before those blanks.
      if (at_ == before) return malformed();  // attributes are separated by blanks
      Attribute a;
      a.begin = before;
      a.name = name();
      if (a.name.empty()) return malformed();
      skip_blanks();
      if (!ahead("=")) return malformed();
      ++at_;
      skip_blanks();
      if (at_ >= doc_.size() || (doc_[at_] != '"' && doc_[at_] != '\'')) return malformed();
      const char quote = doc_[at_];
      a.value_begin = ++at_;
      // The value ends at the next quote of the same kind; the other kind may appear inside it.
      const std::size_t close = doc_.find(quote, at_);
      if (close == std::string_view::npos) return malformed();
      a.value_end = close;
      // References are checked here, but only offsets are kept, so the value stays raw.
      if (!references_valid(doc_.substr(a.value_begin, close - a.value_begin))) return malformed();
      at_ = a.end = close + 1;
      out.push_back(a);
    }
    // The parser refuses an attribute given twice. Tags carry few: compared pairwise up to a
    // handful, sorted beyond.
    if (out.size() <= 16) {
      for (std::size_t i = 0; i < out.size(); ++i)
        for (std::size_t j = i + 1; j < out.size(); ++j)
          if (out[i].name == out[j].name) return malformed();
      return {};
    }
    // Sorting a copy of the names leaves out in document order for the handler.
    std::vector<std::string_view> names;
    names.reserve(out.size());
    for (const auto& a : out) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return malformed();
    return {};
  }

  core::Status declaration() {
    // Only "<?xml" followed by a blank is the declaration; "<?xml-stylesheet" fails the blank test
    // and is read later as an instruction.
    if (!ahead("<?xml") || at_ + 5 >= doc_.size() || !is_blank(doc_[at_ + 5])) return {};
    at_ += 5;
    std::vector<Attribute> pseudo;
    if (auto s = attributes(pseudo); !s) return s;
    if (!ahead("?>")) return malformed();
    at_ += 2;
    // Only encoding is examined; a declaration without one is taken as UTF-8.
    for (const auto& a : pseudo) {
      if (a.name != "encoding") continue;
      const std::string_view value = doc_.substr(a.value_begin, a.value_end - a.value_begin);
      if (!core::ascii_iequals(value, "utf-8") && !core::ascii_iequals(value, "utf8"))
        return fail("is not in UTF-8");
    }
    return {};
  }

  // A processing instruction other than the declaration, at "<?".
  core::Status instruction() {
    at_ += 2;
    const std::string_view target = name();
    // A target of "xml" in any letter case is refused, which covers a declaration appearing
    // anywhere but at the very start.
    if (target.empty() || core::ascii_iequals(target, "xml")) return malformed();
    return past("?>") ? core::Status() : malformed();
  }

  // Blanks, comments and processing instructions, before and after the root element.
  core::Status misc() {
    for (;;) {
      skip_blanks();
      if (ahead("<!--")) {
        if (!past("-->")) return malformed();
      } else if (ahead("<?")) {
        if (auto s = instruction(); !s) return s;
      } else if (ahead("<!DOCTYPE")) {
        // A document type is refused rather than read, so no entity beyond the five can be
        // defined.
        return fail("has a document type");
      } else {
        return {};
      }
    }
  }

  // The root element and everything in it, without recursion: open_ holds the names of the
  // elements open.
  core::Status element() {
    // The names are views into doc_, so the stack copies no text.
    std::vector<std::string_view> open;
    do {
      if (at_ >= doc_.size()) return malformed();
      if (doc_[at_] != '<') {
        const std::size_t lt = std::min(doc_.find('<', at_), doc_.size());
        const std::string_view raw = doc_.substr(at_, lt - at_);
        // "]]>" may not stand in text. The flag passed to text is true only for CDATA sections,
        // whose content has no references.
        if (raw.find("]]>") != std::string_view::npos || !references_valid(raw)) return malformed();
        h_.text(raw, false);
        at_ = lt;
      } else if (ahead("</")) {
        const std::size_t begin = at_;
        at_ += 2;
        const std::string_view n = name();
        skip_blanks();
        // An end tag must name the innermost open element; blanks may come before its '>'.
        if (n.empty() || open.empty() || n != open.back() || !ahead(">")) return malformed();
        ++at_;
        open.pop_back();
        if (auto s = h_.end(n, begin, at_); !s) return s;
      } else if (ahead("<!--")) {
        if (!past("-->")) return malformed();
      } else if (ahead("<![CDATA[")) {
        at_ += 9;
        const std::size_t close = doc_.find("]]>", at_);
        if (close == std::string_view::npos) return malformed();
        h_.text(doc_.substr(at_, close - at_), true);
        at_ = close + 3;
      } else if (ahead("<?")) {
        if (auto s = instruction(); !s) return s;
      } else {
        // Checked before the push, so open never holds more than kMaxDepth names.
        if (open.size() >= kMaxDepth)
          return fail("is nested deeper than " + std::to_string(kMaxDepth) + " elements");
        // One tag reused: its attributes keep their storage from element to element.
        StartTag& tag = tag_;
        tag.attributes.clear();
        tag.empty = false;
        tag.begin = at_++;
        tag.name = name();
        if (tag.name.empty()) return malformed();
        if (auto s = attributes(tag.attributes); !s) return s;
        if (ahead("/>")) {
          tag.empty = true;
          at_ += 2;
        } else if (ahead(">")) {
          ++at_;
        } else {
          return malformed();
        }
        tag.end = at_;
        // The handler sees the tag before its content; its attribute list is cleared at the next
        // start tag.
        if (auto s = h_.start(tag); !s) return s;
        if (tag.empty) {
          // An empty element's end is reported as a zero-length span just after its tag.
          if (auto s = h_.end(tag.name, at_, at_); !s) return s;
        } else {
          open.push_back(tag.name);
        }
      }
    } while (!open.empty());
    return {};
  }

  std::string_view doc_;
  Handler& h_;
  std::string_view subject_;
  std::size_t at_ = 0;
  StartTag tag_;
};

}  // namespace

core::Status read(std::string_view doc, Handler& handler, std::string_view subject) {
  return Reader(doc, handler, subject).run();
}

Prolog prolog(std::string_view b) {
  using Kind = Prolog::Kind;
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // True while b from `at` is a proper beginning of mark.
  const auto partial = [&](std::size_t at, std::string_view mark) {
    // True when fewer bytes remain than the mark holds and those bytes match its start. Example:
    // "<!-" could still become "<!--".
    return b.size() - at < mark.size() && mark.starts_with(b.substr(at));
  };
  if (partial(0, kBom)) return {Kind::Undecided, {}};
  std::size_t at = b.starts_with(kBom) ? kBom.size() : 0;
  for (;;) {
    while (at < b.size() && is_blank(b[at])) ++at;
    if (at == b.size() || partial(at, "<!--") || partial(at, "<!DOCTYPE"))
      return {Kind::Undecided, {}};
    const std::string_view rest = b.substr(at);
    // Anything but blanks before a '<' makes the body NotXml.
    if (rest[0] != '<') return {Kind::NotXml, {}};
    std::size_t close = std::string_view::npos;
    if (rest.starts_with("<?")) {
      close = rest.find("?>");
      if (close != std::string_view::npos) close += 2;
    } else if (rest.starts_with("<!--")) {
      close = rest.find("-->");
      if (close != std::string_view::npos) close += 3;
    } else if (rest.starts_with("<!DOCTYPE")) {
      // Quoted identifiers may hold '[' and '>'.
      for (std::size_t i = 9; i < rest.size() && close == std::string_view::npos; ++i) {
        if (rest[i] == '"' || rest[i] == '\'') {
          const std::size_t q = rest.find(rest[i], i + 1);
          if (q == std::string_view::npos) break;
          i = q;
        } else if (rest[i] == '[') {
          // An internal subset could define entities, so it is reported on its own.
          return {Kind::InternalSubset, {}};
        } else if (rest[i] == '>') {
          close = i + 1;
        }
      }
    } else {
      std::size_t end = 1;
      // Example: "<1" is NotXml, while "<" alone falls to the check below and is Undecided.
      if (end < rest.size() && !name_start(rest[end])) return {Kind::NotXml, {}};
      while (end < rest.size() && name_char(rest[end])) ++end;
      // The name may continue in bytes not yet received.
      if (end == rest.size()) return {Kind::Undecided, {}};
      return {Kind::Root, rest.substr(1, end - 1)};
    }
    // An instruction, comment or document type left unclosed may still close in bytes to come.
    if (close == std::string_view::npos) return {Kind::Undecided, {}};
    at += close;
  }
}

std::string decode_text(std::string_view raw) { return decode(raw, false); }

std::string decode_attribute(std::string_view raw) { return decode(raw, true); }

// All five characters are escaped, so the result fits text and attribute values under either
// quote.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run = 0;  // where the bytes not yet copied begin
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view entity;
    switch (text[i]) {
      case '&':
        entity = "&amp;";
        break;
      case '<':
        entity = "&lt;";
        break;
      case '>':
        entity = "&gt;";
        break;
      case '"':
        entity = "&quot;";
        break;
      case '\'':
        entity = "&apos;";
        break;
      default:
        continue;
    }
    out.append(text.substr(run, i - run));
    out.append(entity);
    run = i + 1;
  }
  out.append(text.substr(run));
  return out;
}

// When nothing needs escaping, the string is moved out as it is, with no new buffer.
std::string escape(std::string&& text) {
  for (char c : text)
    if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'')
      return escape(std::string_view(text));
  return std::move(text);
}

}  // namespace proxy::xml
