// A playlist's variables (#EXT-X-DEFINE), substituted into its addresses before they are wrapped
// into proxy addresses (internal to the proxy). Once wrapped, an address is percent-encoded and
// the player can no longer substitute "{$name}" in it.
//
// Known to the proxy: NAME/VALUE definitions, and QUERYPARAM ones, whose value is the parameter
// of that name in the query of the playlist's own address (the one after redirects, against which
// its relative addresses resolve too), percent-decoded; the bytes of it that could split a line,
// close a quoted attribute or make text that is not UTF-8 (control characters, DEL, '"', invalid
// UTF-8) are percent-encoded again, as an address writes them. IMPORT takes a value from the
// master playlist the player read before; the proxy fetches each list on its own and does not
// know it, so references to it stay as written.
//
// The playlist is hostile: names are [A-Za-z0-9_-]+, at most kMaxVariables are kept (the first
// definition of a name wins, as later ones are errors), NAME/VALUE values are views into the
// playlist (nothing is copied; a query value is at most as long as the address), and every
// substitution is bounded by its caller.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace proxy {

class Variables {
 public:
  static constexpr std::size_t kMaxVariables = 1000;

  // Every definition in text, on the lines the rewrite reads (list_lines.h); base: the playlist's
  // address. text must outlive the result.
  static Variables defined_in(std::string_view text, std::string_view base);

  // text with each "{$name}" of a known variable replaced by its value (once: values are not
  // searched again); references to unknown names stay as written. Nothing when the result would
  // be longer than max bytes.
  std::optional<std::string> substitute(std::string_view text, std::size_t max) const;

  // The value the playlist's address gave a QUERYPARAM variable (never holding a control
  // character, '"' or invalid UTF-8), or nothing.
  std::optional<std::string_view> from_query(std::string_view name) const;

  bool empty() const { return values_.empty(); }

 private:
  struct Value {
    std::string_view text;  // NAME/VALUE: a view into the playlist
    std::string decoded;    // QUERYPARAM: made from the address
    bool from_query = false;
    std::string_view view() const { return from_query ? std::string_view(decoded) : text; }
  };
  std::map<std::string_view, Value> values_;
};

}  // namespace proxy
