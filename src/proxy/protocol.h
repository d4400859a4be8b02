// The proxy's side of HTTP/1.1: reading a request head the page sent, deciding who may be
// answered, and the exact bytes of every answer head.
//
// Only these requests are understood: a line beginning "OPTIONS" (the CORS preflight),
// "GET /proxy?url={percent-encoded address}" and its path form "GET /d/{percent-encoded
// origin}{path}" (path_address.h), each also with the tag of an address space
// (address_space.h), a native player's DASH media list "GET /h/{key}/{percent-encoded
// origin}{path}" and its remuxed segment "GET /t/{ranges}/{init}/{origin}{path}"
// (path_address.h), and "GET http://{authority}{path}", the absolute form a
// player's libavformat sends to the proxy it is told to use for every request it makes. Everything
// else is a bad request. Answers always close the connection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/http.h"
#include "proxy/address_space.h"
#include "proxy/path_address.h"

namespace proxy {

enum class RequestKind { Preflight, Fetch, Bad };

struct Request {
  RequestKind kind = RequestKind::Bad;
  // Fetch: the decoded address; "" when it did not decode to UTF-8 (the fetch then fails).
  std::string target;
  // Fetch through the list address (GET /list?url=): only a list is answered, never a stream.
  bool list_only = false;
  // Fetch of an address named in absolute form ("GET http://host/path"), the way libavformat
  // asks its proxy for whatever a list names. One naming the proxy itself is read as the
  // request it wraps and is not absolute.
  bool absolute = false;
  // Fetch of a media list the proxy writes from a DASH manifest (GET /h/{key}/...): the list's
  // key, with target the manifest's upstream address; "" for every other request. It carries no
  // range: the list is the proxy's, whole.
  std::string list_key;
  // Fetch of a segment the proxy remuxes into MPEG-TS for a native player (GET /t/...): what the
  // address names, target being the segment's address (without its range). It carries no range:
  // the answer is the whole remuxed segment.
  std::optional<RemuxTarget> remux;
  // The page's headers passed on upstream: accept, user-agent and accept-language, names
  // lower-cased, values trimmed, in the order sent; then range, when the request has one Range
  // that range_to_forward takes (ranges.h); then a native player's ask for a station's titles
  // (icy.h), when it names a stream session. accept-encoding is not among them, so that
  // playlists arrive in plain text and can be rewritten (a provider that codes them unasked is
  // decoded, content_coding.h).
  net::Headers forward;
  std::vector<std::string> hosts;    // every Host value, trimmed
  std::vector<std::string> origins;  // every Origin value, trimmed
  std::vector<std::string> vias;     // every Via value, trimmed
  // The most private space the fetch may reach (address_space.h): the tag of the proxy address it
  // came to, Loopback (anywhere) when it has none.
  Space bound = Space::Loopback;
  // The stream session a native player's request names (stream_sessions.h); "" when it names
  // none or more than one. Never passed on upstream.
  std::string stream_token;
};

// head: the request head, up to and including its blank line (bytes as received). port: the
// proxy's own, so that an absolute-form request naming "http://127.0.0.1:{port}/..." is read as
// the origin-form request it wraps.
Request parse_request(std::string_view head, std::uint16_t port = 0);

// True when the request came to us and from a page we serve: every Host is "127.0.0.1:{port}"
// (at least one is present), every Origin is one of allowed_origins (at least one is present), and
// no Via carries the proxy's own mark. Keeps other web pages (and DNS-rebound names) from reading
// the local network through the proxy, also with requests that carry no Origin (an image, a
// no-cors fetch), and keeps the proxy from serving its own upstream requests.
// An absolute-form request names its host in its target, and its Host is the upstream's, as a
// proxy's client sends it: it is not held to the Host rule but must name a stream session (a
// browser never sends the absolute form to a server, so a DNS-rebound page cannot make one; the
// caller still checks that the session is known).
bool is_authorised(const Request& req, std::uint16_t port,
                   const std::vector<std::string>& allowed_origins);

// True when a forwarded header value holds a control character (it cannot go into a request).
bool has_invalid_header_value(const net::Headers& headers);

// The content type to send: the upstream one when it is printable ASCII, else
// "application/octet-stream".
std::string answer_content_type(const std::string* upstream);

// What the first bytes of a body say it is: a playlist when, after an optional UTF-8 byte-order
// mark and blanks, it starts with "#EXTM3U", "[playlist]", "[Reference]" or "[InternetShortcut]"
// (letter case aside); something else as soon as a byte differs (media starts with no blank: an
// MPEG-TS packet with 'G', an MP4 box with its size); undecided while the bytes so far fit both.
// This alone decides whether a body is held as a list: a segment's address may hold ".m3u8" (in
// its query) and a provider may label media with a list's type, and media is never held.
// An ID3v2 tag before those bytes is passed over, as libavformat's probe passes over one, and a
// body that starts as a tag is undecided until the tag ends.
enum class BodyStart { Playlist, Other, Undecided };
BodyStart body_start(std::string_view first_bytes);

// The bytes the ID3v2 tag a body starts with takes, by its header (its length with its footer;
// 0 when the body starts with none): may be more than first_bytes holds. Nothing while
// first_bytes is too short to tell.
std::optional<std::size_t> id3v2_tag_length(std::string_view first_bytes);

// Answer heads, each ending with its blank line.
std::string preflight_answer();
std::string bad_request_answer();
std::string forbidden_answer();
// Head and body of the upstream-failure answer: "proxy error: {description}".
std::string bad_gateway_answer(std::string_view description);
// Head and body of the refusal when the proxy already holds all the bytes it may: 503,
// "proxy error: busy".
std::string busy_answer();
// content_length: nullopt for a body of unknown length, sent chunked. extra: further header
// lines, each ending with "\r\n".
std::string success_head(long status, std::string_view content_type,
                         std::optional<std::uint64_t> content_length, std::string_view extra = {});

}  // namespace proxy
