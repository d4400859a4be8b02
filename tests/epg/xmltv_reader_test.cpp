// The tokenizer, entity decoding, attributes, times and the programme builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "epg/xmltv.h"

namespace {

using epg::EpgProgramme;
using epg::XmlEvent;
using epg::XmlToken;
using epg::XmlTokenizer;

// Each token becomes a compact string: S and E for start and empty tags with their raw attribute
// text in brackets, / for end tags, and CD, C, PI and DT for the other kinds. The bracketed
// attributes keep their leading blank, so <a /> shows as E(a)[ ].
std::string render(const XmlToken& t) {
  switch (t.kind) {
    case XmlEvent::Start: return "S(" + std::string(t.name) + ")[" + std::string(t.attrs) + "]";
    case XmlEvent::Empty: return "E(" + std::string(t.name) + ")[" + std::string(t.attrs) + "]";
    case XmlEvent::End: return "/(" + std::string(t.name) + ")";
    // The text with its white space is shown only where it differs from the trimmed text.
    case XmlEvent::Text:
      // A text token whose trimmed text is empty shows as a bare T followed by its raw white
      // space, as happens after a CDATA section.
      return (t.text.empty() ? "T" : "T(" + std::string(t.text) + ")") +
             (t.raw == t.text ? "" : "[" + std::string(t.raw) + "]");
    case XmlEvent::CData: return "CD(" + std::string(t.text) + ")";
    case XmlEvent::Comment: return "C(" + std::string(t.text) + ")";
    case XmlEvent::Instruction: return "PI(" + std::string(t.text) + ")";
    case XmlEvent::DocType: return "DT(" + std::string(t.text) + ")";
    case XmlEvent::Eof: return "EOF";
  }
  return "?";
}

// The document's tokens, fed `chunk` bytes at a time, joined by spaces; a fault ends the list as
// "!<position>".
std::string tokens(std::string_view doc, std::size_t chunk) {
  XmlTokenizer tok;
  std::vector<std::string> out;
  std::size_t i = 0;
  XmlToken t;
  while (true) {
    // next is asked first, and the tokenizer is fed only when it answers NeedMore, so each chunk
    // is used up before the next arrives.
    auto step = tok.next(t);
    if (step == XmlTokenizer::Step::Token) {
      out.push_back(render(t));
      if (t.kind == XmlEvent::Eof) break;
    } else if (step == XmlTokenizer::Step::Fault) {
      out.push_back("!" + std::to_string(tok.fault().position));
      break;
    } else if (i < doc.size()) {
      tok.feed(doc.substr(i, chunk));
      i += chunk;
    } else {
      tok.finish();
    }
  }
  std::string s;
  // Joined by single spaces, with no blank before the first entry.
  for (auto& x : out) s += (s.empty() ? "" : " ") + x;
  return s;
}

// A document and the string tokens should give for it.
struct TokCase {
  const char* doc;
  const char* want;
};

TEST(XmlTokenizer, EventsAreTheSameWhateverTheChunking) {
  // Faults show the byte offset where the offending markup starts: in <a></b> the end tag begins
  // at byte 3, so the result is !3; in <a>x< the lone < is at byte 4. An element left open at the
  // end is no fault, entities stay undecoded in text tokens, a blank after an end tag's name is
  // allowed but one before it is not, and a comment may hold -- and >.
  const TokCase cases[] = {
      {"", "EOF"},
      {"   \n\t ", "EOF"},
      {"<a>x</a>", "S(a)[] T(x) /(a) EOF"},
      {"<a>  two words \n</a>", "S(a)[] T(two words)[  two words \n] /(a) EOF"},
      {"<a/>", "E(a)[] EOF"},
      {"<a />", "E(a)[ ] EOF"},
      {"<icon src=\"x.png\"/>", "E(icon)[ src=\"x.png\"] EOF"},
      {"<p a='1' b=\"2\">", "S(p)[ a='1' b=\"2\"] EOF"},
      {"<p a=\"x>y\" b='it\"s'>t</p>", "S(p)[ a=\"x>y\" b='it\"s'] T(t) /(p) EOF"},
      {"<a></a >", "S(a)[] /(a) EOF"},
      {"<ns:tv><ns:x/></ns:tv>", "S(ns:tv)[] E(ns:x)[] /(ns:tv) EOF"},
      {"<?xml version=\"1.0\"?><tv/>", "PI(xml version=\"1.0\") E(tv)[] EOF"},
      {"<!-- a > b -- c --><a/>", "C( a > b -- c ) E(a)[] EOF"},
      {"<t><![CDATA[<x> ]] ]]></t>", "S(t)[] CD(<x> ]] ) /(t) EOF"},
      // White space alone is reported after a CDATA section (it may join two), and only there.
      {"<t><![CDATA[a]]> \n<![CDATA[b]]>\n</t>", "S(t)[] CD(a) T[ \n] CD(b) T[\n] /(t) EOF"},
      {"<t> <![CDATA[a]]> b </t>", "S(t)[] CD(a) T(b)[ b ] /(t) EOF"},
      {"<!DOCTYPE tv SYSTEM \"xmltv.dtd\"><tv/>", "DT( tv SYSTEM \"xmltv.dtd\") E(tv)[] EOF"},
      {"<!doctype tv [ <!ENTITY e \"a>b\"> ]><tv/>", "DT( tv [ <!ENTITY e \"a>b\"> ]) E(tv)[] EOF"},
      // Comments in the internal subset: neither their '>' nor their quotes count.
      {"<!DOCTYPE tv [ <!-- a > b --> ]><tv/>", "DT( tv [ <!-- a > b --> ]) E(tv)[] EOF"},
      {"<!DOCTYPE tv [ <!-- don't --> <!ENTITY e 'x'> ]><tv/>",
       "DT( tv [ <!-- don't --> <!ENTITY e 'x'> ]) E(tv)[] EOF"},
      {"<!DOCTYPE tv [<!---->]><tv/>", "DT( tv [<!---->]) E(tv)[] EOF"},
      {"<!DOCTYPE tv [<!-- -> -- >--->]><tv/>", "DT( tv [<!-- -> -- >--->]) E(tv)[] EOF"},
      {"<!DOCTYPE tv [<!ENTITY e \"<!-- \"> ]><tv/>", "DT( tv [<!ENTITY e \"<!-- \"> ]) E(tv)[] EOF"},
      {"<!DOCTYPE tv [<!-x> <!x>]><tv/>", "DT( tv [<!-x> <!x>]) E(tv)[] EOF"},
      {"<!DOCTYPE tv [ <!-- a > b ]><tv/>", "!0"},
      {"<t>a &amp; b</t>", "S(t)[] T(a &amp; b) /(t) EOF"},
      {"text at the end", "T(text at the end) EOF"},
      {"<a>unclosed", "S(a)[] T(unclosed) EOF"},
      // faults: position of the offending markup
      {"<a></b>", "S(a)[] !3"},
      {"</a>", "!0"},
      {"<a><b></a>", "S(a)[] S(b)[] !6"},
      {"<a", "!0"},
      {"<a>x<", "S(a)[] T(x) !4"},
      {"<a x=\">\"", "!0"},
      {"ab<!-- open", "T(ab) !2"},
      {"<![CDATA[open", "!0"},
      {"<?pi", "!0"},
      {"<!-->", "!0"},
      {"<!DOCTYPE x", "!0"},
      {"<!BOGUS>", "!0"},
      {"< a>", "!0"},
      {"<>", "!0"},
      {"<a></>", "S(a)[] !3"},
      {"<a></ a>", "S(a)[] !3"},
  };
  for (const auto& c : cases) {
    const std::string doc = c.doc;
    // doc.size() + 1 hands over the whole document in one piece; for the empty document, tokens
    // never feeds at all and goes straight to finish.
    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(7), doc.size() + 1}) {
      EXPECT_EQ(tokens(doc, chunk), c.want) << "doc: " << doc << " chunk: " << chunk;
    }
  }
}

