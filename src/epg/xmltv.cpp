#include "epg/xmltv.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "core/text_bounds.h"
#include "core/utf8.h"

namespace epg {

const json::Record<EpgProgramme>& json_record(const EpgProgramme*) {
  static const json::Record<EpgProgramme> r("EpgProgramme", {
      json::field<&EpgProgramme::channel_id>("channel_id"),
      json::field<&EpgProgramme::title>("title"),
      json::field<&EpgProgramme::start>("start"),
      json::field<&EpgProgramme::stop>("stop"),
      json::field<&EpgProgramme::description>("description", json::Optional),
      json::field<&EpgProgramme::icon>("icon", json::Optional),
      json::field<&EpgProgramme::category>("category", json::Optional),
  });
  return r;
}

namespace {

inline bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

inline bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Element names come from the document and end up on standard error: keep them short and free of
// control characters.
std::string printable_name(std::string_view name) {
  std::string out;
  const std::size_t limit = 64;
  for (std::size_t i = 0; i < name.size() && i < limit; ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    out.push_back(c < 0x20 || c == 0x7f ? '?' : static_cast<char>(c));
  }
  if (name.size() > limit) out += "...";
  return out;
}

bool starts_with_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
    if (a != b) return false;
  }
  return true;
}

// A character reference's number ("65" or "x41"); nothing unless it names a Unicode scalar value
// other than zero.
std::optional<std::uint32_t> char_ref(std::string_view num) {
  unsigned base = 10;
  if (!num.empty() && num[0] == 'x') {
    base = 16;
    num.remove_prefix(1);
  }
  if (num.empty()) return std::nullopt;
  std::uint32_t cp = 0;
  for (char c : num) {
    unsigned d;
    if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
    else return std::nullopt;
    cp = cp * base + d;
    if (cp > 0x10FFFF) return std::nullopt;
  }
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

// XML allows no NUL character anywhere; a guide that holds one anyway loses it from the texts
// it hands on.
std::string without_nul(std::string s) {
  if (s.find('\0') != std::string::npos) std::erase(s, '\0');
  return s;
}

std::string_view trim_ascii_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// ---- tokenizer ----

void XmlTokenizer::feed(std::string_view bytes) {
  if (failed_ || finished_) return;
  if (pos_ > 0) {
    // Only the unfinished token is kept; everything before it was handed out.
    buf_.erase(0, pos_);
    base_ += pos_;
    scan_ = scan_ > pos_ ? scan_ - pos_ : 0;
    pos_ = 0;
  }
  buf_.append(bytes.data(), bytes.size());
}

void XmlTokenizer::finish() { finished_ = true; }

XmlTokenizer::Step XmlTokenizer::fail(std::uint64_t position, std::string message) {
  failed_ = true;
  fault_ = XmlFault{position, std::move(message)};
  buf_.clear();
  buf_.shrink_to_fit();
  pos_ = scan_ = 0;
  return Step::Fault;
}

XmlTokenizer::Step XmlTokenizer::need_more(std::size_t scanned_to) {
  if (buf_.size() - pos_ > kMaxToken)
    return fail(base_ + pos_, "markup or text longer than " + std::to_string(kMaxToken >> 20) + " MiB");
  scan_ = scanned_to;
  return Step::NeedMore;
}

XmlTokenizer::Step XmlTokenizer::next(XmlToken& out) {
  const Step step = take_next(out);
  if (step == Step::Token) last_ = out.kind;
  return step;
}

XmlTokenizer::Step XmlTokenizer::take_next(XmlToken& out) {
  if (failed_) return Step::Fault;
  const char* d = buf_.data();
  while (true) {
    const std::size_t size = buf_.size();
    if (pos_ >= size) {
      if (!finished_) {
        scan_ = pos_;
        return Step::NeedMore;
      }
      eof_ = true;
      out = XmlToken{};
      out.kind = XmlEvent::Eof;
      out.offset = base_ + pos_;
      return Step::Token;
    }
    if (d[pos_] == '<') return take_markup(out);

    std::size_t from = std::max(scan_, pos_);
    const void* lt = std::memchr(d + from, '<', size - from);
    std::size_t end;
    if (lt) {
      end = static_cast<std::size_t>(static_cast<const char*>(lt) - d);
    } else {
      if (!finished_) return need_more(size);
      end = size;
    }
    std::size_t a = pos_, b = end;
    while (a < b && is_xml_space(d[a])) ++a;
    while (b > a && is_xml_space(d[b - 1])) --b;
    const std::size_t raw_at = pos_;
    pos_ = scan_ = end;
    // White space alone is reported only after a CDATA section, where it may separate that
    // section from text or from another section of the same element's text.
    if (a == b && last_ != XmlEvent::CData) continue;
    out = XmlToken{};
    out.kind = XmlEvent::Text;
    out.text = std::string_view(d + a, b - a);
    out.raw = std::string_view(d + raw_at, end - raw_at);
    out.offset = base_ + a;
    return Step::Token;
  }
}

XmlTokenizer::Step XmlTokenizer::take_markup(XmlToken& out) {
  const char* d = buf_.data();
  const std::size_t size = buf_.size();
  const std::uint64_t at = base_ + pos_;
  auto cut_off = [&](const char* what) {
    return fail(at, std::string("unexpected end of document inside ") + what);
  };
  if (size - pos_ < 2) return finished_ ? cut_off("markup") : need_more(pos_);

  // Finds the terminator `close` (its last byte '>') at or after `min_start`; returns its index
  // of '>' or npos.
  auto find_close = [&](std::size_t min_start, std::string_view close) -> std::size_t {
    std::size_t i = std::max(scan_, min_start + close.size() - 1);
    while (i < size) {
      const void* gt = std::memchr(d + i, '>', size - i);
      if (!gt) return std::string::npos;
      std::size_t g = static_cast<std::size_t>(static_cast<const char*>(gt) - d);
      std::size_t s = g + 1 - close.size();
      if (g + 1 >= min_start + close.size() && std::memcmp(d + s, close.data(), close.size()) == 0) return g;
      i = g + 1;
    }
    return std::string::npos;
  };

  const char c1 = d[pos_ + 1];
  if (c1 == '/') {
    std::size_t from = std::max(scan_, pos_ + 2);
    const void* gt = std::memchr(d + from, '>', size - from);
    if (!gt) return finished_ ? cut_off("an end tag") : need_more(size);
    return take_end_tag(out, static_cast<std::size_t>(static_cast<const char*>(gt) - d));
  }
  if (c1 == '?') {
    std::size_t g = find_close(pos_ + 2, "?>");
    if (g == std::string::npos) return finished_ ? cut_off("an instruction") : need_more(size);
    out = XmlToken{};
    out.kind = XmlEvent::Instruction;
    out.text = std::string_view(d + pos_ + 2, g - 1 - (pos_ + 2));
    out.offset = at;
    pos_ = scan_ = g + 1;
    return Step::Token;
  }
  if (c1 == '!') {
    std::string_view rest(d + pos_, size - pos_);
    // Enough bytes to tell the three forms apart?
    auto could_be = [&](std::string_view prefix, bool nocase) {
      std::size_t n = std::min(rest.size(), prefix.size());
      if (nocase) return starts_with_nocase(rest.substr(0, n), prefix.substr(0, n));
      return rest.substr(0, n) == prefix.substr(0, n);
    };
    if (rest.size() >= 4 && rest.substr(0, 4) == "<!--") {
      std::size_t g = find_close(pos_ + 4, "-->");
      if (g == std::string::npos) return finished_ ? cut_off("a comment") : need_more(size);
      out = XmlToken{};
      out.kind = XmlEvent::Comment;
      out.text = std::string_view(d + pos_ + 4, g - 2 - (pos_ + 4));
      out.offset = at;
      pos_ = scan_ = g + 1;
      return Step::Token;
    }
    if (rest.size() >= 9 && rest.substr(0, 9) == "<![CDATA[") {
      std::size_t g = find_close(pos_ + 9, "]]>");
      if (g == std::string::npos) return finished_ ? cut_off("a CDATA section") : need_more(size);
      out = XmlToken{};
      out.kind = XmlEvent::CData;
      out.text = std::string_view(d + pos_ + 9, g - 2 - (pos_ + 9));
      out.offset = at;
      pos_ = scan_ = g + 1;
      return Step::Token;
    }
    if (rest.size() >= 9 && starts_with_nocase(rest, "<!DOCTYPE")) {
      // Passed over whole: quoted texts, comments and nested declarations of an internal subset
      // may hold '>'. A search cut short by the end of the bytes so far resumes where it stopped,
      // with the quote, comment and nesting it had reached: a long declaration arriving in small
      // pieces is then read once, not again from its start at every piece, and each byte is
      // looked at once however the declaration is split.
      const bool resumed = scan_ > pos_ + 9;
      int depth = resumed ? doctype_depth_ : 0;
      char q = resumed ? quote_ : 0;
      DocTypeScan mode = resumed ? doctype_scan_ : DocTypeScan::Plain;
      const std::size_t from = resumed ? scan_ : pos_ + 9;
      for (std::size_t i = from; i < size; ++i) {
        ++scanned_;
        const char c = d[i];
        if (q) {
          if (c == q) q = 0;
          continue;
        }
        // A comment's '<' counted as nesting; its "-->" closes that level like any other '>'.
        switch (mode) {
          case DocTypeScan::Comment:
            if (c == '-') mode = DocTypeScan::CommentDash;
            continue;
          case DocTypeScan::CommentDash:
            mode = c == '-' ? DocTypeScan::CommentDashes : DocTypeScan::Comment;
            continue;
          case DocTypeScan::CommentDashes:
            if (c == '>') {
              mode = DocTypeScan::Plain;
              --depth;
            } else if (c != '-') {
              mode = DocTypeScan::Comment;
            }
            continue;
          case DocTypeScan::Open:
          case DocTypeScan::OpenBang:
          case DocTypeScan::OpenBangDash: {
            // Each of them goes on only with the next byte of "<!--"; any other is plain text.
            const auto k = static_cast<std::uint8_t>(mode) - static_cast<std::uint8_t>(DocTypeScan::Open);
            if (c == "!--"[k]) {
              mode = static_cast<DocTypeScan>(static_cast<std::uint8_t>(mode) + 1);
              continue;
            }
            mode = DocTypeScan::Plain;
            break;
          }
          case DocTypeScan::Plain:
            break;
        }
        if (c == '"' || c == '\'') {
          q = c;
        } else if (c == '<') {
          ++depth;
          mode = DocTypeScan::Open;
        } else if (c == '>') {
          if (depth == 0) {
            out = XmlToken{};
            out.kind = XmlEvent::DocType;
            out.text = std::string_view(d + pos_ + 9, i - (pos_ + 9));
            out.offset = at;
            pos_ = scan_ = i + 1;
            quote_ = 0;
            doctype_depth_ = 0;
            doctype_scan_ = DocTypeScan::Plain;
            return Step::Token;
          }
          --depth;
        }
      }
      if (finished_) return cut_off("the document type");
      quote_ = q;
      doctype_depth_ = depth;
      doctype_scan_ = mode;
      return need_more(size);
    }
    if (could_be("<!--", false) || could_be("<![CDATA[", false) || could_be("<!DOCTYPE", true))
      return finished_ ? cut_off("markup") : need_more(pos_);
    return fail(at, "unknown markup after '<!'");
  }

  // A start or empty-element tag: ends at the first '>' outside quoted attribute values.
  std::size_t i = std::max(scan_, pos_ + 1);
  char q = scan_ > pos_ ? quote_ : 0;
  while (i < size) {
    if (q) {
      const void* p = std::memchr(d + i, q, size - i);
      if (!p) {
        i = size;
        break;
      }
      i = static_cast<std::size_t>(static_cast<const char*>(p) - d) + 1;
      q = 0;
      continue;
    }
    char c = d[i];
    if (c == '>') {
      quote_ = 0;
      return take_tag(out, i);
    }
    if (c == '"' || c == '\'') q = c;
    ++i;
  }
  if (finished_) return cut_off("a tag");
  quote_ = q;
  return need_more(size);
}

XmlTokenizer::Step XmlTokenizer::take_tag(XmlToken& out, std::size_t end) {
  const char* d = buf_.data();
  const std::uint64_t at = base_ + pos_;
  std::size_t content_end = end;
  bool empty = end > pos_ + 1 && d[end - 1] == '/';
  if (empty) --content_end;
  std::size_t name_end = pos_ + 1;
  while (name_end < content_end && !is_xml_space(d[name_end])) ++name_end;
  if (name_end == pos_ + 1) return fail(at, "tag without an element name");
  std::string_view name(d + pos_ + 1, name_end - (pos_ + 1));
  if (!empty) {
    if (open_lengths_.size() >= kMaxDepth) return fail(at, "elements nested too deeply");
    open_names_.append(name.data(), name.size());
    open_lengths_.push_back(static_cast<std::uint32_t>(name.size()));
  }
  out = XmlToken{};
  out.kind = empty ? XmlEvent::Empty : XmlEvent::Start;
  out.name = name;
  out.attrs = std::string_view(d + name_end, content_end - name_end);
  out.offset = at;
  pos_ = scan_ = end + 1;
  return Step::Token;
}

XmlTokenizer::Step XmlTokenizer::take_end_tag(XmlToken& out, std::size_t end) {
  const char* d = buf_.data();
  const std::uint64_t at = base_ + pos_;
  std::size_t b = end;
  while (b > pos_ + 2 && is_xml_space(d[b - 1])) --b;
  std::string_view name(d + pos_ + 2, b - (pos_ + 2));
  if (open_lengths_.empty()) return fail(at, "end tag </" + printable_name(name) + "> without an open element");
  std::size_t len = open_lengths_.back();
  std::string_view open(open_names_.data() + open_names_.size() - len, len);
  if (open != name)
    return fail(at, "expected </" + printable_name(open) + ">, found </" + printable_name(name) + ">");
  open_names_.resize(open_names_.size() - len);
  open_lengths_.pop_back();
  out = XmlToken{};
  out.kind = XmlEvent::End;
  out.name = name;
  out.offset = at;
  pos_ = scan_ = end + 1;
  return Step::Token;
}

// ---- decoding ----

bool decode_entities(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  std::size_t i = 0;
  while (true) {
    std::size_t amp = raw.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(raw.data() + i, raw.size() - i);
      return true;
    }
    out.append(raw.data() + i, amp - i);
    std::size_t semi = raw.find(';', amp + 1);
    if (semi == std::string_view::npos) return false;
    std::string_view ent = raw.substr(amp + 1, semi - amp - 1);
    if (ent == "lt") out.push_back('<');
    else if (ent == "gt") out.push_back('>');
    else if (ent == "amp") out.push_back('&');
    else if (ent == "apos") out.push_back('\'');
    else if (ent == "quot") out.push_back('"');
    else if (!ent.empty() && ent[0] == '#') {
      auto cp = char_ref(ent.substr(1));
      if (!cp) return false;
      core::append_utf8(out, *cp);
    } else {
      return false;
    }
    i = semi + 1;
  }
}

