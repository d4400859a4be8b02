#include "proxy/path_address.h"

#include <algorithm>
#include <array>

#include "core/utf8.h"
#include "net/url.h"

namespace proxy {
namespace {

constexpr std::string_view kPathForm = "/d/";
constexpr std::string_view kListForm = "/h/";

// "http://127.0.0.1:{port}", written into a buffer of the caller's (no allocation per address).
std::string_view own_address(std::uint16_t port, std::array<char, 32>& buffer) {
  constexpr std::string_view kHost = "http://127.0.0.1:";
  std::copy(kHost.begin(), kHost.end(), buffer.begin());
  char digits[5];
  std::size_t n = 0;
  do {
    digits[n++] = char('0' + port % 10);
    port = std::uint16_t(port / 10);
  } while (port != 0);
  std::size_t at = kHost.size();
  while (n > 0) buffer[at++] = digits[--n];
  return std::string_view(buffer.data(), at);
}

// Where the authority of "http://..." or "https://..." begins; 0 for another scheme.
std::size_t authority_start(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://"})
    if (address.size() >= scheme.size() &&
        core::ascii_iequals(address.substr(0, scheme.size()), scheme))
      return scheme.size();
  return 0;
}

}  // namespace

std::optional<std::string> path_form_address(std::string_view absolute, std::uint16_t port) {
  const auto parsed = net::parse_url(absolute);
  if (!parsed) return std::nullopt;
  return path_form_of_parsed(*parsed, port);
}

std::optional<std::string> path_form_of_parsed(std::string_view parsed, std::uint16_t port) {
  const std::size_t authority = authority_start(parsed);
  if (authority == 0) return std::nullopt;
  std::array<char, 32> buffer;
  const std::string_view own = own_address(port, buffer);
  if (parsed.starts_with(own)) {
    const std::string_view after = parsed.substr(own.size());
    if (after.starts_with("/proxy?url=") || after.starts_with(kPathForm))
      return std::string(parsed);
  }
  // A special scheme's serialization always has a path, so its first "/" after the authority
  // begins it; "#" appears only as the fragment's mark.
  const std::size_t path = parsed.find('/', authority);
  if (path == std::string_view::npos) return std::nullopt;
  std::string_view rest = parsed.substr(path);
  rest = rest.substr(0, rest.find('#'));
  std::string out;
  out.reserve(own.size() + kPathForm.size() + path * 3 + rest.size());
  out += own;
  out += kPathForm;
  net::percent_encode_to(out, parsed.substr(0, path));
  out += rest;
  return out;
}

std::optional<std::string> path_form_target(std::string_view request_target) {
  if (!request_target.starts_with(kPathForm)) return std::nullopt;
  const std::string_view rest = request_target.substr(kPathForm.size());
  const std::size_t end = net::find_delimiter(rest, "/?");
  const std::string origin = net::percent_decode(rest.substr(0, end));
  const std::size_t authority = authority_start(origin);
  if (authority == 0 || authority == origin.size()) return std::nullopt;
  for (std::size_t i = authority; i < origin.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(origin[i]);
    if (c <= 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '?' || c == '#')
      return std::nullopt;
  }
  return net::parse_url(origin +
                        std::string(end == std::string_view::npos ? "" : rest.substr(end)));
}

std::optional<std::string> list_form_address(std::string_view key, std::string_view absolute, std::uint16_t port) {
  if (key.empty() || key.size() > kMaxListKeyBytes) return std::nullopt;
  const auto parsed = net::parse_url(absolute);
  if (!parsed) return std::nullopt;
  auto path_form = path_form_of_parsed(*parsed, port);
  std::array<char, 32> buffer;
  const std::string own = std::string(own_address(port, buffer)) + std::string(kPathForm);
  // An address of this proxy comes back as it was: it is no manifest of a provider's.
  if (!path_form || *path_form == *parsed || !path_form->starts_with(own)) return std::nullopt;
  std::string out = own.substr(0, own.size() - kPathForm.size());
  out += kListForm;
  net::percent_encode_to(out, key);
  out += '/';
  out.append(*path_form, own.size());
  return out;
}

std::optional<ListTarget> list_form_target(std::string_view request_target) {
  if (!request_target.starts_with(kListForm)) return std::nullopt;
  const std::string_view rest = request_target.substr(kListForm.size());
  const std::size_t slash = rest.find('/');
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  ListTarget t;
  t.key = net::percent_decode(rest.substr(0, slash));
  if (t.key.empty() || t.key.size() > kMaxListKeyBytes) return std::nullopt;
  for (unsigned char c : t.key)
    if (c < 0x20 || c >= 0x7F) return std::nullopt;
  auto manifest = path_form_target(std::string(kPathForm) + std::string(rest.substr(slash + 1)));
  if (!manifest) return std::nullopt;
  t.manifest = std::move(*manifest);
  return t;
}

}  // namespace proxy
