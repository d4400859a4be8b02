// WHATWG URL parsing, just enough to resolve the references that HLS playlists carry against an
// http(s) base and to serialize the result exactly as a browser would.
//
// Covered: special schemes other than "file" (http, https, ws, wss, ftp) and non-special schemes
// (opaque paths such as "data:" or "skd:", and "scheme://host/path"); dot segments, backslashes,
// credentials, IPv4 (including the hex/octal/short forms) and IPv6 hosts, default ports, and the
// percent-encode sets of each component. Left out, failing the parse instead: "file" URLs and hosts
// that need IDNA (non-ASCII after percent-decoding). Input is taken as UTF-8 bytes; every byte
// outside ASCII is percent-encoded on its own, which equals the standard's per-code-point encoding
// for valid UTF-8.
//
// Lists carry many thousands of references against one base, most of them a plain relative path
// or an http(s) address already in serialized form: the base is parsed once (UrlResolver), and
// such references are joined as they stand, with the parser kept for everything else.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/url.h"

namespace net {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int hex_value(unsigned char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// The percent-encode sets, each including the ones before it; one bit per set in a table.
enum class EncodeSet : std::uint8_t {
  C0Control = 1,
  Fragment = 2,
  Query = 4,
  SpecialQuery = 8,
  Path = 16,
  Userinfo = 32
};

constexpr std::array<std::uint8_t, 256> make_sets() {
  std::array<std::uint8_t, 256> t{};
  const auto any = [](unsigned c, std::string_view chars) {
    return chars.find(char(c)) != std::string_view::npos;
  };
  for (unsigned c = 0; c < 256; ++c) {
    if (c < 0x20 || c > 0x7E) {
      t[c] = 63;
      continue;
    }
    const bool fragment = any(c, " \"<>`");
    const bool query = any(c, " \"#<>");
    const bool special_query = query || c == '\'';
    const bool path = query || any(c, "?`{}");
    const bool userinfo = path || any(c, "/:;=@[\\]^|");
    t[c] = std::uint8_t((fragment ? 2 : 0) | (query ? 4 : 0) | (special_query ? 8 : 0) |
                        (path ? 16 : 0) | (userinfo ? 32 : 0));
  }
  return t;
}
constexpr std::array<std::uint8_t, 256> kSets = make_sets();

bool in_set(unsigned char c, EncodeSet set) { return (kSets[c] & std::uint8_t(set)) != 0; }

void encode_append(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    const char e[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(e, 3);
  } else {
    out += char(c);
  }
}

// Appends s encoded, runs of bytes that stay as they are at once.
void encode_append(std::string& out, std::string_view s, EncodeSet set) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (!in_set(c, set)) continue;
    out.append(s.data() + run, i - run);
    encode_append(out, c, set);
    run = i + 1;
  }
  out.append(s.data() + run, s.size() - run);
}

std::string encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  encode_append(out, s, set);
  return out;
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_special(std::string_view scheme) {
  return scheme == "file" || default_port(scheme).has_value();
}

}  // namespace

// The path is held serialized: every segment with the "/" before it ("" for no segment).
struct ParsedUrl {
  std::string scheme;
  bool special_ = false;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized
  std::optional<std::uint16_t> port;
  std::string path;
  bool opaque = false;
  std::string opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return special_; }

  void set_scheme(std::string s) {
    scheme = std::move(s);
    special_ = is_special(scheme);
  }

  void copy_authority(const ParsedUrl& from) {
    username = from.username;
    password = from.password;
    host = from.host;
    port = from.port;
  }

  void shorten_path() {
    const std::size_t last = path.rfind('/');
    if (last != std::string::npos) path.resize(last);
  }

  std::string serialize() const {
    std::string out;
    out.reserve(scheme.size() + 3 + username.size() + password.size() + 2 +
                (host ? host->size() : 0) + 6 + path.size() + opaque_path.size() + 2 +
                (query ? query->size() + 1 : 0) + (fragment ? fragment->size() + 1 : 0));
    out += scheme;
    out += ':';
    if (host) {
      out += "//";
      if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) {
          out += ':';
          out += password;
        }
        out += '@';
      }
      out += *host;
      if (port) {
        out += ':';
        out += std::to_string(*port);
      }
    }
    if (opaque) {
      out += opaque_path;
    } else {
      // A path whose first segment is empty must not read as an authority.
      if (!host && path.starts_with("//")) out += "/.";
      out += path;
    }
    if (query) {
      out += '?';
      out += *query;
    }
    if (fragment) {
      out += '#';
      out += *fragment;
    }
    return out;
  }
};

