// URL helpers: percent-encoding of query values and path segments, percent-decoding, and WHATWG
// resolution of a reference against a base (for the proxy's playlist rewriting).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace net {

// Percent-encodes every byte except A-Z a-z 0-9 - . _ ~ (the unreserved set).
std::string percent_encode(std::string_view s);
// Decodes %XX sequences (invalid ones are kept as written); '+' is kept as '+'.
std::string percent_decode(std::string_view s);

// Resolves ref against base as the WHATWG URL standard does, for special schemes (http, https)
// and the cases playlists meet; nullopt when base is not an absolute URL or ref cannot be parsed.
std::optional<std::string> resolve_url(std::string_view base, std::string_view ref);

}  // namespace net