// A long declaration arriving a byte at a time is looked at once, not again from its start at
// every byte; its quotes and nested declarations still decide where it ends.
TEST(XmlTokenizer, AnUnclosedDocTypeIsNotRescannedAsBytesArrive) {
  // Each repeat has a '>' inside single quotes, closes an ENTITY declaration, then puts a '>' and
  // an apostrophe inside double quotes, so the declaration's end can only be found by following
  // the quotes; the subset grows past 20000 bytes.
  std::string subset;
  while (subset.size() < 20000) subset += "<!ENTITY e 'x>\"y'>\"q>'\" ";
  const std::string decl = "<!DOCTYPE tv [" + subset + "]>";
  const std::string doc = decl + "<tv/>";
  XmlTokenizer tok;
  XmlToken t;
  std::vector<std::string> got;
  // One byte is fed per pass, and after it every token the tokenizer can give is drained; the last
  // pass, with i equal to the size, calls finish instead of feeding.
  for (std::size_t i = 0; i <= doc.size(); ++i) {
    if (i < doc.size()) tok.feed(std::string_view(doc).substr(i, 1));
    else tok.finish();
    XmlTokenizer::Step step;
    while ((step = tok.next(t)) == XmlTokenizer::Step::Token) {
      got.push_back(render(t));
      if (t.kind == XmlEvent::Eof) break;
    }
    // A fault at any byte stops the test, showing the tokenizer's message.
    ASSERT_NE(step, XmlTokenizer::Step::Fault) << tok.fault().message;
  }
  // Three tokens: the declaration, the empty tv element and Eof.
  ASSERT_EQ(got.size(), 3u);
  // The DT text is the declaration without its leading 9 bytes, <!DOCTYPE, and its closing >,
  // hence substr(9, size - 10).
  EXPECT_EQ(got[0], "DT(" + decl.substr(9, decl.size() - 10) + ")");
  EXPECT_EQ(got[1], "E(tv)[]");
  // The bytes the tokenizer reports having scanned must not exceed the declaration's length; going
  // back to its start at every new byte would make the count grow with the square of that length.
  EXPECT_LE(tok.scanned_bytes(), decl.size());
  // Reading a byte at a time and reading the whole document must give the same tokens.
  EXPECT_EQ(tokens(doc, 1), tokens(doc, doc.size()));
}

