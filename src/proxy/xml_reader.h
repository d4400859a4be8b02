// A strict, positioned reader of XML documents, for rewriting what a player's XML parser
// (libxml2, under libavformat) will read (internal to the proxy).
//
// The reader must see every element, attribute and text the player's parser sees, and where each
// lies in the bytes, so that a rewrite can change exactly those bytes. So it refuses, rather
// than guesses at, whatever it does not read the same way: any document that is not well-formed
// (the player's parser, run without recovery, refuses those too), a document type (its entities
// would put text into values and content past the rewrite: the parser hands on the expanded
// text), a declared encoding other than UTF-8 (the parser would read other characters than
// these bytes say), and elements nested deeper than the parser itself allows.
//
// Names are taken as written, prefixes and all; blanks are space, tab, CR and LF; the text is
// expected in UTF-8 (bytes from 0x80 count as name characters).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/utf8.h"

namespace proxy::xml {

// The deepest nesting of elements read (the player's parser refuses deeper ones).
inline constexpr std::size_t kMaxDepth = 256;

struct Attribute {
  std::string_view name;  // as written, with its prefix
  std::size_t begin = 0;  // the blank before the name: removing [begin, end) leaves a valid tag
  std::size_t end = 0;    // after the closing quote
  std::size_t value_begin = 0;  // the value between the quotes, references still in it
  std::size_t value_end = 0;
};

struct StartTag {
  std::string_view name;
  std::size_t begin = 0;  // '<'
  std::size_t end = 0;    // after '>'
  bool empty = false;     // written "<name .../>": no content and no end tag follow
  std::vector<Attribute> attributes;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual core::Status start(const StartTag& tag) = 0;
  // After an element's content, with its end tag at [begin, end); for an empty element right
  // after its start tag, begin == end == tag.end.
  virtual core::Status end(std::string_view name, std::size_t begin, std::size_t end) = 0;
  // Character data inside the root element: text as written (references still in it, checked) or
  // the content of a CDATA section (taken literally).
  virtual void text(std::string_view raw, bool cdata) = 0;
};

// Reads doc in document order, stopping at the first error: a handler's own, or "{subject} is not
// well-formed XML", "{subject} has a document type", "{subject} is not in UTF-8", "{subject} is
// nested deeper than 256 elements".
core::Status read(std::string_view doc, Handler& handler, std::string_view subject);

// A name without its prefix ("cenc:pssh" -> "pssh"), as DASH readers match element and attribute
// names.
inline std::string_view local_name(std::string_view qualified) {
  const std::size_t colon = qualified.rfind(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The kind a table gives an element's name, matched without its prefix and letter case as DASH
// readers match elements; other when the table has none.
template <class Kind, std::size_t N>
Kind kind_named(std::string_view qualified, const std::pair<std::string_view, Kind> (&table)[N], Kind other) {
  const std::string_view local = local_name(qualified);
  for (const auto& [name, kind] : table)
    if (local.size() == name.size() && core::ascii_iequals(local, name)) return kind;
  return other;
}

// What the first bytes of a document say of its root element, read through an optional UTF-8
// byte-order mark, blanks, the declaration, comments, processing instructions and a document type
// without an internal subset.
struct Prolog {
  enum class Kind {
    Root,            // root_name is the root element's name as written
    InternalSubset,  // a document type that declares its own entities
    NotXml,          // something else comes first
    Undecided,       // the bytes so far fit more than one of these
  };
  Kind kind = Kind::Undecided;
  std::string_view root_name;
};
Prolog prolog(std::string_view first_bytes);

// Character data as the parser hands it on: line ends ("\r\n", "\r") made "\n", references put in.
// raw: text that read() passed (its references are valid).
std::string decode_text(std::string_view raw);
// An attribute value as the parser hands it on: line ends made "\n", then every tab and line
// end a space, then references put in (a character reference stays as the character it names).
std::string decode_attribute(std::string_view raw);

// Text written so that it reads back as itself in content or in a value quoted either way.
std::string escape(std::string_view text);
// The same, taking text over as it is when nothing in it needs escaping.
std::string escape(std::string&& text);

}  // namespace proxy::xml
