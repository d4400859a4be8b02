// The manifest rewriter on arbitrary manifests and base addresses: no crash or hang; markup of
// another root comes back as it is; a rewritten manifest is well-formed, within its bound, exactly as long as the size it asked the budget for,
// and names no address the player could open past the proxy: every BaseURL and Location is one of
// the proxy's, and every address attribute the player reads is one of the proxy's or a relative
// path (time sources, which it does not read, are left out). A manifest is refused only for one
// of the reasons named below, each of which the manifest must show.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/utf8.h"
#include "proxy/dash_rewrite.h"
#include "proxy/xml_reader.h"

namespace {

constexpr std::string_view kOwn = "http://127.0.0.1:41234/";

std::string_view local(std::string_view name) {
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool is(std::string_view name, std::string_view wanted) { return core::ascii_iequals(local(name), wanted); }

// An address the player opens only through the proxy.
bool proxied_or_relative(std::string_view v) {
  if (v.starts_with(kOwn)) return true;
  if (v.starts_with('/')) return false;
  for (char c : v)
    if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
  const std::size_t d = v.find_first_of(":/?#");
  return d == std::string_view::npos || v[d] != ':';
}

// Whether an address element (BaseURL, Location) holds an element, as far as the manifest reads.
class MarkupInAddress : public proxy::xml::Handler {
 public:
  bool found = false;
  core::Status start(const proxy::xml::StartTag& tag) override {
    found = found || inside_;
    inside_ = is(tag.name, "BaseURL") || is(tag.name, "Location");
    return {};
  }
  core::Status end(std::string_view, std::size_t, std::size_t) override {
    inside_ = false;
    return {};
  }
  void text(std::string_view, bool) override {}

 private:
  bool inside_ = false;
};

// Whether text shows the reason a manifest was refused for; false for a reason not named here.
bool refusal_shown(std::string_view error, std::string_view text) {
  if (error == "DASH manifest is not well-formed XML") return true;
  if (error == "DASH manifest is not in UTF-8") return text.find("encoding") != std::string_view::npos;
  if (error == "DASH manifest has a document type") return text.find("<!DOCTYPE") != std::string_view::npos;
  if (error == "DASH manifest has markup inside an address") {
    MarkupInAddress markup;
    (void)proxy::xml::read(text, markup, "DASH manifest");
    return markup.found;
  }
  constexpr std::string_view kDeep = "DASH manifest is nested deeper than ";
  if (error.starts_with(kDeep) && error.ends_with(" elements")) {
    const std::size_t depth = std::strtoul(std::string(error.substr(kDeep.size())).c_str(), nullptr, 10);
    return depth > 0 && static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')) > depth;
  }
  return error.starts_with("rewritten manifest larger than ") || error.starts_with("manifest address longer than ");
}

class Checker : public proxy::xml::Handler {
 public:
  explicit Checker(std::string_view doc) : doc_(doc) {}
  core::Status start(const proxy::xml::StartTag& tag) override {
    text_.clear();
    in_address_ = is(tag.name, "BaseURL") || is(tag.name, "Location");
    for (const auto& a : tag.attributes) {
      const std::string_view n = local(a.name);
      if (a.name.starts_with("xmlns")) continue;
      const bool address =
          ((is(tag.name, "SegmentTemplate") || is(tag.name, "SegmentURL")) && (n == "media" || n == "index")) ||
          (is(tag.name, "SegmentTemplate") && n == "initialization") ||
          ((is(tag.name, "Initialization") || is(tag.name, "RepresentationIndex")) && n == "sourceURL");
      if (!address) continue;
      const std::string v =
          proxy::xml::decode_attribute(doc_.substr(a.value_begin, a.value_end - a.value_begin));
      if (!proxied_or_relative(v)) std::abort();
    }
    return {};
  }
  core::Status end(std::string_view, std::size_t, std::size_t) override {
    if (in_address_ && !text_.starts_with(kOwn)) std::abort();
    in_address_ = false;
    return {};
  }
  void text(std::string_view raw, bool cdata) override {
    if (in_address_) text_ += cdata ? std::string(raw) : proxy::xml::decode_text(raw);
  }

 private:
  std::string_view doc_;
  std::string text_;
  bool in_address_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  (void)proxy::manifest_start(all);
  // First byte: the length of the base address that follows; the rest is the manifest.
  if (size < 1) return 0;
  const std::size_t base_len = std::min<std::size_t>(data[0] % 96, size - 1);
  const std::string_view base = all.substr(1, base_len);
  const std::string_view text = all.substr(1 + base_len);
  if (!core::is_valid_utf8(text)) return 0;  // the proxy rewrites only valid UTF-8
  const proxy::RewriteLimits limits{std::size_t(1) << 16, 512};
  const std::size_t room = text.size() << (2 * (data[0] / 96) + 1);
  std::size_t asked = 0;
  auto out = proxy::rewrite_manifest(text, base, 41234, limits, [&](std::size_t n) {
    asked = n;
    return n <= room;
  });
  if (!out) {
    if (out.error() == "no room for the rewritten manifest") {
      if (asked <= room) std::abort();
      return 0;
    }
    if (!refusal_shown(out.error(), text)) std::abort();
    return 0;
  }
  if (out->size() != asked || out->size() > limits.max_output || !core::is_valid_utf8(*out)) std::abort();
  // Markup of another root is passed on as it is.
  if (proxy::manifest_start(text) != proxy::ManifestStart::Manifest) {
    if (*out != text) std::abort();
    return 0;
  }
  Checker checker(*out);
  if (!proxy::xml::read(*out, checker, "rewritten manifest")) std::abort();
  return 0;
}
