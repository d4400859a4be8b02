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
#include <array>
#include <cstdint>
#include <cstdio>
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

// The percent-encode sets, each including the ones before it.
enum class EncodeSet { C0Control, Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::C0Control:
      return false;
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
             c == '@' || (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void encode_append(std::string& out, unsigned char c, EncodeSet set) {
  if (in_set(c, set)) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
  } else {
    out += char(c);
  }
}

std::string encode(std::string_view s, EncodeSet set) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) encode_append(out, c, set);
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

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // serialized
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;
  bool opaque = false;
  std::string opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool special() const { return is_special(scheme); }

  void copy_authority(const Url& from) {
    username = from.username;
    password = from.password;
    host = from.host;
    port = from.port;
  }

  void shorten_path() {
    if (!path.empty()) path.pop_back();
  }

  std::string serialize() const {
    std::string out = scheme + ":";
    if (host) {
      out += "//";
      if (!username.empty() || !password.empty()) {
        out += username;
        if (!password.empty()) out += ":" + password;
        out += "@";
      }
      out += *host;
      if (port) out += ":" + std::to_string(*port);
    }
    if (opaque) {
      out += opaque_path;
    } else {
      if (!host && path.size() > 1 && path[0].empty()) out += "/.";
      for (const auto& seg : path) out += "/" + seg;
    }
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
  }
};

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
  Scheme,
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

std::string preprocess(std::string_view raw) {
  std::size_t b = 0, e = raw.size();
  while (b < e && (unsigned char)raw[b] <= 0x20) ++b;
  while (e > b && (unsigned char)raw[e - 1] <= 0x20) --e;
  std::string out;
  out.reserve(e - b);
  for (std::size_t i = b; i < e; ++i)
    if (raw[i] != '\t' && raw[i] != '\n' && raw[i] != '\r') out += raw[i];
  return out;
}

std::optional<Url> parse(std::string_view raw, const Url* base) {
  const std::string input = preprocess(raw);
  const auto n = static_cast<std::ptrdiff_t>(input.size());
  constexpr int kEof = -1;
  auto at = [&](std::ptrdiff_t i) -> int {
    return (i >= 0 && i < n) ? (unsigned char)input[std::size_t(i)] : kEof;
  };

  Url url;
  State state = State::SchemeStart;
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // "?" and "#" open the query and the fragment from several states.
  auto open_query_or_fragment = [&](int c) {
    if (c == '?') {
      url.query = "";
      state = State::Query;
    } else {
      url.fragment = "";
      state = State::Fragment;
    }
  };

  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::SchemeStart:
        if (c != kEof && is_alpha((unsigned char)c)) {
          buffer += lower(char(c));
          state = State::Scheme;
        } else {
          state = State::NoScheme;
          --p;
        }
        break;

      case State::Scheme:
        if (c != kEof && (is_alpha((unsigned char)c) || is_digit((unsigned char)c) || c == '+' ||
                          c == '-' || c == '.')) {
          buffer += lower(char(c));
        } else if (c == ':') {
          url.scheme = buffer;
          buffer.clear();
          if (url.scheme == "file") return std::nullopt;  // not carried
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
          buffer.clear();
          state = State::NoScheme;
          p = -1;
        }
        break;

      case State::NoScheme:
        if (!base || (base->opaque && c != '#')) return std::nullopt;
        if (base->opaque && c == '#') {
          url.scheme = base->scheme;
          url.opaque = true;
          url.opaque_path = base->opaque_path;
          url.query = base->query;
          url.fragment = "";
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
        url.scheme = base->scheme;
        if (c == '/' || (url.special() && c == '\\')) {
          state = State::RelativeSlash;
        } else {
          url.copy_authority(*base);
          url.path = base->path;
          url.query = base->query;
          if (c == '?' || c == '#') {
            open_query_or_fragment(c);
          } else if (c != kEof) {
            url.query.reset();
            url.shorten_path();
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
        const bool slash = c == '/' || (url.special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (double_dot(buffer)) {
            url.shorten_path();
            if (!slash) url.path.emplace_back();
          } else if (single_dot(buffer) && !slash) {
            url.path.emplace_back();
          } else if (!single_dot(buffer)) {
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?' || c == '#') open_query_or_fragment(c);
        } else {
          encode_append(buffer, (unsigned char)c, EncodeSet::Path);
        }
        break;
      }

      case State::OpaquePath:
        if (c == '?' || c == '#') {
          open_query_or_fragment(c);
        } else if (c != kEof) {
          encode_append(url.opaque_path, (unsigned char)c, EncodeSet::C0Control);
        }
        break;

      case State::Query:
        if (c == '#' || c == kEof) {
          *url.query += encode(buffer, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
          buffer.clear();
          if (c == '#') open_query_or_fragment(c);
        } else {
          buffer += char(c);
        }
        break;

      case State::Fragment:
        if (c != kEof) encode_append(*url.fragment, (unsigned char)c, EncodeSet::Fragment);
        break;
    }
    if (c == kEof && p >= n) break;
  }
  return url;
}

}  // namespace

std::optional<std::string> resolve_url(std::string_view base, std::string_view ref) {
  auto b = parse(base, nullptr);
  if (!b) return std::nullopt;
  auto u = parse(ref, &*b);
  if (!u) return std::nullopt;
  return u->serialize();
}

}  // namespace net
