#include "proxy/rewrite.h"

#include <optional>
#include <utility>

#include "core/utf8.h"
#include "net/url.h"

namespace proxy {
namespace {

std::string proxy_prefix(std::uint16_t port) {
  return "http://127.0.0.1:" + std::to_string(port) + "/proxy?url=";
}

// The address resolved against the playlist's own, or as written when it does not resolve.
std::string absolute_address(std::string_view address, std::string_view base) {
  auto resolved = net::resolve_url(base, address);
  return resolved ? std::move(*resolved) : std::string(address);
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The scheme written at the start of an absolute address ("" when it starts with none).
std::string_view scheme_of(std::string_view absolute) {
  const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (absolute.empty() || !alpha(absolute[0])) return {};
  for (std::size_t i = 1; i < absolute.size(); ++i) {
    const char c = absolute[i];
    if (c == ':') return absolute.substr(0, i);
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return {};
  }
  return {};
}

// The proxy fetches http and https only: an inline key ("data:") or a key system's address
// ("skd:") wrapped into a proxy address would only ever answer 502, while the player can use it
// as written. An address without a scheme that did not resolve is relative to the playlist's own
// http(s) address and is wrapped as before.
bool proxy_fetches(std::string_view absolute) {
  const std::string_view scheme = scheme_of(absolute);
  return scheme.empty() || ascii_iequals(scheme, "http") || ascii_iequals(scheme, "https");
}

std::string wrapped(std::string absolute, std::uint16_t port) {
  std::string prefix = proxy_prefix(port);
  // Wrapping a proxy address again would make the proxy fetch from itself, once per level.
  if (absolute.starts_with(prefix)) return absolute;
  return prefix + net::percent_encode(absolute);
}

// Where the value of a tag line's URI attribute lies (from its first byte to its closing quote):
// the first attribute named exactly URI that starts the attribute list or follows a comma (blanks
// allowed between), outside quoted values, written with double quotes. Other names ending in
// "URI" (a date range's X-ASSET-URI) and text inside other quoted values are not it.
std::optional<std::pair<std::size_t, std::size_t>> uri_value(std::string_view line) {
  static constexpr std::string_view kUri = "URI=\"";
  bool quoted = false;
  char before = 0;  // the last byte outside quotes that is not a blank
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"') quoted = false;
      before = c;
      continue;
    }
    if ((before == ':' || before == ',') && line.substr(i, kUri.size()) == kUri) {
      const std::size_t value_at = i + kUri.size();
      const std::size_t close = line.find('"', value_at);
      if (close == std::string_view::npos) return std::nullopt;
      return std::make_pair(value_at, close);
    }
    if (c == '"') quoted = true;
    if (c != ' ' && c != '\t') before = c;
  }
  return std::nullopt;
}

// Walks the playlist and hands the rewritten text to emit, piece by piece and in order; stops at
// the first error. Returns the rewritten text's length.
template <class Emit>
core::Result<std::size_t> walk(std::string_view text, std::string_view base, std::uint16_t port,
                               const RewriteLimits& limits, Emit&& emit) {
  const auto too_long = [&] {
    return core::err("playlist address longer than " + std::to_string(limits.max_address) +
                     " bytes");
  };
  // An address longer than the bound is refused before it is resolved: resolving only adds. One
  // the proxy does not fetch stays as written (an empty answer).
  const auto proxied = [&](std::string_view address) -> std::optional<std::string> {
    if (address.size() > limits.max_address) return std::nullopt;
    std::string absolute = absolute_address(address, base);
    if (!proxy_fetches(absolute)) return std::string(address);
    std::string p = wrapped(std::move(absolute), port);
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
      // Only tags carry addresses; any other line starting with '#' is a comment.
      const auto value = trimmed.starts_with("#EXT") ? uri_value(line) : std::nullopt;
      if (!value) {
        put(line);
      } else {
        const auto [value_at, close] = *value;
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
  return wrapped(absolute_address(address, base), port);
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