namespace {

using Url = ParsedUrl;

// ---- hosts ----

// A number of an IPv4 address part; nullopt when it is not one. Values beyond 2^32 are clamped so
// that the range checks below still fail them.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
  if (s.empty()) return std::nullopt;
  int radix = 10;
  if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    radix = 16;
    s.remove_prefix(2);
  } else if (s.size() >= 2 && s[0] == '0') {
    radix = 8;
    s.remove_prefix(1);
  }
  if (s.empty()) return 0;
  std::uint64_t v = 0;
  for (unsigned char c : s) {
    int d;
    if (radix == 16 && is_hex(c))
      d = hex_value(c);
    else if (radix == 10 && is_digit(c))
      d = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      d = c - '0';
    else
      return std::nullopt;
    v = v * std::uint64_t(radix) + std::uint64_t(d);
    if (v > (std::uint64_t(1) << 40)) v = std::uint64_t(1) << 40;
  }
  return v;
}

std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_number(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (unsigned char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view s) {
  auto parts = split_dots(s);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = ipv4_number(part);
    if (!n) return std::nullopt;
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  std::uint64_t limit = std::uint64_t(1) << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t addr = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) addr += numbers[i] << (8 * (3 - i));
  return std::to_string((addr >> 24) & 255) + "." + std::to_string((addr >> 16) & 255) + "." +
         std::to_string((addr >> 8) & 255) + "." + std::to_string(addr & 255);
}