TEST(XmlTokenizer, FaultMessagesNameTheElements) {
  XmlTokenizer tok;
  tok.feed("<tv><programme></tv>");
  tok.finish();
  XmlToken t;
  while (tok.next(t) == XmlTokenizer::Step::Token) {
  }
  // </tv> begins at byte 15: <tv> takes bytes 0–3 and <programme> bytes 4–14.
  EXPECT_EQ(tok.fault().position, 15u);
  EXPECT_EQ(tok.fault().message, "expected </programme>, found </tv>");
  // A fault stays a fault.
  EXPECT_EQ(tok.next(t), XmlTokenizer::Step::Fault);
}

TEST(XmlTokenizer, ControlCharactersInNamesNeverReachTheMessage) {
  XmlTokenizer tok;
  // The end tag's name starts with an escape control byte; whatever the message says about it,
  // that byte must not appear in it.
  tok.feed("<a></\x1b[2J>");
  tok.finish();
  XmlToken t;
  while (tok.next(t) == XmlTokenizer::Step::Token) {
  }
  EXPECT_EQ(tok.fault().message.find('\x1b'), std::string::npos);
}

TEST(XmlTokenizer, DeepNestingAndOverlongTokensAreFaultsNotGrowth) {
  {
    std::string doc;
    // kMaxDepth + 1 start tags: the first kMaxDepth come back as tokens, and the one past the
    // limit is the fault.
    for (std::size_t i = 0; i <= XmlTokenizer::kMaxDepth; ++i) doc += "<a>";
    XmlTokenizer tok;
    tok.feed(doc);
    tok.finish();
    XmlToken t;
    std::size_t n = 0;
    while (tok.next(t) == XmlTokenizer::Step::Token) ++n;
    EXPECT_EQ(n, XmlTokenizer::kMaxDepth);
    EXPECT_EQ(tok.fault().message, "elements nested too deeply");
  }
  {
    XmlTokenizer tok;
    tok.feed("<a>");
    XmlToken t;
    ASSERT_EQ(tok.next(t), XmlTokenizer::Step::Token);
    // Up to 40 MiB of text is fed inside <a>, one MiB at a time, and finish is never called, so
    // the text token cannot end, and the tokenizer has to give up on its own. The loop stops at
    // the first answer other than NeedMore, which must be a fault at 3, where the text starts
    // right after <a>.
    const std::string piece(1 << 20, 'x');
    XmlTokenizer::Step step = XmlTokenizer::Step::NeedMore;
    for (int i = 0; i < 40 && step == XmlTokenizer::Step::NeedMore; ++i) {
      tok.feed(piece);
      step = tok.next(t);
    }
    EXPECT_EQ(step, XmlTokenizer::Step::Fault);
    EXPECT_EQ(tok.fault().position, 3u);
  }
}

TEST(XmlTokenizer, OffsetsCountBytesOfTheWholeStream) {
  XmlTokenizer tok;
  std::vector<std::uint64_t> offsets;
  // Offsets count bytes from the stream's start, and white space alone gives no token. The five
  // tokens are <tv> at 0, <é> at 7 after a newline and two blanks, ü at 11, </é> at 13 and </tv>
  // at 19, each accented letter taking two bytes.
  const std::string doc = "<tv>\n  <é>ü</é>\n</tv>";
  XmlToken t;
  // Fed a byte at a time and drained after each, so offsets must carry across every buffer
  // boundary.
  for (char c : doc) {
    tok.feed(std::string_view(&c, 1));
    while (tok.next(t) == XmlTokenizer::Step::Token) offsets.push_back(t.offset);
  }
  tok.finish();
  while (tok.next(t) == XmlTokenizer::Step::Token && t.kind != XmlEvent::Eof) offsets.push_back(t.offset);
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{0, 7, 11, 13, 19}));
}

// ---- decoding and attributes ----

