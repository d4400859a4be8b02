// The XMLTV tokenizer fed arbitrary bytes in arbitrary pieces: it must neither crash nor loop,
// must give the same tokens however the bytes are split, and the reader must turn valid UTF-8
// into valid UTF-8 records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.h"
#include "epg/xmltv.h"

namespace {

std::string render(const epg::XmlToken& t) {
  std::string s(1, static_cast<char>('0' + static_cast<int>(t.kind)));
  s += std::to_string(t.offset);
  s += '|';
  s += t.name;
  s += '|';
  s += t.attrs;
  s += '|';
  s += t.text;
  s += '|';
  s += t.raw;
  return s;
}

// Tokens of doc fed in pieces whose sizes come from `sizes` (cycled); the fault as the last entry.
std::vector<std::string> tokens(std::string_view doc, std::string_view sizes) {
  epg::XmlTokenizer tok;
  std::vector<std::string> out;
  std::size_t i = 0, k = 0;
  epg::XmlToken t;
  // Every step either hands out a token, consumes input or ends: bounded by the input's size.
  for (std::size_t guard = 0; guard < 4 * doc.size() + 16; ++guard) {
    auto step = tok.next(t);
    if (step == epg::XmlTokenizer::Step::Token) {
      out.push_back(render(t));
      if (t.kind == epg::XmlEvent::Eof) return out;
    } else if (step == epg::XmlTokenizer::Step::Fault) {
      out.push_back("!" + std::to_string(tok.fault().position) + tok.fault().message);
      return out;
    } else if (i < doc.size()) {
      std::size_t n = sizes.empty() ? doc.size() : 1 + static_cast<unsigned char>(sizes[k++ % sizes.size()]) % 64;
      tok.feed(doc.substr(i, n));
      i += n;
    } else {
      tok.finish();
    }
  }
  std::abort();  // the tokenizer made no progress
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // First byte: how many of the next bytes choose the piece sizes.
  std::size_t nsizes = std::min<std::size_t>(data[0] % 8, size - 1);
  std::string_view sizes(reinterpret_cast<const char*>(data + 1), nsizes);
  std::string_view doc(reinterpret_cast<const char*>(data + 1 + nsizes), size - 1 - nsizes);

  if (tokens(doc, {}) != tokens(doc, sizes)) std::abort();

  std::vector<epg::EpgProgramme> got;
  epg::XmltvReader reader([&](epg::EpgProgramme&& p) { got.push_back(std::move(p)); }, 1000);
  reader.feed(doc);
  reader.finish();
  if (core::is_valid_utf8(doc)) {
    for (const auto& p : got) {
      for (const std::string* f : {&p.channel_id, &p.title, &p.start, &p.stop})
        if (!core::is_valid_utf8(*f)) std::abort();
      for (const auto* f : {&p.description, &p.icon, &p.category})
        if (*f && !core::is_valid_utf8(**f)) std::abort();
      if (p.channel_id.empty() || p.title.empty()) std::abort();
    }
    if (!core::is_valid_utf8(epg::xmltv_time(doc))) std::abort();
  }
  (void)epg::xmltv_attr(doc, "src");
  return 0;
}
