// Proxy addresses of the path form, for lists whose reader resolves relative references itself
// (a DASH manifest's segments):
//
//   http://127.0.0.1:{port}/d/{percent-encoded origin}{path}{?query}
//
// The origin ("scheme://authority" of an http or https address) is a single path segment, so a
// reference the player resolves against such an address ("seg.m4s", "../x/y.m4s", "?t=2") keeps
// the origin and names what it would name against the provider's own address. Only a path that
// climbs above the provider's root ("../../.." past it) leaves the origin behind: such a reference
// is resolved by the proxy before the player sees it (dash_rewrite.h).
//
// A media list the proxy writes from a DASH manifest for a native player (dash_hls.h) has an
// address of a second form, which names the manifest's upstream address and the list's key:
//
//   http://127.0.0.1:{port}/h/{percent-encoded key}/{percent-encoded origin}{path}{?query}
//
// The manifest's address is carried whole (its query fields too), so the proxy can read the
// manifest again from the provider when it holds none for the stream.
//
// A media segment such a list names in MPEG-TS (remuxed by the proxy from the provider's fMP4,
// ts_remux.h) has a third form, which names the segment and its initialization section, each
// whole or as a byte range ("{first}-{last}", or "-" for the whole):
//
//   http://127.0.0.1:{port}/t/{init range}/{segment range}/{percent-encoded init address}/
//                                                    {percent-encoded origin}{path}{?query}
//
// The segment's path and query stay visible, as in the path form; the player is given no byte
// range (the answer is the whole remuxed segment).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "proxy/address_space.h"

namespace proxy {

// The path-form proxy address of an absolute http or https address (parsed as a browser would;
// the fragment is dropped), tagged with bound (address_space.h: the space of the list that names
// it). Nothing for another scheme or an address that does not parse. An address that already
// points at this proxy (either form, same port) is not wrapped again, which would make the proxy
// fetch from itself: it comes back as it is, with the stricter of its own tag and bound.
// This is the SegmentAddress of lists the proxy writes itself (dash_hls.h): call it with the
// bound of the manifest's upstream.
std::optional<std::string> path_form_address(std::string_view absolute, std::uint16_t port,
                                             Space bound = Space::Loopback);

// The same for an address already written as the URL parser writes it (what net::resolve_url,
// net::UrlResolver or net::parse_url gave), without parsing it again.
std::optional<std::string> path_form_of_parsed(std::string_view parsed, std::uint16_t port,
                                               Space bound = Space::Loopback);

// The upstream address a path-form request target names: target is "/d/{origin}{rest}" as sent
// (without its tag, see untag in address_space.h),
// rest (the path and query as the player resolved them, from the "/" or "?" that ends the
// origin) taken as it is. Nothing when the target does not start so, or the first segment does
// not decode to an http or https origin with a non-empty authority free of "/", "\", "?", "#",
// blanks and bytes outside printable ASCII, or the whole does not parse.
std::optional<std::string> path_form_target(std::string_view request_target);

// Media-list addresses: keys longer than this are refused (a key names a Representation).
inline constexpr std::size_t kMaxListKeyBytes = 1024;

// The media-list address for key of the manifest at absolute (an http or https address), tagged
// with bound (address_space.h: the space the manifest was read from); nothing when absolute has
// no path form, it already points at this proxy, or key is empty or longer than kMaxListKeyBytes.
std::optional<std::string> list_form_address(std::string_view key, std::string_view absolute, std::uint16_t port,
                                             Space bound = Space::Loopback);

// An upstream address, whole or the bytes [first, last] of it.
struct AddressPart {
  std::string address;
  bool ranged = false;
  std::uint64_t first = 0, last = 0;  // first <= last when ranged
};

// The remux-form address of a segment and its init section (absolute http or https addresses),
// tagged with bound; nothing when either has no path form or already points at this proxy, or a
// range is not first <= last.
std::optional<std::string> remux_form_address(const AddressPart& segment, const AddressPart& init,
                                              std::uint16_t port, Space bound = Space::Loopback);

struct RemuxTarget {
  AddressPart segment, init;
};
// What a remux-form request target names: target is "/t/{range}/{range}/{init}/{origin}{rest}"
// as sent (without its tag). Nothing when it does not start so, a range is not "-" or
// "{first}-{last}" (digits, at most 19 each, first <= last), the init address does not decode to
// an absolute http or https address, or the rest is not what path_form_target reads.
std::optional<RemuxTarget> remux_form_target(std::string_view request_target);

struct ListTarget {
  std::string key;       // decoded
  std::string manifest;  // the manifest's upstream address, as path_form_target reads it
};
// What a media-list request target names: target is "/h/{key}/{origin}{rest}" as sent. Nothing
// when it does not start so, the key is empty, longer than kMaxListKeyBytes or not printable
// ASCII (blanks allowed) once decoded, or the rest is not what path_form_target reads.
std::optional<ListTarget> list_form_target(std::string_view request_target);

}  // namespace proxy