TEST(XmltvDecode, EntitiesAndCharacterReferences) {
  // The accepted forms are the five predefined entities and decimal or lower-case-x hex references
  // up to 10FFFF. Rejected are unknown or upper-case names, a bare ampersand, a missing semicolon
  // or digits, surrogates, zero, values above 10FFFF or too long to fit, a letter inside a decimal
  // reference, and an upper-case X.
  struct Case {
    const char* raw;
    bool ok;
    const char* want;
  };
  const Case cases[] = {
      {"plain", true, "plain"},
      {"a &amp; b", true, "a & b"},
      {"&lt;&gt;&apos;&quot;", true, "<>'\""},
      {"&#65;&#x42;&#x43;", true, "ABC"},
      {"&#xe9;&#233;", true, "\xC3\xA9\xC3\xA9"},
      {"&#x1F600;", true, "\xF0\x9F\x98\x80"},
      {"&#x10FFFF;", true, "\xF4\x8F\xBF\xBF"},
      {"&nbsp;", false, ""},
      {"a & b", false, ""},
      {"&amp", false, ""},
      {"&;", false, ""},
      {"&#;", false, ""},
      {"&#x;", false, ""},
      {"&#xD800;", false, ""},
      {"&#xDFFF;", false, ""},
      {"&#0;", false, ""},
      {"&#x0;", false, ""},
      {"&#x110000;", false, ""},
      {"&#99999999999999999999;", false, ""},
      {"&#12a;", false, ""},
      {"&#X41;", false, ""},
      {"&AMP;", false, ""},
  };
  for (const auto& c : cases) {
    std::string out;
    // Success comes back as the return value; out is compared only when decoding succeeded.
    bool ok = epg::decode_entities(c.raw, out);
    EXPECT_EQ(ok, c.ok) << c.raw;
    if (c.ok) EXPECT_EQ(out, c.want) << c.raw;
  }
}

