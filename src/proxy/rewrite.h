// HLS playlist rewriting: every address in a playlist (address lines, and every URI attribute of a
// tag line, SERVER-URI for content steering) has the playlist's variables put in, is made absolute
// against the playlist's final URL and is wrapped into a proxy address, so the player fetches
// segments, keys, maps and sub-playlists through the local proxy too. Lines and attributes are
// read as libavformat's HLS reader reads them, so that no address it would fetch is left as
// written. After the rewrite a playlist names no address but the proxy's own and inline keys
// ("data:" in EXT-X-KEY and EXT-X-SESSION-KEY): a line whose address has another scheme is dropped
// (an address line together with the tags that describe only it; a tag with such an address among
// its others). Comments and attributes that only end in "URI" (a date range's X-ASSET-URI) stay as
// written. Master and media playlists are treated alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/mapped_text.h"
#include "core/result.h"
#include "proxy/address_space.h"

namespace proxy {

// "http://127.0.0.1:{port}/proxy?url=" followed by the percent-encoded absolute address. The
// address is resolved against base as a browser would; when that fails the text itself is encoded.
// An address that already points at this proxy (same port, either form) comes back as it is.
std::string proxied_url(std::string_view address, std::string_view base, std::uint16_t port);

// How a rewritten list writes its proxy addresses.
enum class AddressForm {
  // The path form (path_address.h): what libavformat's HLS reader and the page's player read.
  // libavformat sees the provider's own path in this form: its probe of each HLS segment takes
  // a hint from the path's extension.
  Path,
  // The query form of proxied_url: for a list read by libmpv's list reader, whose entries the
  // player checks and routes as new loads (player/entry_route.h), knowing this form.
  Query,
};

struct RewriteLimits {
  std::size_t max_output = std::size_t(64) << 20;   // the whole rewritten text
  std::size_t max_address = std::size_t(16) << 10;  // one proxy address written into it
};

// The playlist with its addresses proxied (a leading UTF-8 byte-order mark is left out): lines
// end at "\n", "\r", "\r\n" or a NUL byte, as libavformat reads them; blank lines are kept empty,
// comments copied, tag lines ("#EXT...") copied except for the values of their address attributes,
// read as libavformat reads an attribute list (tag_attributes.h: quoted or bare, each one of a
// name) and written back quoted; address lines trimmed and proxied, lines of other schemes dropped
// as above. A segment's EXTINF has a title, not attributes. An EXT-X-MAP that repeats the one in
// effect (the same address and BYTERANGE, no EXT-X-KEY since, none under a key) is left out: the
// player keeps every MAP it reads for the stream's life. EXT-X-DEFINE lines stay, so the player can
// still put variables into other attributes; one that takes its value from the playlist address's
// query is written with the value it found there (the player's own address is the proxy's). Every
// output line ends with "\n". Expects valid UTF-8.
// The text is measured before it is built, and built in one buffer of exactly its length; admit,
// when given, is asked with that length first and may refuse it.
// Errors (the work stops at the first): "rewritten playlist larger than {max_output} bytes",
// "playlist address longer than {max_address} bytes", "no room for the rewritten playlist"
// (admit refused).
// bound: the space of the address the list came from; every proxy address written carries it
// (address_space.h), so that what the list names cannot reach a more private space.
core::Result<core::MappedText> rewrite_playlist(std::string_view text, std::string_view base,
                                                std::uint16_t port, const RewriteLimits& limits = {},
                                                const std::function<bool(std::size_t)>& admit = {},
                                                AddressForm form = AddressForm::Path,
                                                Space bound = Space::Loopback);

// Whether a list is HLS: it holds #EXT-X-TARGETDURATION, #EXT-X-STREAM-INF or
// #EXT-X-MEDIA-SEQUENCE, the tags by which libavformat knows one. Such a list is a stream, never
// a list of files to play one after the other.
bool is_hls_list(std::string_view text);

}  // namespace proxy
