#include "proxy/path_address.h"

#include "core/utf8.h"
#include "net/url.h"

namespace proxy {
namespace {

constexpr std::string_view kPathForm = "/d/";

std::string own_address(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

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
  // Against an opaque base only absolute addresses parse: a reference never gets this far.
  const auto parsed = net::resolve_url("about:blank", absolute);
  if (!parsed) return std::nullopt;
  const std::size_t authority = authority_start(*parsed);
  if (authority == 0) return std::nullopt;
  const std::string own = own_address(port);
  if (parsed->starts_with(own + "/proxy?url=") || parsed->starts_with(own + std::string(kPathForm)))
    return *parsed;
  // A special scheme's serialization always has a path, so its first "/" after the authority
  // begins it; "#" appears only as the fragment's mark.
  const std::size_t path = parsed->find('/', authority);
  if (path == std::string::npos) return std::nullopt;
  const std::string_view rest = std::string_view(*parsed).substr(path);
  return own + std::string(kPathForm) +
         net::percent_encode(std::string_view(*parsed).substr(0, path)) +
         std::string(rest.substr(0, rest.find('#')));
}

std::optional<std::string> path_form_target(std::string_view request_target) {
  if (!request_target.starts_with(kPathForm)) return std::nullopt;
  const std::string_view rest = request_target.substr(kPathForm.size());
  const std::size_t end = rest.find_first_of("/?");
  const std::string origin = net::percent_decode(rest.substr(0, end));
  const std::size_t authority = authority_start(origin);
  if (authority == 0 || authority == origin.size()) return std::nullopt;
  for (std::size_t i = authority; i < origin.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(origin[i]);
    if (c <= 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '?' || c == '#')
      return std::nullopt;
  }
  return net::resolve_url(
      "about:blank", origin + std::string(end == std::string_view::npos ? "" : rest.substr(end)));
}

}  // namespace proxy