TEST(XmltvAttr, FirstMatchingAttributeDecoded) {
  // Names match whole and case-sensitively, so a prefixed name is found only with its prefix.
  // Blanks around '=' and either quote are allowed. The first attribute of the name decides, even
  // when its value does not decode. Names without '=' and unquoted values are passed over, and
  // text inside another attribute's value is never taken for a name.
  struct Case {
    const char* attrs;
    const char* name;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {" channel=\"bbc.uk\" start=\"1\"", "channel", "bbc.uk"},
      {" channel='single'", "channel", "single"},
      {" channel = \"spaced\"", "channel", "spaced"},
      {"\n\tchannel=\"tabs\"", "channel", "tabs"},
      {" channel=\"a\" channel=\"b\"", "channel", "a"},
      {" Channel=\"x\"", "channel", std::nullopt},
      {" tv:channel=\"x\"", "channel", std::nullopt},
      {" tv:channel=\"x\"", "tv:channel", "x"},
      {" src=\"a?b=1&amp;c=2\"", "src", "a?b=1&c=2"},
      {" src=\"a?b=1&c=2\" src=\"ok\"", "src", std::nullopt},  // the first one counts, even undecodable
      {" src=\"\"", "src", ""},
      {" noval channel=\"x\"", "channel", "x"},
      {" channel=bare channel=\"quoted\"", "channel", "quoted"},
      {" other=\"channel=&quot;no&quot;\"", "channel", std::nullopt},
      {"", "channel", std::nullopt},
      {" channel=\"unterminated", "channel", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(epg::xmltv_attr(c.attrs, c.name), c.want) << c.attrs;
}

TEST(XmltvTime, Conversions) {
  // A 14-digit time, or a 12-digit one read as if it ended in 00 seconds, becomes ISO 8601 after
  // outer blanks are trimmed. A sign and four characters after it, with or without a blank, become
  // ±hh:mm, while other zone text such as +01, UTC, +01:00 or 0100 gives +00:00. A value of 10 or
  // 13 digits comes back unchanged, and blanks alone give an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"20240301123000 +0100", "2024-03-01T12:30:00+01:00"},
      {"20240301123000 -0530", "2024-03-01T12:30:00-05:30"},
      {"20240301123000", "2024-03-01T12:30:00+00:00"},
      {"20240301123000+0100", "2024-03-01T12:30:00+01:00"},  // the zone written without a blank
      {"20240301123000-0530", "2024-03-01T12:30:00-05:30"},
      {"20240301123000+01", "2024-03-01T12:30:00+00:00"},
      {"  20261214200000 +0100  ", "2026-12-14T20:00:00+01:00"},  // blanks around the value
      {"\t20261214200000+0100\n", "2026-12-14T20:00:00+01:00"},
      {" 20240301123000 ", "2024-03-01T12:30:00+00:00"},
      // The DTD lets a time stop after the minutes; it reads as the 14-digit form with ":00".
      {"202201010600 +0000", "2022-01-01T06:00:00+00:00"},
      {"20220101060000 +0000", "2022-01-01T06:00:00+00:00"},
      {"202201010600+0000", "2022-01-01T06:00:00+00:00"},
      {"202201010600 -0530", "2022-01-01T06:00:00-05:30"},
      {" 202201010600\t+0100 ", "2022-01-01T06:00:00+01:00"},
      {"202201010600  +0100", "2022-01-01T06:00:00+01:00"},
      {"202201010600 +01", "2022-01-01T06:00:00+00:00"},
      {" 202403011230 ", "2024-03-01T12:30:00+00:00"},
      {"2024030112", "2024030112"},
      {"2024030112300", "2024030112300"},
      {"   ", ""},
      {"20240301123000 UTC", "2024-03-01T12:30:00+00:00"},
      {"20240301123000 +01:00", "2024-03-01T12:30:00+00:00"},
      {"20240301123000 0100", "2024-03-01T12:30:00+00:00"},
      {"20240301123000  +0100  ", "2024-03-01T12:30:00+01:00"},
      {"20240301123000 ", "2024-03-01T12:30:00+00:00"},
      {"202403011230", "2024-03-01T12:30:00+00:00"},
      {"", ""},
      {"abcdefghijklmn", "abcd-ef-ghTij:kl:mn+00:00"},  // digits are not checked
      // Cuts inside a multi-byte character leave the value as it is.
      {"202\xC3\xA9" "0301123000 +0100", "202\xC3\xA9" "0301123000 +0100"},
      {"2024030112300\xC3\xA9 +0100", "2024030112300\xC3\xA9 +0100"},
      {"20240301123000\xC3\xA9+0100", "20240301123000\xC3\xA9+0100"},
      {"20240301123000 +0\xE2\x82\xAC", "20240301123000 +0\xE2\x82\xAC"},
      {"20240301123000 +0\xC3\xA9", "2024-03-01T12:30:00+00:00"},  // four bytes: not a zone
      // A whole character between cuts is fine.
      {"20240301123000 \xC3\xA9+00", "2024-03-01T12:30:00\xC3\xA9+:00"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(epg::xmltv_time(in), want) << in;
}

// ---- the programme builder ----

std::string P(std::string channel, std::string title, std::string extra = "") {
  // A programme from 12:00 to 13:00 UTC with the channel and title as given and extra placed after
  // the title; nothing is escaped.
  return "<programme channel=\"" + channel + "\" start=\"20240301120000 +0000\" stop=\"20240301130000 +0000\">" +
         "<title>" + title + "</title>" + extra + "</programme>";
}

// The record the reader should build from P with the same channel and title: times converted to
// ISO form, and description, icon and category left absent.
EpgProgramme R(std::string channel, std::string title) {
  EpgProgramme p;
  p.channel_id = std::move(channel);
  p.title = std::move(title);
  p.start = "2024-03-01T12:00:00+00:00";
  p.stop = "2024-03-01T13:00:00+00:00";
  return p;
}

// Feeds doc to a fresh reader chunk bytes at a time and then calls finish; programmes come back in
// the order the sink got them, and the warning is copied out only when w is given.
std::vector<EpgProgramme> read_chunked(std::string_view doc, std::size_t chunk, std::optional<epg::ParseWarning>* w = nullptr) {
  std::vector<EpgProgramme> out;
  epg::XmltvReader reader([&](EpgProgramme&& p) { out.push_back(std::move(p)); });
  for (std::size_t i = 0; i < doc.size(); i += chunk) reader.feed(doc.substr(i, chunk));
  reader.finish();
  if (w) *w = reader.warning();
  return out;
}

struct ReaderCase {
  std::string name;
  std::string doc;
  std::vector<EpgProgramme> want;
};

// The record p as changed by f.
template <class F>
EpgProgramme with(EpgProgramme p, F f) {
  f(p);
  return p;
}

// Each case is read in 1-byte and 5-byte pieces and whole, and all three must give the same
// records.
TEST(XmltvReader, ProgrammeRules) {
  using namespace std::string_literals;
  // A programme is kept only with a non-empty channel and title. The first title text that decodes
  // to something wins, and the first desc and category do too, while the programme's own icon goes
  // by the last direct-child icon, and an icon without src clears it. A desc that fails to decode
  // stays present but empty. NUL bytes are dropped everywhere, and a cut ends reading while
  // keeping every programme already finished.
  const std::vector<ReaderCase> cases = {
      {"plain", "<tv>" + P("a", "News") + "</tv>", {R("a", "News")}},
      {"channels are skipped",
       "<tv><channel id=\"a\"><display-name>A</display-name><icon src=\"logo\"/></channel>" + P("a", "N") + "</tv>",
       {R("a", "N")}},
      {"no channel attribute", "<tv><programme start=\"1\"><title>T</title></programme></tv>", {}},
      {"empty channel", "<tv>" + P("", "T") + "</tv>", {}},
      {"no title", "<tv><programme channel=\"a\"></programme></tv>", {}},
      {"empty title", "<tv>" + P("a", "") + "</tv>", {}},
      {"cdata title", "<tv>" + P("a", "<![CDATA[News]]>") + "</tv>", {R("a", "News")}},
      {"empty-element title", "<tv><programme channel=\"a\"><title/></programme></tv>", {}},
      {"no start or stop", "<tv><programme channel=\"a\"><title>T</title></programme></tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.start = p.stop = ""; })}},
      {"short times kept", "<tv><programme channel=\"a\" start=\"2024\" stop=\"x\"><title>T</title></programme></tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.start = "2024"; p.stop = "x"; })}},
      {"first title, desc, category win",
       "<tv>" +
           P("a", "One",
             "<title lang=\"de\">Zwei</title><desc>D1</desc><desc>D2</desc><category>C1</category><category>C2</category>") +
           "</tv>",
       {with(R("a", "One"), [](EpgProgramme& p) { p.description = "D1"; p.category = "C1"; })}},
      {"entities", "<tv>" + P("a&amp;b", "Tom &amp; Jerry &#x263A;") + "</tv>", {R("a&b", "Tom & Jerry \xE2\x98\xBA")}},
      {"unknown entity empties the title", "<tv>" + P("a", "Caf&eacute;") + "</tv>", {}},
      {"a later text in the same title fills it", "<tv>" + P("a", "&nbsp;<!-- c -->Later") + "</tv>", {R("a", "Later")}},
      {"text after a comment does not extend", "<tv>" + P("a", "One<!-- c -->Two") + "</tv>", {R("a", "One")}},
      {"undecodable description is present but empty", "<tv>" + P("a", "T", "<desc>&bogus;</desc><desc>D</desc>") + "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.description = ""; })}},
      {"invalid character reference", "<tv>" + P("a", "&#xD800;") + "</tv>", {}},
      {"icon as empty element", "<tv>" + P("a", "T", "<icon src=\"i.png\"/>") + "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.icon = "i.png"; })}},
      {"icon with end tag, last wins", "<tv>" + P("a", "T", "<icon src=\"1\"/><icon src=\"2\"></icon>") + "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.icon = "2"; })}},
      {"icon without src clears", "<tv>" + P("a", "T", "<icon src=\"1\"/><icon/>") + "</tv>", {R("a", "T")}},
      // Only the programme's own (direct child) icon is its icon: ratings and star ratings carry
      // icons of their own, and so may any element a guide adds.
      {"a rating's icon after the programme's",
       "<tv>" + P("a", "T", "<icon src=\"own.png\"/><rating system=\"MPAA\"><value>PG</value><icon src=\"pg.png\"/></rating>") +
           "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.icon = "own.png"; })}},
      {"a star rating's icon before the programme's",
       "<tv>" + P("a", "T", "<star-rating><value>3/5</value><icon src=\"stars.png\"></icon></star-rating><icon src=\"own.png\"/>") +
           "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.icon = "own.png"; })}},
      {"an empty icon in a star rating keeps the programme's",
       "<tv>" + P("a", "T", "<icon src=\"own.png\"/><star-rating><value>3/5</value><icon/></star-rating>") + "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.icon = "own.png"; })}},
      {"no own icon, a rating's icon: no icon",
       "<tv>" + P("a", "T", "<rating><value>12</value><icon src=\"12.png\"/></rating><star-rating><icon src=\"s\"/></star-rating>") +
           "</tv>",
       {R("a", "T")}},
      {"an icon deeper inside the programme's icon is not its icon",
       "<tv>" + P("a", "T", "<icon src=\"own.png\"><x><icon src=\"deep\"/></x></icon>") + "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.icon = "own.png"; })}},
      {"a channel's icons, direct and nested, are no programme's",
       "<tv><channel id=\"a\"><icon src=\"logo\"/><display-name>A<icon src=\"n\"/></display-name></channel>" +
           P("a", "T") + "<channel id=\"b\"><x><icon src=\"n\"></icon></x></channel>" + P("b", "U") + "</tv>",
       {R("a", "T"), R("b", "U")}},
      {"an unfinished programme's nesting does not reach the next",
       "<tv><x><programme channel=\"a\"><title>A</title></x>" + P("b", "B", "<icon src=\"b.png\"/>") + "</tv>",
       {}},
      {"sub-elements' text dropped", "<tv>" + P("a", "T", "<sub-title>S</sub-title><credits><actor>X</actor></credits>") + "</tv>",
       {R("a", "T")}},
      {"text before the title is not the title",
       "<tv><programme channel=\"a\">loose<title>T</title></programme></tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.start = p.stop = ""; })}},
      {"empty-element programme ignored", "<tv><programme channel=\"a\"/>" + P("b", "T") + "</tv>", {R("b", "T")}},
      {"a programme's start clears the flags",
       "<tv><title><programme channel=\"a\">T</programme></title></tv>", {}},
      {"a new programme discards an unfinished one",
       "<tv><x><programme channel=\"a\"><title>A</title></x>" + P("b", "B") + "</tv>", {}},
      {"cut in the middle of a programme", "<tv>" + P("a", "A") + "<programme channel=\"b\"><title>B</title>", {R("a", "A")}},
      {"cut inside a tag", "<tv>" + P("a", "A") + "<programme chan", {R("a", "A")}},
      // XML allows no NUL anywhere: one in a guide is dropped from every text handed on.
      {"NUL in the texts and the channel id",
       "<tv>" + P("a\0b"s, "T\0V"s,
                  "<desc>D\0\0</desc><category>\0C</category><icon src=\"i\0.png\"/>"s) +
           "</tv>",
       {with(R("ab", "TV"), [](EpgProgramme& p) { p.description = "D"; p.category = "C"; p.icon = "i.png"; })}},
      {"NUL with entities", "<tv>" + P("a", "x\0&amp;"s) + "</tv>", {R("a", "x&")}},
      {"a title of NULs only is empty", "<tv>" + P("a", "\0\0"s) + "</tv>", {}},
      {"a channel id of NULs only is empty", "<tv>" + P("\0"s, "T") + "</tv>", {}},
      {"mismatched end tag stops", "<tv>" + P("a", "A") + "<programme channel=\"b\"><title>B</titel></programme>" + P("c", "C"),
       {R("a", "A")}},
  };
  // A mismatched end tag, as in the two cases where </x> closes over an open programme, is a
  // tokenizer fault, so reading ends there and nothing after the fault is kept.
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t(1), std::size_t(5), c.doc.size() + 1}) {
      EXPECT_EQ(read_chunked(c.doc, chunk), c.want) << c.name << " (chunk " << chunk << ")";
    }
  }
}

// Quirks of real guides: text given as CDATA, time attributes padded with blanks or with the zone
// written straight after the seconds, comments inside the document type. Each document is read
// whole and in pieces of several sizes, and none of them is a fault.
TEST(XmltvReader, GuideQuirks) {
  using namespace std::string_literals;
  // Every programme built by prog has these times, so the cases differ only in what is inside the
  // element.
  const std::string times = " start=\"20240301120000 +0000\" stop=\"20240301130000 +0000\"";
  auto prog = [&](std::string inner) { return "<programme channel=\"a\"" + times + ">" + inner + "</programme>"; };
  // timed_doc writes start and stop as given, and timed gives the record expected once both are
  // converted.
  auto timed_doc = [](std::string start, std::string stop) {
    return "<tv><programme channel=\"a\" start=\"" + start + "\" stop=\"" + stop +
           "\"><title>T</title></programme></tv>";
  };
  auto timed = [](std::string start, std::string stop) {
    return with(R("a", "T"), [&](EpgProgramme& p) {
      p.start = start;
      p.stop = stop;
    });
  };
  // A CDATA section joins the text and sections next to it into one value that is trimmed as a
  // whole, though a blank made by a character reference stays. Entities decode outside sections
  // but stay as written inside them. A comment or a tag ends the value, and a section of blanks
  // alone counts as no text. CDATA counts only in a programme's title, desc and category.
  const std::vector<ReaderCase> cases = {
      {"cdata title", "<tv>" + prog("<title><![CDATA[Rock & Roll]]></title>") + "</tv>", {R("a", "Rock & Roll")}},
      {"cdata description and category",
       "<tv>" + prog("<title>T</title><desc><![CDATA[<b>Live</b> & more]]></desc><category><![CDATA[Music]]></category>") +
           "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.description = "<b>Live</b> & more"; p.category = "Music"; })}},
      {"cdata joined with the text around it",
       "<tv>" + prog("<title>Rock <![CDATA[&]]> Roll &amp; more</title>") + "</tv>", {R("a", "Rock & Roll & more")}},
      {"two sections and the blank between them",
       "<tv>" + prog("<title><![CDATA[Rock]]> <![CDATA[Roll]]></title>") + "</tv>", {R("a", "Rock Roll")}},
      {"the joined text is trimmed as a whole",
       "<tv>" + prog("<title>\n  <![CDATA[  News  ]]>\n  </title>") + "</tv>", {R("a", "News")}},
      {"a character reference's blank is kept",
       "<tv>" + prog("<title>&#32;<![CDATA[x]]></title>") + "</tv>", {R("a", " x")}},
      {"entities inside cdata stay as written",
       "<tv>" + prog("<title><![CDATA[a &amp; b &eacute;]]></title>") + "</tv>", {R("a", "a &amp; b &eacute;")}},
      {"a blank section is no text: a later title fills it",
       "<tv>" + prog("<title><![CDATA[ ]]></title><title>Later</title>") + "</tv>", {R("a", "Later")}},
      {"an undecodable piece empties the joined text",
       "<tv>" + prog("<title>Caf&eacute; <![CDATA[Paris]]></title>") + "</tv>", {}},
      {"an undecodable cdata description is present but empty",
       "<tv>" + prog("<title>T</title><desc><![CDATA[D]]>&bogus;</desc><desc>Other</desc>") + "</tv>",
       {with(R("a", "T"), [](EpgProgramme& p) { p.description = ""; })}},
      {"a comment ends the text", "<tv>" + prog("<title><![CDATA[One]]><!-- c --><![CDATA[Two]]></title>") + "</tv>",
       {R("a", "One")}},
      {"a tag ends the text", "<tv>" + prog("<title><![CDATA[One]]><b/>Two</title>") + "</tv>", {R("a", "One")}},
      {"cdata elsewhere is not taken",
       "<tv><![CDATA[x]]><channel id=\"a\"><display-name><![CDATA[A]]></display-name></channel>" +
           prog("<sub-title><![CDATA[S]]></sub-title><title>T</title>") + "</tv>",
       {R("a", "T")}},
      {"NUL inside cdata", "<tv>" + prog("<title><![CDATA[T\0V]]></title>"s) + "</tv>", {R("a", "TV")}},
      {"blanks around the times", timed_doc("  20261214200000 +0100  ", " 20261214210000 +0100"),
       {timed("2026-12-14T20:00:00+01:00", "2026-12-14T21:00:00+01:00")}},
      {"zones without a blank", timed_doc("20261214200000+0100", "20261214210000-0230"),
       {timed("2026-12-14T20:00:00+01:00", "2026-12-14T21:00:00-02:30")}},
      {"times without seconds", timed_doc("202201010600 +0000", "202201010700+0100"),
       {timed("2022-01-01T06:00:00+00:00", "2022-01-01T07:00:00+01:00")}},
      {"a '>' in a comment of the document type",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE tv [ <!-- a > b --> <!ENTITY x \"y\"> ]>\n<tv>" + prog("<title>T</title>") +
           "</tv>",
       {R("a", "T")}},
      {"an apostrophe in a comment of the document type",
       "<!DOCTYPE tv [\n<!-- the guide's own entities -->\n<!ENTITY src 'x>y'>\n]><tv>" + prog("<title>T</title>") +
           "</tv>",
       {R("a", "T")}},
  };
  for (const auto& c : cases) {
    // Pieces of 1, 2, 3, 5 and 7 bytes split the CDATA markers, the entities and the quotes of the
    // document type in every place.
    for (std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(3), std::size_t(5), std::size_t(7), c.doc.size() + 1}) {
      std::optional<epg::ParseWarning> w;
      EXPECT_EQ(read_chunked(c.doc, chunk, &w), c.want) << c.name << " (chunk " << chunk << ")";
      // The streamed message is evaluated only when the expectation fails, which is when w holds a
      // warning.
      EXPECT_FALSE(w) << c.name << " (chunk " << chunk << "): " << w->message;
    }
  }
}

TEST(XmltvReader, WarningOnlyForReaderFaults) {
  struct Case {
    std::string doc;
    std::optional<std::uint64_t> position;
  };
  const std::string a = "<tv>" + P("a", "A");
  // The position is where the fault's markup starts. The unfinished tag starts at a.size();
  // </titel> starts 31 bytes later, after <programme channel="b"> (23), <title> (7) and B (1); the
  // second </tv> starts 5 bytes after the first. Input that ends between tags leaves no warning.
  const Case cases[] = {
      {a + "</tv>", std::nullopt},
      {a + "<programme channel=\"b\"><title>B</title>", std::nullopt},  // cut between tags: no fault
      {a + "<programme chan", a.size()},
      {a + "<programme channel=\"b\"><title>B</titel>", a.size() + 31},
      {a + "</tv></tv>", a.size() + 5},
  };
  for (const auto& c : cases) {
    std::optional<epg::ParseWarning> w;
    // Read in 3-byte pieces, so each fault falls across feeds.
    read_chunked(c.doc, 3, &w);
    ASSERT_EQ(w.has_value(), c.position.has_value()) << c.doc;
    if (w) EXPECT_EQ(w->position, *c.position) << c.doc;
  }
}

TEST(XmltvReader, ParseWritesTheWarningLineOnce) {
  const std::string doc = "<tv>" + P("a", "A") + "<programme channel=\"b\"><title>B</tv>";
  testing::internal::CaptureStderr();
  auto got = epg::parse_xmltv(doc);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(got, std::vector<EpgProgramme>{R("a", "A")});
  // The position is 4 bytes for <tv>, the first programme, and then 31 bytes into the second,
  // where </tv> stands in place of </title>.
  const std::string pos = std::to_string(4 + P("a", "A").size() + 31);
  EXPECT_EQ(err, "XMLTV parse warning at position " + pos + ": expected </title>, found </tv>\n");

  testing::internal::CaptureStderr();
  epg::parse_xmltv("<tv>" + P("a", "A") + "</tv>");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XmltvReader, StopsAtTheProgrammeLimitWithAWarning) {
  std::string doc = "<tv>";
  for (int i = 0; i < 5; ++i) doc += P("c" + std::to_string(i), "T");
  doc += "</tv>";
  std::vector<EpgProgramme> out;
  // The second constructor argument caps the programmes handed on: of five, three arrive, and the
  // warning names the limit.
  epg::XmltvReader reader([&](EpgProgramme&& p) { out.push_back(std::move(p)); }, 3);
  reader.feed(doc);
  reader.finish();
  EXPECT_EQ(out.size(), 3u);
  ASSERT_TRUE(reader.warning());
  EXPECT_NE(reader.warning()->message.find("programmes"), std::string::npos);
}

TEST(EpgProgramme, JsonLeavesAbsentFieldsOut) {
  EpgProgramme p = R("a", "T");
  // Fields are written in a fixed order; description, icon and category are left out while absent.
  EXPECT_EQ(json::to_json(p),
            R"({"channel_id":"a","title":"T","start":"2024-03-01T12:00:00+00:00","stop":"2024-03-01T13:00:00+00:00"})");
  p.description = "";
  p.icon = "i";
  p.category = "c";
  // Once set, even an empty description is written as an empty string.
  EXPECT_EQ(json::to_json(p),
            R"({"channel_id":"a","title":"T","start":"2024-03-01T12:00:00+00:00","stop":"2024-03-01T13:00:00+00:00","description":"","icon":"i","category":"c"})");
}

}  // namespace
