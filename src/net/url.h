// URL helpers: percent-encoding of query values and path segments, percent-decoding, and WHATWG
// resolution of a reference against a base (for the proxy's playlist rewriting).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace net {

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (the unreserved set).
std::string percent_encode(std::string_view s);
// The same, appended to out.
void percent_encode_to(std::string& out, std::string_view s);
// Decodes %XX sequences (invalid ones are kept as written); '+' is kept as '+'.
std::string percent_decode(std::string_view s);

// Where the first of a few delimiters ("?#", ":/?#") is in an address, from `from` on; npos when
// none is. Spelled out because find_first_of searches the delimiters anew for every byte.
inline std::size_t find_delimiter(std::string_view s, std::string_view delimiters,
                                  std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i)
    for (char d : delimiters)
      if (s[i] == d) return i;
  return std::string_view::npos;
}

// Resolves ref against base as the WHATWG URL standard does, for special schemes (http, https)
// and the cases playlists meet; nullopt when base is not an absolute URL or ref cannot be parsed.
std::optional<std::string> resolve_url(std::string_view base, std::string_view ref);

// An absolute address parsed and serialized as resolve_url does against an opaque base ("about:
// blank"): nullopt for a reference or an address that does not parse.
std::optional<std::string> parse_url(std::string_view absolute);

struct ParsedUrl;

// resolve_url with its base parsed once, for the many references of one list. Immutable after
// construction: one resolver may be shared between threads.
class UrlResolver {
 public:
  explicit UrlResolver(std::string_view base);
  ~UrlResolver();
  UrlResolver(UrlResolver&&) noexcept;
  UrlResolver& operator=(UrlResolver&&) noexcept;

  // What resolve_url(base, ref) gives.
  std::optional<std::string> resolve(std::string_view ref) const;

 private:
  // The base: as it is written when it is an http(s) address in the parser's own form (parts
  // split off when needed), parsed otherwise; neither when it does not parse.
  std::string as_is_;
  std::unique_ptr<const ParsedUrl> parsed_;
  std::string directory_;  // the base up to its path's last "/", when that is where paths join
};

}  // namespace net
