// The XMLTV reader: a pull tokenizer over a byte stream and the programme builder on top of it.
//
// The tokenizer is fed the document chunk by chunk as it arrives (after decompression) and hands
// out one markup or text token at a time; nothing but the unfinished token is kept, so memory stays
// flat whatever the document's size. It knows only what a guide needs: start, end and
// empty-element tags, text (trimmed of XML white space; white-space-only text is reported only
// right after a CDATA section), CDATA, comments, question-mark instructions and the document
// type. The builder passes over all but tags, text and CDATA. No DTD is read and no entity is
// expanded but the five predefined ones and character references.
//
// Faults end the read: malformed markup, an end tag that does not name the open element, markup
// cut off by the end of the document, a token longer than kMaxToken, nesting deeper than
// kMaxDepth. The fault carries the byte offset of the markup (or text) where it was found.
//
// The builder (XmltvReader) turns the tokens into EpgProgramme records, one per complete
// `programme` element, in document order, handing each to a sink as soon as it ends. Text and
// CDATA sections that follow one another with no other markup between are one text (guides write
// titles and descriptions as CDATA, sometimes beside plain text), trimmed as a whole; a comment
// or a tag ends it.
// A programme's icon is its own: an `icon` element that is a direct child of the `programme`
// (the last one wins); icons inside its other elements (ratings and star ratings carry them) are
// not the programme's.
//
// Threading: every object here belongs to one thread; the free functions are pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.h"

namespace epg {

// One guide entry. start and stop are "YYYY-MM-DDThh:mm:ss+hh:mm" when the document gives at
// least the 14-digit form, else its text unchanged. Title, description and category are bounded
// in length, and an over-long icon address is left out (core/text_bounds.h).
struct EpgProgramme {
  std::string channel_id;
  std::string title;
  std::string start;
  std::string stop;
  std::optional<std::string> description;
  std::optional<std::string> icon;
  std::optional<std::string> category;
  friend bool operator==(const EpgProgramme&, const EpgProgramme&) = default;
};

const json::Record<EpgProgramme>& json_record(const EpgProgramme*);

// ---- the tokenizer ----

enum class XmlEvent : std::uint8_t {
  Start,    // <name attrs>
  Empty,    // <name attrs/>
  End,      // </name>
  Text,     // trimmed raw text, entities not decoded
  CData,    // <![CDATA[...]]>
  Comment,  // <!--...-->
  Instruction,  // <?...?> (the XML declaration included)
  DocType,  // <!DOCTYPE ...>
  Eof,
};

struct XmlToken {
  XmlEvent kind = XmlEvent::Eof;
  std::string_view name;   // tags: the element name as written (prefix included)
  std::string_view attrs;  // Start/Empty: the raw text between the name and the closing bracket
  std::string_view text;   // Text: the trimmed raw text; CData/Comment/...: the content
  std::string_view raw;    // Text: the text with its white space (text joined with CDATA keeps it)
  std::uint64_t offset = 0;  // byte offset of the token's first byte in the document
};

struct XmlFault {
  std::uint64_t position = 0;  // byte offset in the document
  std::string message;
};

class XmlTokenizer {
 public:
  static constexpr std::size_t kMaxToken = std::size_t(16) << 20;
  static constexpr std::size_t kMaxDepth = 1024;

  enum class Step { Token, NeedMore, Fault };

  // Appends bytes of the document. Views handed out by next() stay valid until the next feed().
  void feed(std::string_view bytes);
  // No more bytes will come.
  void finish();

  // The next token; NeedMore when the buffered bytes hold no complete token yet (never after
  // finish(), which ends in Eof or a fault). After a fault every call answers Fault again.
  Step next(XmlToken& out);
  const XmlFault& fault() const { return fault_; }
  // Bytes examined so far while looking for the end of a document type declaration (each should
  // be looked at once, however the document is split).
  std::uint64_t scanned_bytes() const { return scanned_; }
  // Elements open after the last token handed out (a start tag's own element included).
  std::size_t depth() const { return open_lengths_.size(); }

 private:
  Step take_next(XmlToken& out);
  Step fail(std::uint64_t position, std::string message);
  Step need_more(std::size_t scanned_to);
  Step take_markup(XmlToken& out);
  Step take_tag(XmlToken& out, std::size_t end);
  Step take_end_tag(XmlToken& out, std::size_t end);