std::optional<std::string> parse_ipv6(std::string_view in) {
  std::array<std::uint16_t, 8> a{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? (unsigned char)in[i] : -1; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      if (compress != -1) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && at(p) != -1 && is_hex((unsigned char)at(p))) {
      value = value * 16 + unsigned(hex_value((unsigned char)at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= std::size_t(length);
      if (piece > 6) return std::nullopt;
      int seen = 0;
      while (at(p) != -1) {
        int v4 = -1;
        if (seen > 0) {
          if (at(p) == '.' && seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (at(p) == -1 || !is_digit((unsigned char)at(p))) return std::nullopt;
        while (at(p) != -1 && is_digit((unsigned char)at(p))) {
          int n = at(p) - '0';
          if (v4 == -1)
            v4 = n;
          else if (v4 == 0)
            return std::nullopt;
          else
            v4 = v4 * 10 + n;
          if (v4 > 255) return std::nullopt;
          ++p;
        }
        a[std::size_t(piece)] = std::uint16_t(a[std::size_t(piece)] * 0x100 + v4);
        ++seen;
        if (seen == 2 || seen == 4) ++piece;
      }
      if (seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) return std::nullopt;
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    a[std::size_t(piece)] = std::uint16_t(value);
    ++piece;
  }
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(a[std::size_t(piece)], a[std::size_t(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialize: the first longest run of two or more zero pieces becomes "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    int j = i;
    while (j < 8 && a[std::size_t(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = (j == i) ? i + 1 : j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && a[std::size_t(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      out += (i == 0) ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    std::snprintf(buf, sizeof buf, "%x", unsigned(a[std::size_t(i)]));
    out += buf;
    if (i != 7) out += ":";
  }
  return out + "]";
}

bool forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool forbidden_domain_char(unsigned char c) {
  return forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

std::optional<std::string> parse_host(std::string_view in, bool opaque) {
  if (!in.empty() && in.front() == '[') {
    if (in.back() != ']' || in.size() < 2) return std::nullopt;
    return parse_ipv6(in.substr(1, in.size() - 2));
  }
  if (opaque) {
    for (unsigned char c : in)
      if (forbidden_host_char(c)) return std::nullopt;
    return encode(in, EncodeSet::C0Control);
  }
  std::string domain = percent_decode(in);
  // Non-ASCII needs IDNA mapping, which this resolver does not carry.
  for (char& c : domain) {
    if ((unsigned char)c >= 0x80) return std::nullopt;
    c = lower(c);
  }
  if (domain.empty()) return std::nullopt;
  for (unsigned char c : domain)
    if (forbidden_domain_char(c)) return std::nullopt;
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

// ---- paths ----

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
bool double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// ---- the parser ----

enum class State {
  SchemeStart,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment
};

// The input as the parser reads it: C0 controls and spaces at both ends removed, tabs and line
// ends taken out. A view of raw itself unless something inside had to go.
std::string_view preprocess(std::string_view raw, std::string& storage) {
  std::size_t b = 0, e = raw.size();
  while (b < e && (unsigned char)raw[b] <= 0x20) ++b;
  while (e > b && (unsigned char)raw[e - 1] <= 0x20) --e;
  raw = raw.substr(b, e - b);
  bool clean = true;
  for (char c : raw) clean = clean && c != '\t' && c != '\n' && c != '\r';
  if (clean) return raw;
  storage.reserve(raw.size());
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') storage += c;
  return storage;
}

bool scheme_char(unsigned char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}

// A path byte that neither ends a segment nor is encoded.
bool plain_path_byte(unsigned char c) {
  return !in_set(c, EncodeSet::Path) && c != '/' && c != '\\';
}

std::optional<Url> parse(std::string_view raw, const Url* base) {
  std::string storage;
  const std::string_view input = preprocess(raw, storage);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  constexpr int kEof = -1;
  auto at = [&](std::ptrdiff_t i) -> int {
    return (i >= 0 && i < n) ? (unsigned char)input[std::size_t(i)] : kEof;
  };
  // input from i to the first of the delimiters (or its end), and where that is.
  auto run_to = [&](std::ptrdiff_t i, std::string_view delimiters) {
    std::size_t end = find_delimiter(input, delimiters, std::size_t(i));
    if (end == std::string_view::npos) end = input.size();
    return std::pair{input.substr(std::size_t(i), end - std::size_t(i)),
                     static_cast<std::ptrdiff_t>(end)};
  };

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
  // Where the path segment being read starts (its "/") in url.path; npos between segments.
  std::size_t segment = std::string::npos;

  // "?" and "#" open the query and the fragment from several states.
  auto open_query_or_fragment = [&](int c) {
    if (c == '?') {
      url.query.emplace();
      url.query->reserve(input.size());
      state = State::Query;
    } else {
      url.fragment.emplace();
      state = State::Fragment;
    }
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        // The scheme is read whole here: without a ':' after it there is none.
        if (c != kEof && is_alpha((unsigned char)c)) {
          std::ptrdiff_t q = p + 1;
          while (q < n && scheme_char((unsigned char)input[std::size_t(q)])) ++q;
          if (at(q) != ':') {
            state = State::NoScheme;
            p = -1;
            break;
          }
          std::string scheme(input.substr(std::size_t(p), std::size_t(q - p)));
          for (char& ch : scheme) ch = lower(ch);
          p = q;
          if (scheme == "file") return std::nullopt;  // not carried
          url.set_scheme(std::move(scheme));
          if (url.special() && base && base->scheme == url.scheme) {
            state = State::SpecialRelativeOrAuthority;
          } else if (url.special()) {
            state = State::SpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::PathOrAuthority;
            ++p;
          } else {
            url.opaque = true;
            state = State::OpaquePath;
          }
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::NoScheme:
        if (!base || (base->opaque && c != '#')) return std::nullopt;
        if (base->opaque && c == '#') {
          url.set_scheme(base->scheme);
          url.opaque = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment.emplace();
          state = State::Fragment;
        } else {
          if (base->scheme == "file") return std::nullopt;
          state = State::Relative;
          --p;
        }
        break;

      case State::SpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::Relative;
          --p;
        }
        break;

      case State::PathOrAuthority:
        if (c == '/') {
          state = State::Authority;
        } else {
          state = State::Path;
          --p;
        }
        break;

      case State::Relative:
        url.set_scheme(base->scheme);
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.copy_authority(*base);
          if (c == '?' || c == '#' || c == kEof) {
            url.path = base->path;
            url.query = base->query;
            if (c != kEof) open_query_or_fragment(c);
          } else {
            // The base's path without its last segment, then the reference's.
            const std::size_t last = base->path.rfind('/');
            url.path.reserve(base->path.size() + input.size() + 8);
            url.path.assign(base->path, 0, last == std::string::npos ? 0 : last);
            state = State::Path;
            --p;
          }
        }
        break;

      case State::RelativeSlash:
        if (url.special() && (c == '/' || c == '\\')) {
          state = State::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::Authority;
        } else {
          url.copy_authority(*base);
          state = State::Path;
          --p;
        }
        break;

      case State::SpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          state = State::SpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::SpecialAuthorityIgnoreSlashes;
          --p;
        }
        break;

      case State::SpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::Authority;
          --p;
        }
        break;

      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (unsigned char b : buffer) {
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            encode_append(password_token_seen ? url.password : url.username, b,
                          EncodeSet::Userinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::Host;
        } else {
          buffer += char(c);
        }
        break;

      case State::Host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          --p;
          if (url.special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !url.special());
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::PathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += char(c);
        }
        break;

      case State::Port:
        if (c != kEof && is_digit((unsigned char)c)) {
          buffer += char(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (url.special() && c == '\\')) {
          if (!buffer.empty()) {
            unsigned long v = 0;
            for (char d : buffer) {
              v = v * 10 + unsigned(d - '0');
              if (v > 65535) return std::nullopt;
            }
            auto def = default_port(url.scheme);
            if (def && *def == v)
              url.port.reset();
            else
              url.port = std::uint16_t(v);
            buffer.clear();
          }
          state = State::PathStart;
          --p;
        } else {
          return std::nullopt;
        }
        break;

      case State::PathStart:
        if (url.special()) {
          state = State::Path;
          if (c != '/' && c != '\\') --p;
        } else if (c == '?' || c == '#') {
          open_query_or_fragment(c);
        } else if (c != kEof) {
          state = State::Path;
          if (c != '/') --p;
        }
        break;

      case State::Path: {
        if (segment == std::string::npos) {
          segment = url.path.size();
          url.path += '/';
        }
        if (c != kEof && plain_path_byte((unsigned char)c)) {
          std::ptrdiff_t q = p + 1;
          while (q < n && plain_path_byte((unsigned char)input[std::size_t(q)])) ++q;
          url.path.append(input.data() + p, std::size_t(q - p));
          p = q - 1;
          break;
        }
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          const std::string_view written = std::string_view(url.path).substr(segment + 1);
          if (double_dot(written)) {
            url.path.resize(segment);
            url.shorten_path();
            if (!slash) url.path += '/';
          } else if (single_dot(written)) {
            url.path.resize(segment);
            if (!slash) url.path += '/';
          }
          segment = std::string::npos;
          if (c == '?' || c == '#') open_query_or_fragment(c);
        } else {
          encode_append(url.path, (unsigned char)c, EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?' || c == '#') {
          open_query_or_fragment(c);
        } else if (c != kEof) {
          const auto [text, end] = run_to(p, "?#");
          encode_append(url.opaque_path, text, EncodeSet::C0Control);
          p = end - 1;
        }
        break;

      case State::Query:
        if (c == '#') {
          open_query_or_fragment(c);
        } else if (c != kEof) {
          const auto [text, end] = run_to(p, "#");
          encode_append(*url.query, text,
                        url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          p = end - 1;
        }
        break;

      case State::Fragment:
        if (c != kEof) {
          encode_append(*url.fragment, input.substr(std::size_t(p)), EncodeSet::Fragment);
          p = n - 1;
        }
        break;
    }
    if (c == kEof && p >= n) break;
  }
  return url;
}

// ---- references written as the parser would write them ----
//
// Most references in a list are a relative path, or an absolute http(s) address already in its
// serialized form, with a query and without anything the parser changes. Those are recognised
// and joined without a parse; anything else takes the parser.

// A path (after the authority, or a relative reference's) with no byte the parser encodes or
// reads as a slash, and no dot segment.
bool path_as_is(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      const std::string_view segment = path.substr(start, i - start);
      if (segment.size() <= 6 && (single_dot(segment) || double_dot(segment))) return false;
      start = i + 1;
    } else if (!plain_path_byte((unsigned char)path[i])) {
      return false;
    }
  }
  return true;
}

// What follows a special URL's path ("", "?query", "#fragment", "?query#fragment") with no byte
// the parser encodes.
bool tail_as_is(std::string_view tail) {
  const std::size_t hash = tail.find('#');
  const std::string_view query = tail.substr(0, hash);
  for (std::size_t i = 1; i < query.size(); ++i)
    if (in_set((unsigned char)query[i], EncodeSet::SpecialQuery)) return false;
  if (hash != std::string_view::npos)
    for (unsigned char c : tail.substr(hash + 1))
      if (in_set(c, EncodeSet::Fragment)) return false;
  return true;
}

// An IPv4 address as the parser writes one: four numbers up to 255, without leading zeros.
bool ipv4_as_is(std::string_view host) {
  int parts = 0;
  for (std::size_t start = 0; start <= host.size(); ++parts) {
    const std::size_t dot = std::min(host.find('.', start), host.size());
    const std::string_view part = host.substr(start, dot - start);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    unsigned v = 0;
    for (char d : part) {
      if (!is_digit((unsigned char)d)) return false;
      v = v * 10 + unsigned(d - '0');
    }
    if (v > 255) return false;
    start = dot + 1;
  }
  return parts == 4;
}

// A lower-case host name whose last label is no number (so not an IPv4 address), or an IPv4
// address as the parser writes it.
bool host_as_is(std::string_view host) {
  for (char c : host)
    if (!((c >= 'a' && c <= 'z') || is_digit((unsigned char)c) || c == '.' || c == '-'))
      return false;
  std::string_view name = host;
  if (name.ends_with('.')) name.remove_suffix(1);
  const std::size_t dot = name.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if (!last.empty() && last[0] >= 'a' && last[0] <= 'z') return true;
  return ipv4_as_is(host);
}

// The serialization of an absolute "http://" or "https://" reference that is already written as
// one (only a missing "/" for an empty path added); nothing when it is not so written.
std::optional<std::string> absolute_as_is(std::string_view ref) {
  std::size_t at;
  std::string_view default_port;
  if (ref.starts_with("http://")) {
    at = 7;
    default_port = "80";
  } else if (ref.starts_with("https://")) {
    at = 8;
    default_port = "443";
  } else {
    return std::nullopt;
  }
  const std::size_t host_end = std::min(find_delimiter(ref, ":/?#", at), ref.size());
  if (!host_as_is(ref.substr(at, host_end - at))) return std::nullopt;
  std::size_t path = host_end;
  if (path < ref.size() && ref[path] == ':') {
    path = std::min(find_delimiter(ref, "/?#", host_end), ref.size());
    const std::string_view port = ref.substr(host_end + 1, path - host_end - 1);
    if (port.empty() || port.size() > 5 || port[0] == '0' || port == default_port)
      return std::nullopt;
    unsigned long v = 0;
    for (char d : port) {
      if (!is_digit((unsigned char)d)) return std::nullopt;
      v = v * 10 + unsigned(d - '0');
    }
    if (v > 65535) return std::nullopt;
  }
  const std::size_t tail = std::min(find_delimiter(ref, "?#", path), ref.size());
  if (!path_as_is(ref.substr(path, tail - path)) || !tail_as_is(ref.substr(tail)))
    return std::nullopt;
  if (path < ref.size() && ref[path] == '/') return std::string(ref);
  std::string out;
  out.reserve(ref.size() + 1);
  out.append(ref.substr(0, path));
  out += '/';
  out.append(ref.substr(path));
  return out;
}

// Whether ref is a relative path (with its query and fragment) that the parser joins to its
// base's folder as it stands.
bool relative_as_is(std::string_view ref) {
  if (ref.empty() || ref[0] == '/' || ref[0] == '?' || ref[0] == '#') return false;
  const std::size_t tail = std::min(find_delimiter(ref, "?#"), ref.size());
  const std::string_view path = ref.substr(0, tail);
  // A ':' in the first segment could end a scheme.
  if (path.substr(0, path.find('/')).find(':') != std::string_view::npos) return false;
  return path_as_is(path) && tail_as_is(ref.substr(tail));
}

// An absolute address as absolute_as_is wrote it, split into its parts without the parser (the
// bases of a manifest's many elements are mostly such, made by a resolver).
Url split_as_is(std::string_view rest) {
  Url url;
  const std::size_t colon = rest.find(':');
  url.set_scheme(std::string(rest.substr(0, colon)));
  rest.remove_prefix(colon + 3);
  const std::size_t path = rest.find('/');
  std::string_view authority = rest.substr(0, path);
  rest.remove_prefix(path);
  if (const std::size_t port = authority.find(':'); port != std::string_view::npos) {
    unsigned v = 0;
    for (char d : authority.substr(port + 1)) v = v * 10 + unsigned(d - '0');
    url.port = std::uint16_t(v);
    authority = authority.substr(0, port);
  }
  url.host = std::string(authority);
  const std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  const std::size_t question = rest.find('?');
  if (question != std::string_view::npos) {
    url.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }
  url.path = std::string(rest);
  return url;
}

}  // namespace

UrlResolver::UrlResolver(std::string_view base) {
  if (auto as_is = absolute_as_is(base)) {
    // Parts are split off only when a reference needs the parser (resolve).
    as_is_ = std::move(*as_is);
    directory_ = as_is_;
  } else if (auto parsed = parse(base, nullptr)) {
    if (parsed->special() && parsed->host && !parsed->opaque) directory_ = parsed->serialize();
    parsed_ = std::make_unique<const ParsedUrl>(std::move(*parsed));
  } else {
    return;
  }
  // A special URL's path begins with "/", and nothing after it does before its query.
  directory_.resize(std::min(find_delimiter(directory_, "?#"), directory_.size()));
  directory_.resize(directory_.rfind('/') + 1);
}

UrlResolver::~UrlResolver() = default;
UrlResolver::UrlResolver(UrlResolver&&) noexcept = default;
UrlResolver& UrlResolver::operator=(UrlResolver&&) noexcept = default;

std::optional<std::string> UrlResolver::resolve(std::string_view ref) const {
  if (!parsed_ && as_is_.empty()) return std::nullopt;
  if (!directory_.empty() && relative_as_is(ref)) {
    std::string out;
    out.reserve(directory_.size() + ref.size());
    out += directory_;
    out += ref;
    return out;
  }
  if (auto as_is = absolute_as_is(ref)) return as_is;
  std::optional<ParsedUrl> split;
  if (!parsed_) split = split_as_is(as_is_);
  auto u = parse(ref, parsed_ ? parsed_.get() : &*split);
  if (!u) return std::nullopt;
  return u->serialize();
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view ref) {
  return UrlResolver(base).resolve(ref);
}

std::optional<std::string> parse_url(std::string_view absolute) {
  if (auto as_is = absolute_as_is(absolute)) return as_is;
  auto u = parse(absolute, nullptr);
  if (!u) return std::nullopt;
  return u->serialize();
}

}  // namespace net
