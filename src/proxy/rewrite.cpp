#include "proxy/rewrite.h"

#include <optional>

#include "core/utf8.h"
#include "net/url.h"

namespace proxy {
namespace {

std::string proxy_prefix(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/proxy?url=";
}

// Walks the playlist and hands the rewritten text to emit, piece by piece and in order; stops at
// the first error. Returns the rewritten text's length.
template <class Emit>
core::Result<std::size_t> walk(std::string_view text, std::string_view base, std::uint16_t port,
                               const RewriteLimits& limits, Emit&& emit) {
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
  std::size_t length = 0;
  const auto put = [&](std::string_view piece) {
    length += piece.size();
    emit(piece);
  };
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
        put(line);
      } else {
        std::size_t value_at = open + kUri.size();
        auto address = proxied(line.substr(value_at, close - value_at));
        if (!address) return too_long();
        put(line.substr(0, value_at));
        put(*address);
        put(line.substr(close));
      }
    } else {
      auto address = proxied(trimmed);
      if (!address) return too_long();
      put(*address);
    }
    put("\n");
    if (length > limits.max_output)
      return core::err("rewritten playlist larger than " + std::to_string(limits.max_output) +
                       " bytes");
  }
  return length;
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
                                           std::uint16_t port, const RewriteLimits& limits,
                                           const std::function<bool(std::size_t)>& admit) {
  // Measured first, so that a text over its bound is never built and the one that is built is
  // made in one buffer of exactly its size.
  auto length = walk(text, base, port, limits, [](std::string_view) {});
  if (!length) return length.take_error();
  if (admit && !admit(*length)) return core::err("no room for the rewritten playlist");
  std::string out;
  out.reserve(*length);
  auto written = walk(text, base, port, limits, [&](std::string_view piece) { out += piece; });
  if (!written) return written.take_error();
  return out;
}

}  // namespace proxy
