/*
 * Reads a player's request head into a Request, decides whether the request may be served, and
 * writes the fixed answer heads the proxy sends back. parse_request first handles an absolute-form
 * target: one naming this proxy becomes an origin-form line, and any other becomes a direct fetch.
 * It then strips a space tag, picks the route (preflight, /proxy, /list, /h/, /t/ or /d/) and
 * gathers the headers that is_authorised and the upstream fetch use. body_start and its helpers
 * look at the first bytes of an upstream body, past an ID3v2 tag and in UTF-8 or UTF-16, to tell a
 * playlist from other content. They answer Undecided until enough bytes have arrived.
 */
#include "proxy/protocol.h"

#include <algorithm>

#include "core/utf8.h"
#include "net/url.h"
#include "proxy/address_space.h"
#include "proxy/icy.h"
#include "proxy/loop_guard.h"
#include "proxy/path_address.h"
#include "proxy/ranges.h"
#include "proxy/stream_sessions.h"
#include "proxy/utf16_text.h"

namespace proxy {
namespace {

// Only A-Z change; every other byte, UTF-8 included, passes unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

}  // namespace

namespace {

// The authority of an absolute-form http target and where its path begins; nothing for a target
// of another form.
std::optional<std::pair<std::string_view, std::size_t>> absolute_authority(std::string_view target) {
  static constexpr std::string_view kHttp = "http://";
  if (target.size() < kHttp.size() || !core::ascii_iequals(target.substr(0, kHttp.size()), kHttp))
    return std::nullopt;
  // The authority ends at the first "/", "?" or "#", or at the end of the target. The returned
  // index is where the path begins within the target.
  const std::size_t end = std::min(target.find_first_of("/?#", kHttp.size()), target.size());
  return std::pair{target.substr(kHttp.size(), end - kHttp.size()), end};
}

}  // namespace

Request parse_request(std::string_view head, std::uint16_t port) {
  Request req;
  // Invalid UTF-8 is replaced. Every view in lines points into text, so text must outlive them.
  const std::string text = core::utf8_lossy(head);
  std::vector<std::string_view> lines;
  // Looping while start <= size makes an empty head give one empty line, so lines.front() below
  // always exists. A head ending in "\n" gives a final empty line.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t nl = text.find('\n', start);
    std::string_view line(text.data() + start,
                          (nl == std::string::npos ? text.size() : nl) - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }

  std::string_view request_line = lines.front();
  // What a player's libavformat sends to its proxy: "GET http://{authority}{path} HTTP/1.1".
  // Naming the proxy itself, it is the request it wraps; naming anyone else, it is a fetch of
  // that address under the rules of /proxy?url=.
  std::string unwrapped;
  static constexpr std::string_view kGet = "GET ";
  if (request_line.starts_with(kGet)) {
    std::string_view target = request_line.substr(kGet.size());
    target = target.substr(0, target.find(' '));
    if (const auto authority = absolute_authority(target)) {
      if (port != 0 && authority->first == "127.0.0.1:" + std::to_string(port)) {
        const std::string_view path = request_line.substr(kGet.size() + authority->second);
        // A target at this proxy with no "/" after the authority (for instance "?..." right after
        // it) is left as sent, and no route below matches it.
        if (path.starts_with('/')) {
          unwrapped = std::string(kGet) + std::string(path);
          request_line = unwrapped;
        }
      } else {
        req.kind = RequestKind::Fetch;
        req.absolute = true;
        req.target = std::string(target);
        // Clearing the line keeps every route check below from matching.
        request_line = {};
      }
    }
  }
  // A proxy address a list named carries the list's space (address_space.h): what it names may
  // reach no more private one.
  std::string untagged;
  if (request_line.starts_with("GET /")) {
    // Without a space, npos minus 4 is huge, and substr simply takes the rest of the line.
    const std::string_view target = request_line.substr(kGet.size(), request_line.find(' ', kGet.size()) - kGet.size());
    Untagged u = untag(target);
    // A Loopback bound leaves the line as sent. Any other bound rebuilds the line from the
    // untagged target and whatever followed it, such as " HTTP/1.1".
    if (u.bound != Space::Loopback) {
      req.bound = u.bound;
      untagged = std::string(kGet) + u.target + std::string(request_line.substr(kGet.size() + target.size()));
      request_line = untagged;
    }
  }
  static constexpr std::string_view kFetch = "GET /proxy?url=";
  static constexpr std::string_view kList = "GET /list?url=";
  if (request_line.starts_with("OPTIONS")) {
    req.kind = RequestKind::Preflight;
  } else if (request_line.starts_with(kFetch) || request_line.starts_with(kList)) {
    // Both prefixes share the rest of the handling, and only list_only tells them apart.
    req.list_only = request_line.starts_with(kList);
    std::string_view raw = request_line.substr(req.list_only ? kList.size() : kFetch.size());
    raw = raw.substr(0, raw.find(' '));
    // An empty url= leaves kind untouched. A decoded target that is not valid UTF-8 is emptied,
    // while kind stays Fetch.
    if (!raw.empty()) {
      req.kind = RequestKind::Fetch;
      req.target = net::percent_decode(raw);
      if (!core::is_valid_utf8(req.target)) req.target.clear();
    }
  } else if (request_line.starts_with("GET /h/")) {
    // substr(4) drops "GET " and keeps the "/h/" that list_form_target expects; the /t/ and /d/
    // branches below do the same.
    std::string_view raw = request_line.substr(4);
    if (auto target = list_form_target(raw.substr(0, raw.find(' ')))) {
      req.kind = RequestKind::Fetch;
      req.target = std::move(target->manifest);
      req.list_key = std::move(target->key);
    }
  } else if (request_line.starts_with("GET /t/")) {
    std::string_view raw = request_line.substr(4);
    if (auto target = remux_form_target(raw.substr(0, raw.find(' ')))) {
      req.kind = RequestKind::Fetch;
      // The fetch targets the segment, while the init address and both ranges stay in req.remux.
      req.target = target->segment.address;
      req.remux = std::move(*target);
    }
  } else if (request_line.starts_with("GET /d/")) {
    std::string_view raw = request_line.substr(4);
    if (auto target = path_form_target(raw.substr(0, raw.find(' ')))) {
      req.kind = RequestKind::Fetch;
      req.target = std::move(*target);
    }
  }

  static const std::string kStreamName = lower_ascii(kStreamHeader);
  std::vector<std::string> ranges;
  std::vector<std::string> tokens;
  std::vector<std::string> icy_asks;
  // Headers run until the first empty line, and lines without a colon are skipped.
  for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
    std::size_t colon = lines[i].find(':');
    if (colon == std::string_view::npos) continue;
    // Names are trimmed and lower-cased before matching, so "Range" and " range " count as the
    // same header.
    std::string name = lower_ascii(core::trim_unicode(lines[i].substr(0, colon)));
    std::string value(core::trim_unicode(lines[i].substr(colon + 1)));
    // Only these three headers go upstream as sent; host, origin and via are kept for
    // is_authorised.
    if (name == "accept" || name == "user-agent" || name == "accept-language")
      req.forward.emplace_back(std::move(name), std::move(value));
    else if (name == "host")
      req.hosts.push_back(std::move(value));
    else if (name == "origin")
      req.origins.push_back(std::move(value));
    else if (name == kViaName)
      req.vias.push_back(std::move(value));
    else if (name == "range")
      ranges.push_back(std::move(value));
    else if (name == kStreamName)
      tokens.push_back(std::move(value));
    else if (name == kIcyAsk)
      icy_asks.push_back(std::move(value));
  }
  // A stream token counts only when it was sent exactly once. The range below is never forwarded
  // for a list or remux request, and only when range_to_forward accepts it.
  if (tokens.size() == 1) req.stream_token = std::move(tokens.front());
  // Two ranges could be read either way: neither goes.
  if (ranges.size() == 1 && req.list_key.empty() && !req.remux)
    if (auto range = range_to_forward(ranges.front()))
      req.forward.emplace_back("range", std::move(*range));
  // The ICY ask goes upstream only for a request with a stream token, sent once, with the value
  // exactly "1".
  if (!req.stream_token.empty() && icy_asks.size() == 1 && icy_asks.front() == "1")
    req.forward.emplace_back(kIcyAsk, "1");
  return req;
}

