// Shoutcast and Icecast stations' titles, for the native players. libavformat asks a station for
// them with "Icy-MetaData: 1"; the station then puts them among its audio every icy-metaint bytes
// and names itself in further icy-* answer lines, which libavformat reads to take them out again.
// The ask goes upstream for a native player's stream only (the page's players read audio alone
// and would play the titles as noise), and the station's icy lines come back to an ask alone.
#pragma once

#include <string>
#include <string_view>

#include "net/http.h"

namespace proxy {

// The ask's header name, lower-cased as the proxy's forwarded headers are.
inline constexpr std::string_view kIcyAsk = "icy-metadata";

// True when forwarded (the headers a request passes on upstream) carries the ask.
bool asks_for_titles(const net::Headers& forwarded);

// The upstream answer's icy-* lines as answer header lines, each "name: value\r\n": those whose
// name is an HTTP token and whose value a header can carry (printable, no control character).
std::string icy_lines(const net::Headers& upstream);

}  // namespace proxy
