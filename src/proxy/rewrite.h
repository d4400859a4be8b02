// HLS playlist rewriting: every address in a playlist (address lines, and the URI attribute of a
// tag line, SERVER-URI for content steering) has the playlist's variables put in, is made absolute
// against the playlist's final URL and is wrapped into a proxy address, so the player fetches
// segments, keys, maps and sub-playlists through the local proxy too. After the rewrite a playlist
// names no address but the proxy's own and inline keys ("data:" in EXT-X-KEY and
// EXT-X-SESSION-KEY): a line whose address has another scheme is dropped (an address line together
// with the tags that describe only it). Comments and attributes that only end in "URI" (a date
// range's X-ASSET-URI) stay as written. Master and media playlists are treated alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace proxy {

// "http://127.0.0.1:{port}/proxy?url=" followed by the percent-encoded absolute address. The
// address is resolved against base as a browser would; when that fails the text itself is encoded.
// An address that already points at this proxy (same port) comes back as it is.
std::string proxied_url(std::string_view address, std::string_view base, std::uint16_t port);

struct RewriteLimits {
  std::size_t max_output = std::size_t(64) << 20;   // the whole rewritten text
  std::size_t max_address = std::size_t(16) << 10;  // one proxy address written into it
};

// The playlist with its addresses proxied (a leading UTF-8 byte-order mark is left out): lines
// split at "\n" (a trailing "\r" dropped), blank lines kept empty, comments copied, tag lines
// ("#EXT...") copied except for the value of their first URI attribute, address lines trimmed and
// proxied, lines of other schemes dropped as above. EXT-X-DEFINE lines stay, so the player can
// still put variables into other attributes; one that takes its value from the playlist address's
// query is written with the value it found there (the player's own address is the proxy's). Every
// output line ends with "\n". Expects valid UTF-8.
// The text is measured before it is built, and built in one buffer of exactly its length; admit,
// when given, is asked with that length first and may refuse it.
// Errors (the work stops at the first): "rewritten playlist larger than {max_output} bytes",
// "playlist address longer than {max_address} bytes", "no room for the rewritten playlist"
// (admit refused).
core::Result<std::string> rewrite_playlist(std::string_view text, std::string_view base,
                                           std::uint16_t port, const RewriteLimits& limits = {},
                                           const std::function<bool(std::size_t)>& admit = {});

}  // namespace proxy