bool is_authorised(const Request& req, std::uint16_t port,
                   const std::vector<std::string>& allowed_origins) {
  const std::string host = "127.0.0.1:" + std::to_string(port);
  if (req.absolute) {
    if (req.stream_token.empty()) return false;
  } else {
    if (req.hosts.empty()) return false;
    for (const auto& h : req.hosts)
      if (h != host) return false;
  }
  // At least one Origin is needed, and each must match an entry of allowed_origins exactly.
  if (req.origins.empty()) return false;
  for (const auto& o : req.origins)
    if (std::find(allowed_origins.begin(), allowed_origins.end(), o) == allowed_origins.end())
      return false;
  // A Via carrying the proxy's own mark means the request has already passed through it.
  for (const auto& v : req.vias)
    if (carries_own_mark(v)) return false;
  return true;
}

bool has_invalid_header_value(const net::Headers& headers) {
  for (const auto& [name, value] : headers)
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  return false;
}

// A null pointer, or any byte outside tab and printable ASCII, gives application/octet-stream;
// otherwise the upstream value is returned as is.
std::string answer_content_type(const std::string* upstream) {
  if (!upstream) return "application/octet-stream";
  for (unsigned char c : *upstream)
    if (!(c == '\t' || (c >= 0x20 && c <= 0x7E))) return "application/octet-stream";
  return *upstream;
}