std::optional<std::string> xmltv_attr(std::string_view attrs, std::string_view name) {
  const std::size_t n = attrs.size();
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < n && is_xml_space(attrs[i])) ++i;
  };
  while (true) {
    skip_space();
    if (i >= n) return std::nullopt;
    std::size_t name_start = i;
    while (i < n && !is_xml_space(attrs[i]) && attrs[i] != '=') ++i;
    std::string_view key = attrs.substr(name_start, i - name_start);
    skip_space();
    if (i >= n || attrs[i] != '=') continue;  // a name without a value: malformed, skipped
    ++i;
    skip_space();
    if (i >= n) return std::nullopt;
    char q = attrs[i];
    if (q != '"' && q != '\'') {
      // An unquoted value: malformed, skipped up to the next white space.
      while (i < n && !is_xml_space(attrs[i])) ++i;
      continue;
    }
    std::size_t close = attrs.find(q, i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view value = attrs.substr(i + 1, close - i - 1);
    i = close + 1;
    if (key.empty() || key != name) continue;
    std::string out;
    if (!decode_entities(value, out)) return std::nullopt;
    return without_nul(std::move(out));
  }
}

std::string xmltv_time(std::string_view v) {
  // Guides pad the attribute with blanks; the fixed cuts below only fit the bare value.
  v = trim_ascii_space(v);
  // The DTD lets a time stop after the minutes ("YYYYMMDDhhmm +hhmm"): the zone, a blank or the
  // value's end then follows at once, where the seconds would stand.
  const bool no_seconds =
      v.size() == 12 || (v.size() > 12 && (is_xml_space(v[12]) || v[12] == '+' || v[12] == '-'));
  const std::size_t clock = no_seconds ? 12 : 14;
  if (v.size() < clock) return std::string(v);
  // Cuts fall at fixed byte positions; one inside a character would make invalid UTF-8.
  const std::size_t cuts[] = {4, 6, 8, 10, 12, clock, clock + 1};
  for (std::size_t p : cuts) {
    if (p < v.size() && is_continuation(v[p])) return std::string(v);
  }
  // The zone usually follows a blank, but guides also write it straight after the clock.
  const bool zone_attached = v.size() > clock && (v[clock] == '+' || v[clock] == '-');
  const std::string_view zone =
      v.size() == clock ? std::string_view("+0000") : trim_ascii_space(v.substr(zone_attached ? clock : clock + 1));
  std::string out;
  out.reserve(25);
  out.append(v.substr(0, 4)).push_back('-');
  out.append(v.substr(4, 2)).push_back('-');
  out.append(v.substr(6, 2)).push_back('T');
  out.append(v.substr(8, 2)).push_back(':');
  out.append(v.substr(10, 2)).push_back(':');
  out.append(no_seconds ? std::string_view("00") : v.substr(12, 2));
  if (zone.size() == 5) {
    if (is_continuation(zone[3])) return std::string(v);
    out.append(zone.substr(0, 3)).push_back(':');
    out.append(zone.substr(3, 2));
  } else {
    out.append("+00:00");
  }
  return out;
}

