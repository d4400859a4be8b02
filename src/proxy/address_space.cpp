/*
 * Sorts IP addresses into loopback, private and public spaces, and lets a table override that for
 * given address texts. The space a request was bound to is carried inside proxy targets as a
 * "~private" or "~public" tag. tag_target inserts the tag, untag removes it, and
 * retagged_own_address rewrites an address of the proxy itself from its old tag and a new bound
 * through stricter.
 */
#include "proxy/address_space.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

#include "core/utf8.h"

namespace proxy {
namespace {

// Takes the address in host order; 10/8 is matched by its top byte and the other blocks by masking
// their leading bits.
Space space_of_v4(std::uint32_t a) {
  const std::uint32_t top = a >> 24;
  // 0.0.0.0/8 as a destination is this host, as 127/8 is.
  if (top == 127 || top == 0) return Space::Loopback;
  if (top == 10 || (a & 0xFFF00000u) == 0xAC100000u || (a & 0xFFFF0000u) == 0xC0A80000u ||
      (a & 0xFFFF0000u) == 0xA9FE0000u || (a & 0xFFC00000u) == 0x64400000u)
    return Space::Private;
  return Space::Public;
}

Space space_of_v6(const in6_addr& a) {
  if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a)) return Space::Loopback;
  if (IN6_IS_ADDR_V4MAPPED(&a)) {
    std::uint32_t v4 = 0;
    std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
    return space_of_v4(ntohl(v4));
  }
  const unsigned char b0 = a.s6_addr[0], b1 = a.s6_addr[1];
  // fe80::/10 link-local, fec0::/10 the old site-local, fc00::/7 unique local.
  if ((b0 == 0xFE && (b1 & 0x80) == 0x80) || (b0 & 0xFE) == 0xFC) return Space::Private;
  return Space::Public;
}

constexpr std::string_view kPrivateTag = "~private";
constexpr std::string_view kPublicTag = "~public";

// The forms a tag goes into: the path forms' prefixes (segments and lists; DASH media lists;
// remuxed segments) and
// the query forms' paths.
constexpr std::array<std::string_view, 3> kPathForms = {"/d/", "/h/", "/t/"};
constexpr std::array<std::string_view, 2> kQueryForms = {"/proxy", "/list"};

std::optional<Space> tag_space(std::string_view tag) {
  if (tag == kPrivateTag) return Space::Private;
  if (tag == kPublicTag) return Space::Public;
  return std::nullopt;
}

}  // namespace

std::string_view space_name(Space s) {
  switch (s) {
    case Space::Loopback:
      return "loopback";
    case Space::Private:
      return "private";
    case Space::Public:
      return "public";
  }
  return "public";
}

// Compares ignoring ASCII case, so "Private" gives Space::Private; any other text gives nullopt.
std::optional<Space> space_from_name(std::string_view name) {
  for (Space s : {Space::Loopback, Space::Private, Space::Public})
    if (core::ascii_iequals(name, space_name(s))) return s;
  return std::nullopt;
}

// A linear exact-text match in which the first entry for an address wins.
std::optional<Space> SpaceTable::override_for(std::string_view numeric) const {
  for (const auto& [address, space] : overrides_)
    if (address == numeric) return space;
  return std::nullopt;
}