namespace {

// The list headers alone, in UTF-8 text.
BodyStart header_start(std::string_view first_bytes) {
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // HLS and M3U lists, and the lists of the form "[section]" then "FileN=address" that libmpv
  // reads itself (PLS, ASF references and internet shortcuts).
  static constexpr std::string_view kMarks[] = {"#EXTM3U", "[playlist]", "[reference]",
                                                "[internetshortcut]"};
  // Fewer bytes than a BOM, all matching its start, could still become one, so more bytes are
  // needed.
  if (first_bytes.size() < kBom.size() && kBom.starts_with(first_bytes))
    return BodyStart::Undecided;
  if (first_bytes.starts_with(kBom)) first_bytes.remove_prefix(kBom.size());
  const std::size_t text = first_bytes.find_first_not_of(" \t\r\n");
  // Only blanks, or nothing at all, after the BOM cannot decide the question yet.
  if (text == std::string_view::npos) return BodyStart::Undecided;
  first_bytes.remove_prefix(text);
  bool undecided = false;
  for (std::string_view mark : kMarks) {
    // Each mark is compared, ignoring case, over as many bytes as are present. Example: "#EXT"
    // gives Undecided, "#extm3u" gives Playlist and "<?xml" gives Other.
    const std::size_t n = std::min(mark.size(), first_bytes.size());
    if (!core::ascii_iequals(first_bytes.substr(0, n), mark.substr(0, n))) continue;
    if (n == mark.size()) return BodyStart::Playlist;
    undecided = true;
  }
  return undecided ? BodyStart::Undecided : BodyStart::Other;
}

}  // namespace

