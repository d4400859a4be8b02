#include "proxy/rewrite.h"

#include <optional>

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

core::Result<std::string> rewrite_playlist(std::string_view text, std::string_view base,
                                           std::uint16_t port, const RewriteLimits& limits) {
  static constexpr std::string_view kUri = "URI=\"";
  const auto too_long = [&] {
    return core::err("playlist address longer than " + std::to_string(limits.max_address) +
                     " bytes");
  };
  // An address longer than the bound is refused before it is resolved: resolving only adds.
  const auto proxied = [&](std::string_view address) -> std::optional<std::string> {
    if (address.size() > limits.max_address) return std::nullopt;
    std::string p = proxied_url(address, base, port);
    if (p.size() > limits.max_address) return std::nullopt;
    return p;
  };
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
        auto address = proxied(line.substr(value_at, close - value_at));
        if (!address) return too_long();
        out += line.substr(0, value_at);
        out += *address;
        out += line.substr(close);
      }
    } else {
      auto address = proxied(trimmed);
      if (!address) return too_long();
      out += *address;
    }
    out += '\n';
    if (out.size() > limits.max_output)
      return core::err("rewritten playlist larger than " + std::to_string(limits.max_output) +
                       " bytes");
  }
  return out;
}

}  // namespace proxy