// ---- programme builder ----

namespace {

// An icon address over the bound is no image: left absent rather than cut.
std::optional<std::string> programme_icon(std::string_view attrs) {
  std::optional<std::string> src = xmltv_attr(attrs, "src");
  core::bound_image_address(src);
  return src;
}

}  // namespace

XmltvReader::XmltvReader(Sink sink, std::size_t max_programmes)
    : sink_(std::move(sink)), max_programmes_(max_programmes) {}

void XmltvReader::feed(std::string_view bytes) {
  if (stopped_) return;
  tok_.feed(bytes);
  drain();
}

void XmltvReader::finish() {
  if (!stopped_) {
    tok_.finish();
    drain();
  }
  current_.reset();
}

void XmltvReader::drain() {
  XmlToken t;
  while (!stopped_) {
    switch (tok_.next(t)) {
      case XmlTokenizer::Step::NeedMore:
        return;
      case XmlTokenizer::Step::Fault:
        stopped_ = true;
        warning_ = ParseWarning{tok_.fault().position, tok_.fault().message};
        current_.reset();
        return;
      case XmlTokenizer::Step::Token:
        if (t.kind == XmlEvent::Eof) return;
        on_token(t);
        break;
    }
  }
}

void XmltvReader::on_token(const XmlToken& t) {
  if (t.kind == XmlEvent::Text) {
    add_text(t.raw, true);
    return;
  }
  if (t.kind == XmlEvent::CData) {
    add_text(t.text, false);
    return;
  }
  end_text();
  switch (t.kind) {
    case XmlEvent::Start:
      if (t.name == "programme") {
        EpgProgramme p;
        p.channel_id = xmltv_attr(t.attrs, "channel").value_or(std::string());
        p.start = xmltv_time(xmltv_attr(t.attrs, "start").value_or(std::string()));
        p.stop = xmltv_time(xmltv_attr(t.attrs, "stop").value_or(std::string()));
        current_ = std::move(p);
        programme_depth_ = tok_.depth();
        in_title_ = in_desc_ = in_category_ = false;
      } else if (t.name == "title") {
        in_title_ = true;
      } else if (t.name == "desc") {
        in_desc_ = true;
      } else if (t.name == "category") {
        in_category_ = true;
      } else if (t.name == "icon" && current_ && tok_.depth() == programme_depth_ + 1) {
        current_->icon = programme_icon(t.attrs);
      }
      break;
    case XmlEvent::Empty:
      // Only the programme's own icon: ratings and star ratings carry icons of their own.
      if (t.name == "icon" && current_ && tok_.depth() == programme_depth_)
        current_->icon = programme_icon(t.attrs);
      break;
    case XmlEvent::End:
      if (t.name == "title") {
        in_title_ = false;
      } else if (t.name == "desc") {
        in_desc_ = false;
      } else if (t.name == "category") {
        in_category_ = false;
      } else if (t.name == "programme") {
        in_title_ = in_desc_ = in_category_ = false;
        if (!current_) break;
        EpgProgramme p = std::move(*current_);
        current_.reset();
        if (p.channel_id.empty() || p.title.empty()) break;
        sink_(std::move(p));
        if (++count_ >= max_programmes_) {
          stopped_ = true;
          warning_ = ParseWarning{t.offset, "more than " + std::to_string(max_programmes_) +
                                                " programmes; the rest is not read"};
        }
      }
      break;
    default:
      break;
  }
}