  std::string buf_;
  std::size_t pos_ = 0;       // first byte not yet handed out
  std::size_t scan_ = 0;      // how far the current token has been searched (resumes a search)
  char quote_ = 0;            // open quote while a start tag's or a declaration's search is resumed
  int doctype_depth_ = 0;     // nesting reached while a document type's search is resumed
  // Where a resumed document type's search stands: plain text, after "<", "<!" or "<!-" (which
  // may still open a comment; in this order, right before Comment), or inside a comment having
  // just read none, one or two dashes.
  enum class DocTypeScan : std::uint8_t {
    Plain, Open, OpenBang, OpenBangDash, Comment, CommentDash, CommentDashes
  };
  DocTypeScan doctype_scan_ = DocTypeScan::Plain;
  std::uint64_t scanned_ = 0;
  std::uint64_t base_ = 0;    // document offset of buf_[0]
  bool finished_ = false;
  bool failed_ = false;
  bool eof_ = false;
  XmlEvent last_ = XmlEvent::Eof;  // the kind of the last token handed out
  XmlFault fault_;
  // Open element names, back to back, with their lengths.
  std::string open_names_;
  std::vector<std::uint32_t> open_lengths_;
};

// ---- decoding ----

// Decodes the predefined entities (lt, gt, amp, apos, quot) and character references into out.
// Answers false (out unspecified) for any other entity, an unterminated reference, or a reference
// that is not a Unicode scalar value or is zero.
bool decode_entities(std::string_view raw, std::string& out);

// The value of the first attribute called name in a tag's raw attribute text, decoded and without
// NUL characters; nothing when there is none or its value cannot be decoded. Malformed attribute
// entries are skipped.
std::optional<std::string> xmltv_attr(std::string_view attrs, std::string_view name);

// "YYYYMMDDhhmmss +hhmm" (or "...hhmmss+hhmm") -> "YYYY-MM-DDThh:mm:ss+hh:mm", after trimming the
// value's blanks; a time without seconds ("YYYYMMDDhhmm", with a zone or none) has ":00"; shorter
// values come back trimmed; a missing or odd zone gives +00:00. Bytes are
// taken as they stand; a value in which a cut would split a multi-byte character is returned
// trimmed but otherwise unchanged, so the answer is always valid UTF-8.
std::string xmltv_time(std::string_view value);

// ---- the programme builder ----

struct ParseWarning {
  std::uint64_t position = 0;
  std::string message;
};

class XmltvReader {
 public:
  using Sink = std::function<void(EpgProgramme&&)>;

  // Stops with a warning after max_programmes programmes.
  explicit XmltvReader(Sink sink, std::size_t max_programmes = SIZE_MAX);

  // Reads what the bytes complete. After the read has stopped (a fault) further bytes are ignored.
  void feed(std::string_view bytes);
  // End of the document; an unfinished programme is dropped.
  void finish();

  bool stopped() const { return stopped_; }
  // Why the read stopped early, if it did.
  const std::optional<ParseWarning>& warning() const { return warning_; }
  std::size_t count() const { return count_; }

 private:
  void drain();
  void on_token(const XmlToken& t);
  // A run of text and CDATA: opened by its first piece when the programme still wants a text,
  // handed on by end_text() before any other token.
  void add_text(std::string_view piece, bool decode);
  void end_text();
  void on_text(std::string text);

  Sink sink_;
  std::size_t max_programmes_;
  std::size_t count_ = 0;
  XmlTokenizer tok_;
  bool stopped_ = false;
  std::optional<ParseWarning> warning_;

  std::optional<EpgProgramme> current_;
  std::size_t programme_depth_ = 0;  // the tokenizer's depth with the current programme open
  bool in_title_ = false, in_desc_ = false, in_category_ = false;
  std::string scratch_;
  bool text_open_ = false;
  bool text_undecodable_ = false;  // a piece held an entity that cannot be decoded
  std::string text_;               // the run so far, decoded, leading white space dropped
  std::size_t text_blank_tail_ = 0;  // trailing literal white space of text_, trimmed at its end
};

// Writes "XMLTV parse warning at position {}: {}" as one line on standard error.
void report_warning(const ParseWarning& w);

// The whole document at once: every complete programme in document order; a fault writes the
// warning line and ends the read.
std::vector<EpgProgramme> parse_xmltv(std::string_view document);

}  // namespace epg