std::optional<std::size_t> id3v2_tag_length(std::string_view first_bytes) {
  // libavformat's reading of a tag header: "ID3", a version byte and a revision byte other than
  // 0xFF, flags, and a size of four 7-bit bytes; a footer (flag 0x10) adds ten bytes more.
  static constexpr std::size_t kHeader = 10;
  const std::size_t n = std::min(first_bytes.size(), kHeader);
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(first_bytes[i]); };
  // The bytes seen so far must agree with "ID3". After that, bytes 3 and 4 must not be 0xFF, byte
  // 5 (the flags) may be anything, and bytes 6 to 9 must be below 0x80.
  bool header = std::string_view("ID3").starts_with(first_bytes.substr(0, std::min<std::size_t>(n, 3)));
  for (std::size_t i = 3; header && i < n; ++i)
    header = i == 5 || (i < 5 ? byte(i) != 0xFF : byte(i) < 0x80);
  // No tag, or an empty input, gives 0. A partial match that is shorter than the header gives
  // nothing, which means more bytes are needed.
  if (!header || first_bytes.empty()) return 0;
  if (n < kHeader) return std::nullopt;
  // Each size byte carries 7 bits. Example: bytes 00 00 02 01 give 2*128+1 = 257, which is 267
  // with the header and 277 with a footer.
  const std::size_t size = (std::size_t(byte(6)) << 21) | (std::size_t(byte(7)) << 14) |
                           (std::size_t(byte(8)) << 7) | std::size_t(byte(9));
  return kHeader + size + ((byte(5) & 0x10) ? kHeader : 0);
}

BodyStart body_start(std::string_view first_bytes) {
  const auto tag = id3v2_tag_length(first_bytes);
  // An unknown tag length, or a tag running past the bytes read so far, cannot decide the question
  // yet.
  if (!tag || *tag > first_bytes.size()) return BodyStart::Undecided;
  first_bytes.remove_prefix(*tag);
  // A list in UTF-16 is read by its characters (libmpv reads those too).
  if (first_bytes == "\xFF" || first_bytes == "\xFE") return BodyStart::Undecided;
  if (starts_with_utf16_bom(first_bytes)) {
    // Only whole 16-bit units are converted, and a trailing odd byte is left out. Text that
    // converts to nothing stays Undecided.
    const std::string text = utf8_from_utf16(first_bytes.substr(0, first_bytes.size() & ~std::size_t(1)));
    return text.empty() ? BodyStart::Undecided : header_start(text);
  }
  return header_start(first_bytes);
}

std::string preflight_answer() {
  // The preflight allows any origin, any header, and the GET and OPTIONS methods, and then closes
  // the connection.
  return "HTTP/1.1 204 No Content\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
         "Access-Control-Allow-Headers: *\r\n"
         "Connection: close\r\n"
         "Content-Length: 0\r\n"
         "\r\n";
}

std::string bad_request_answer() {
  return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

std::string forbidden_answer() {
  return "HTTP/1.1 403 Forbidden\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

namespace {

std::string proxy_error_answer(std::string_view status_line, std::string_view description) {
  // The description goes into a plain body after "proxy error: ", and its length is given in
  // Content-Length.
  std::string body = "proxy error: " + std::string(description);
  return std::string(status_line) +
         "\r\n"
         "Access-Control-Allow-Origin: *\r\n"
         "Content-Length: " +
         std::to_string(body.size()) +
         "\r\n"
         "Connection: close\r\n"
         "\r\n" +
         body;
}

}  // namespace

std::string bad_gateway_answer(std::string_view description) {
  return proxy_error_answer("HTTP/1.1 502 Bad Gateway", description);
}

std::string busy_answer() { return proxy_error_answer("HTTP/1.1 503 Service Unavailable", "busy"); }

std::string success_head(long status, std::string_view content_type,
                         std::optional<std::uint64_t> content_length, std::string_view extra) {
  // The reason phrase is "OK" whatever the status.
  std::string head = "HTTP/1.1 " + std::to_string(status) +
                     " OK\r\n"
                     "Access-Control-Allow-Origin: *\r\n"
                     "Content-Type: ";
  head += content_type;
  head += "\r\n";
  // Without a length, the head announces chunked encoding, so the caller must then send the body
  // in chunks.
  if (content_length)
    head += "Content-Length: " + std::to_string(*content_length) + "\r\n";
  else
    head += "Transfer-Encoding: chunked\r\n";
  // extra is inserted as given, so it must consist of whole header lines, each ending in "\r\n".
  head += extra;
  head += "Connection: close\r\n\r\n";
  return head;
}

}  // namespace proxy