void XmltvReader::add_text(std::string_view piece, bool decode) {
  if (!text_open_) {
    // Nothing between here and the run's end changes the programme or the flags, so whether the
    // text will be used is known now; most text in a guide is not, and is not copied.
    if (!current_) return;
    const EpgProgramme& p = *current_;
    if (!(in_title_ && p.title.empty()) && !(in_desc_ && !p.description) &&
        !(in_category_ && !p.category))
      return;
    text_open_ = true;
    text_undecodable_ = false;
    text_.clear();
    text_blank_tail_ = 0;
  }
  if (text_undecodable_) return;
  if (text_.empty()) {
    while (!piece.empty() && is_xml_space(piece.front())) piece.remove_prefix(1);
    if (piece.empty()) return;
  }
  // White space at a piece's end is literal (a reference ends in ';'), so it is the same bytes
  // at the end of the decoded text.
  std::size_t blank = 0;
  while (blank < piece.size() && is_xml_space(piece[piece.size() - 1 - blank])) ++blank;
  if (decode && piece.find('&') != std::string_view::npos) {
    if (!decode_entities(piece, scratch_)) {
      text_undecodable_ = true;
      return;
    }
    text_ += scratch_;
  } else {
    text_.append(piece.data(), piece.size());
  }
  text_blank_tail_ = blank == piece.size() ? text_blank_tail_ + blank : blank;
}

