// Address spaces: requests keep to the space of the list that named them.
//
// Every address the proxy connects to lies in one of three spaces, as browsers rule them for
// private networks:
//   Loopback - this host: 127.0.0.0/8, 0.0.0.0/8, ::1, :: (and their IPv4-mapped forms);
//   Private  - the user's networks: 10/8, 172.16/12, 192.168/16, 100.64/10 (shared address
//              space), 169.254/16 and fe80::/10 (link-local), fc00::/7 and fec0::/10;
//   Public   - everything else.
// A space is judged by the address actually connected to, after DNS: a public name that
// resolves to 127.0.0.1 is loopback.
//
// A list the proxy rewrites came from one address (its body's connection, after redirects); the
// addresses it names may reach that space or a more public one, never a more private one: a list
// on a public address cannot lead to the user's own network or host, one on the user's network
// not to the host. So the proxy writes a list's space into every address it puts in it (a "tag"
// in the path, right after the proxy's port), and a request that carries a tag may connect only
// to addresses at least as public as it says (its "bound"), on every hop: a redirect's target is
// held also to the space of the server that sent the redirect. An address without a tag (the
// page's /proxy?url=, a player's first load: the user's own choice) may go anywhere; so may what
// a list on loopback names (a local server the user runs). A list may name an address that
// already points at the proxy: it keeps the stricter of its own tag and the list's, so no list
// can write its way out of its bound.
//
//   /d/{origin}{path}              untagged            /d/~private/{origin}{path}   bound Private
//   /proxy?url=...  /list?url=...  untagged            /proxy/~public?url=...        bound Public
//
// The tag is the same text in every form: tag_target writes it into any target of the proxy's,
// and path_form_address (path_address.h) takes the bound of the list it writes for. The HLS
// rewrite and the DASH rewrite write through it; the HLS lists the proxy writes from DASH
// (dash_hls.h) must too: their SegmentAddress is path_form_address with the manifest's space
// (the Space its Relay found), and their ListAddress a target tagged with tag_target.
//
// Tests cannot reach real public or private addresses: SpaceTable lets a test name the space of
// given numeric addresses (127.0.0.2 "public", 127.0.0.3 "private"), which all else in 127/8
// would make loopback. The program's table is empty.
//
// Threading: pure functions; a SpaceTable is read-only once built and may be shared.
// Errors: none; what cannot be read is the strictest (an unknown address family is Public).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct sockaddr;

namespace proxy {

// Ordered from the most private to the most public: a bound allows its own space and those after.
enum class Space : std::uint8_t { Loopback = 0, Private = 1, Public = 2 };

// "loopback", "private", "public".
std::string_view space_name(Space s);
std::optional<Space> space_from_name(std::string_view name);

// The stricter of two bounds (the more public space).
inline Space stricter(Space a, Space b) { return a < b ? b : a; }

// Whether a request bounded by bound may connect to an address in target.
inline bool may_reach(Space bound, Space target) { return target >= bound; }

// The space of numeric addresses, with a test's overrides.
class SpaceTable {
 public:
  SpaceTable() = default;
  // overrides: numeric addresses as inet_ntop writes them ("127.0.0.2", "::1") and their space.
  explicit SpaceTable(std::vector<std::pair<std::string, Space>> overrides) : overrides_(std::move(overrides)) {}

  // The space of the address a socket is about to connect to (AF_INET or AF_INET6).
  Space of(const sockaddr& address) const;
  // The same for a numeric address as libcurl reports it (CURLINFO_PRIMARY_IP); Public when it
  // does not read as one.
  Space of(std::string_view numeric) const;

  bool empty() const { return overrides_.empty(); }

 private:
  std::optional<Space> override_for(std::string_view numeric) const;
  std::vector<std::pair<std::string, Space>> overrides_;
};

// A comma-separated "address=space" list (the test setting MORV_PROXY_TEST_SPACES); entries that
// do not read are left out.
std::vector<std::pair<std::string, Space>> parse_space_overrides(std::string_view text);

// The tag written for a bound: "" for Loopback (no bound), "~private", "~public".
std::string_view space_tag(Space bound);

// A request target ("/d/...", "/proxy?url=...", "/list?url=...", as sent) without its tag, and
// the bound the tag gave (Loopback when it has none). A tag that is not one of ours is left in the
// target, which then names nothing the proxy answers.
struct Untagged {
  Space bound = Space::Loopback;
  std::string target;
};
Untagged untag(std::string_view target);

// The target with the tag of bound put in (after "/d", "/proxy" or "/list"); a target of another
// form comes back as it is. The target must carry no tag.
std::string tag_target(std::string_view target, Space bound);

// An address that already points at this proxy ("http://127.0.0.1:{port}" then a target of ours),
// tagged with the stricter of its own tag and bound; nothing when it does not point at the proxy.
std::optional<std::string> retagged_own_address(std::string_view address, std::uint16_t port, Space bound);

// Why a request was refused, for the page: names the spaces, never the address.
std::string refusal_text(Space bound, Space target);

}  // namespace proxy
