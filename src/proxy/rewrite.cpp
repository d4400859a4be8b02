#include "proxy/rewrite.h"

#include "core/utf8.h"
#include "net/url.h"

namespace proxy {
namespace {

std::string proxy_prefix(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/proxy?url=";
}

}  // namespace

std::string proxied_url(std::string_view address, std::string_view base, std::uint16_t port) {
  auto resolved = net::resolve_url(base, address);
  std::string absolute = resolved ? std::move(*resolved) : std::string(address);
  std::string prefix = proxy_prefix(port);
  // Wrapping a proxy address again would make the proxy fetch from itself, once per level.
  if (absolute.starts_with(prefix)) return absolute;
  return prefix + net::percent_encode(absolute);
}

std::string rewrite_playlist(std::string_view text, std::string_view base, std::uint16_t port) {
  static constexpr std::string_view kUri = "URI=\"";
  std::string out;
  out.reserve(text.size() + 256);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::string_view trimmed = core::trim_unicode(line);
    if (trimmed.empty()) {
      // nothing but the line end
    } else if (trimmed.front() == '#') {
      std::size_t open = line.find(kUri);
      std::size_t close = open == std::string_view::npos ? std::string_view::npos
                                                         : line.find('"', open + kUri.size());
      if (close == std::string_view::npos) {
        out += line;
      } else {
        std::size_t value_at = open + kUri.size();
        out += line.substr(0, value_at);
        out += proxied_url(line.substr(value_at, close - value_at), base, port);
        out += line.substr(close);
      }
    } else {
      out += proxied_url(trimmed, base, port);
    }
    out += '\n';
  }
  return out;
}

}  // namespace proxy