void XmltvReader::end_text() {
  if (!text_open_) return;
  text_open_ = false;
  // An undecodable text counts as empty; a blank one is no text at all.
  if (text_undecodable_) return on_text(std::string());
  if (text_.size() == text_blank_tail_) return;
  text_.resize(text_.size() - text_blank_tail_);
  on_text(without_nul(std::move(text_)));
}

void XmltvReader::on_text(std::string text) {
  EpgProgramme& p = *current_;
  namespace bounds = core::text_bounds;
  if (in_title_ && p.title.empty()) {
    p.title = std::move(text);
    core::bound_text(p.title, bounds::kName);
  } else if (in_desc_ && !p.description) {
    p.description = std::move(text);
    core::bound_text(p.description, bounds::kDescription);
  } else if (in_category_ && !p.category) {
    p.category = std::move(text);
    core::bound_text(p.category, bounds::kGroup);
  }
}

void report_warning(const ParseWarning& w) {
  std::string line =
      "XMLTV parse warning at position " + std::to_string(w.position) + ": " + w.message + "\n";
  // One write, so that lines of guides read at the same time never interleave.
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

std::vector<EpgProgramme> parse_xmltv(std::string_view document) {
  std::vector<EpgProgramme> out;
  XmltvReader reader([&](EpgProgramme&& p) { out.push_back(std::move(p)); });
  // Fed in slices so that the tokenizer's buffer stays small whatever the document's size.
  const std::size_t slice = std::size_t(1) << 20;
  for (std::size_t i = 0; i < document.size() && !reader.stopped(); i += slice)
    reader.feed(document.substr(i, slice));
  reader.finish();
  if (reader.warning()) report_warning(*reader.warning());
  return out;
}

}  // namespace epg