Space SpaceTable::of(const sockaddr& address) const {
  if (address.sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    // inet_ntop runs only when overrides exist. The match is on its output text, so an override
    // must be written in that numeric form.
    if (!overrides_.empty()) {
      char text[INET_ADDRSTRLEN] = {0};
      if (::inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
        if (auto s = override_for(text)) return *s;
    }
    return space_of_v4(ntohl(in.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address, sizeof in6);
    if (!overrides_.empty()) {
      char text[INET6_ADDRSTRLEN] = {0};
      // A mapped IPv4 address is known by its IPv4 text.
      const bool mapped = IN6_IS_ADDR_V4MAPPED(&in6.sin6_addr);
      if (mapped ? ::inet_ntop(AF_INET, in6.sin6_addr.s6_addr + 12, text, sizeof text)
                 : ::inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text))
        if (auto s = override_for(text)) return *s;
    }
    return space_of_v6(in6.sin6_addr);
  }
  return Space::Public;
}

// Tries IPv4 first, then IPv6, and goes through the socket-address overload so overrides apply
// alike. Text that is neither counts as public.
Space SpaceTable::of(std::string_view numeric) const {
  const std::string text(numeric);
  sockaddr_in in{};
  if (::inet_pton(AF_INET, text.c_str(), &in.sin_addr) == 1) {
    in.sin_family = AF_INET;
    return of(reinterpret_cast<const sockaddr&>(in));
  }
  sockaddr_in6 in6{};
  if (::inet_pton(AF_INET6, text.c_str(), &in6.sin6_addr) == 1) {
    in6.sin6_family = AF_INET6;
    return of(reinterpret_cast<const sockaddr&>(in6));
  }
  return Space::Public;
}

std::vector<std::pair<std::string, Space>> parse_space_overrides(std::string_view text) {
  std::vector<std::pair<std::string, Space>> out;
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = core::trim_unicode(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    const auto space = space_from_name(core::trim_unicode(item.substr(eq + 1)));
    const std::string_view address = core::trim_unicode(item.substr(0, eq));
    if (space && !address.empty()) out.emplace_back(std::string(address), *space);
  }
  return out;
}

std::string_view space_tag(Space bound) {
  switch (bound) {
    case Space::Loopback:
      return {};
    case Space::Private:
      return kPrivateTag;
    case Space::Public:
      return kPublicTag;
  }
  return kPublicTag;
}

// "/d/~private/x" gives {Private, "/d/x"} and "/proxy/~public?url=u" gives {Public,
// "/proxy?url=u"}. An unknown tag word, or a tag with no following '/' or '?', is not removed. An
// untagged target comes back as loopback.
Untagged untag(std::string_view target) {
  for (std::string_view form : kPathForms) {
    if (!target.starts_with(form) || !target.substr(form.size()).starts_with('~')) continue;
    const std::string_view rest = target.substr(form.size());
    const std::size_t end = rest.find('/');
    if (end != std::string_view::npos)
      if (const auto bound = tag_space(rest.substr(0, end)))
        return {*bound, std::string(form) + std::string(rest.substr(end + 1))};
  }
  for (std::string_view form : kQueryForms) {
    if (!target.starts_with(form) || !target.substr(form.size()).starts_with("/~")) continue;
    const std::string_view rest = target.substr(form.size() + 1);
    const std::size_t end = rest.find('?');
    if (end != std::string_view::npos)
      if (const auto bound = tag_space(rest.substr(0, end)))
        return {*bound, std::string(form) + std::string(rest.substr(end))};
  }
  return {Space::Loopback, std::string(target)};
}

// "/list?a" bound Public becomes "/list/~public?a". A query form is tagged only when '?' directly
// follows it, and a loopback bound adds no tag.
std::string tag_target(std::string_view target, Space bound) {
  const std::string_view tag = space_tag(bound);
  if (tag.empty()) return std::string(target);
  for (std::string_view form : kPathForms)
    if (target.starts_with(form))
      return std::string(form) + std::string(tag) + "/" + std::string(target.substr(form.size()));
  for (std::string_view form : kQueryForms)
    if (target.starts_with(form) && target.substr(form.size()).starts_with('?'))
      return std::string(form) + "/" + std::string(tag) + std::string(target.substr(form.size()));
  return std::string(target);
}

std::optional<std::string> retagged_own_address(std::string_view address, std::uint16_t port, Space bound) {
  const std::string own = "http://127.0.0.1:" + std::to_string(port);
  if (!address.starts_with(own)) return std::nullopt;
  const Untagged u = untag(address.substr(own.size()));
  // The forms an address of the proxy is passed through in (any other is wrapped, and the proxy
  // then refuses to fetch from itself).
  if (!u.target.starts_with(kPathForms[0]) && !u.target.starts_with("/proxy?url=")) return std::nullopt;
  return own + tag_target(u.target, stricter(u.bound, bound));
}

std::string refusal_text(Space bound, Space target) {
  return "address refused: a provider on a " + std::string(space_name(bound)) + " address may not lead to a " +
         std::string(space_name(target)) + " address";
}

}  // namespace proxy
