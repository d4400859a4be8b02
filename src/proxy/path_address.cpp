#include "proxy/path_address.h"

#include <algorithm>
#include <array>

#include "core/utf8.h"
#include "net/url.h"

namespace proxy {
namespace {

constexpr std::string_view kPathForm = "/d/";
constexpr std::string_view kListForm = "/h/";
constexpr std::string_view kRemuxForm = "/t/";

// "http://127.0.0.1:{port}", written into a buffer of the caller's (no allocation per address).
std::string_view own_address(std::uint16_t port, std::array<char, 32>& buffer) {
  // kHost is 17 characters and a port has at most 5 digits, so the 32-byte buffer always holds the
  // result.
  constexpr std::string_view kHost = "http://127.0.0.1:";
  std::copy(kHost.begin(), kHost.end(), buffer.begin());
  char digits[5];
  std::size_t n = 0;
  // Digits come out lowest first and are written back in reverse, and the do-while yields "0" for
  // port 0. Example: 8080 gives the digits 0, 8, 0, 8, which are written out as "8080".
  do {
    digits[n++] = char('0' + port % 10);
    port = std::uint16_t(port / 10);
  } while (port != 0);
  std::size_t at = kHost.size();
  while (n > 0) buffer[at++] = digits[--n];
  return std::string_view(buffer.data(), at);
}

// Where the authority of "http://..." or "https://..." begins; 0 for another scheme.
std::size_t authority_start(std::string_view address) {
  for (std::string_view scheme : {"http://", "https://"})
    if (address.size() >= scheme.size() &&
        core::ascii_iequals(address.substr(0, scheme.size()), scheme))
      return scheme.size();
  return 0;
}

// "{first}-{last}" or "-".
void append_range(std::string& out, const AddressPart& part) {
  if (!part.ranged) {
    out += '-';
    return;
  }
  out += std::to_string(part.first);
  out += '-';
  out += std::to_string(part.last);
}

bool read_range(std::string_view text, AddressPart& part) {
  // "-" names the whole address and leaves part.ranged as it was, which is false in a fresh
  // RemuxTarget.
  if (text == "-") return true;
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) return false;
  const auto number = [](std::string_view digits, std::uint64_t& n) {
    // With at most 19 digits, n stays below 10^19, which is under the uint64_t limit of about
    // 1.8*10^19, so n * 10 + digit cannot overflow.
    if (digits.empty() || digits.size() > 19) return false;
    n = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      n = n * 10 + std::uint64_t(c - '0');
    }
    return true;
  };
  // Both numbers must read and first must not exceed last; "5-3" or "-7" leaves ranged false, and
  // the caller refuses the target.
  part.ranged = number(text.substr(0, dash), part.first) && number(text.substr(dash + 1), part.last) &&
                part.first <= part.last;
  return part.ranged;
}

}  // namespace

std::optional<std::string> path_form_address(std::string_view absolute, std::uint16_t port, Space bound) {
  const auto parsed = net::parse_url(absolute);
  if (!parsed) return std::nullopt;
  return path_form_of_parsed(*parsed, port, bound);
}

std::optional<std::string> path_form_of_parsed(std::string_view parsed, std::uint16_t port, Space bound) {
  const std::size_t authority = authority_start(parsed);
  if (authority == 0) return std::nullopt;
  std::array<char, 32> buffer;
  const std::string_view own = own_address(port, buffer);
  // An address already under this proxy's own prefix goes to retagged_own_address; only when that
  // gives nothing is it wrapped like any other address.
  if (parsed.starts_with(own))
    if (auto own_address = retagged_own_address(parsed, port, bound)) return own_address;
  // A special scheme's serialization always has a path, so its first "/" after the authority
  // begins it; "#" appears only as the fragment's mark.
  const std::size_t path = parsed.find('/', authority);
  if (path == std::string_view::npos) return std::nullopt;
  std::string_view rest = parsed.substr(path);
  // The fragment is cut from the path and query, while the origin before the path is
  // percent-encoded below so that it stays one path segment.
  rest = rest.substr(0, rest.find('#'));
  std::string out;
  const std::string_view tag = space_tag(bound);
  // path * 3 covers the origin even if every byte is encoded as %XX; the 1 is the slash after the
  // tag.
  out.reserve(own.size() + kPathForm.size() + tag.size() + 1 + path * 3 + rest.size());
  out += own;
  out += kPathForm;
  if (!tag.empty()) {
    out += tag;
    out += '/';
  }
  net::percent_encode_to(out, parsed.substr(0, path));
  out += rest;
  return out;
}

std::optional<std::string> path_form_target(std::string_view request_target) {
  if (!request_target.starts_with(kPathForm)) return std::nullopt;
  const std::string_view rest = request_target.substr(kPathForm.size());
  const std::size_t end = net::find_delimiter(rest, "/?");
  // The origin segment ends at the first "/" or "?" as sent. Decoding it first lets the checks
  // below catch characters that were sent encoded.
  const std::string origin = net::percent_decode(rest.substr(0, end));
  const std::size_t authority = authority_start(origin);
  if (authority == 0 || authority == origin.size()) return std::nullopt;
  // A decoded "/", "\", "?" or "#" in the authority would let the origin spill into the path or
  // query, so such a byte refuses the target. So does a blank, a control byte or a non-ASCII byte.
  for (std::size_t i = authority; i < origin.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(origin[i]);
    if (c <= 0x20 || c >= 0x7F || c == '/' || c == '\\' || c == '?' || c == '#')
      return std::nullopt;
  }
  // The decoded origin is joined to the rest as sent and parsed again, so the result is in the
  // parser's own form.
  return net::parse_url(origin +
                        std::string(end == std::string_view::npos ? "" : rest.substr(end)));
}

std::optional<std::string> list_form_address(std::string_view key, std::string_view absolute, std::uint16_t port,
                                             Space bound) {
  if (key.empty() || key.size() > kMaxListKeyBytes) return std::nullopt;
  const auto parsed = net::parse_url(absolute);
  if (!parsed) return std::nullopt;
  // This is built without bound, because the tag goes once onto the whole /h/ target below. An own
  // address comes back either unchanged (equal to parsed) or without the plain own "/d/" prefix,
  // and both are refused.
  auto path_form = path_form_of_parsed(*parsed, port);
  std::array<char, 32> buffer;
  const std::string own = std::string(own_address(port, buffer)) + std::string(kPathForm);
  // An address of this proxy comes back as it was: it is no manifest of a provider's.
  if (!path_form || *path_form == *parsed || !path_form->starts_with(own)) return std::nullopt;
  std::string target(kListForm);
  net::percent_encode_to(target, key);
  target += '/';
  // Keeps what followed own plus "/d/": the encoded origin, then the path and query.
  target.append(*path_form, own.size());
  return own.substr(0, own.size() - kPathForm.size()) + tag_target(target, bound);
}

std::optional<std::string> remux_form_address(const AddressPart& segment, const AddressPart& init,
                                              std::uint16_t port, Space bound) {
  // A range with first greater than last is refused before anything is parsed.
  for (const AddressPart* part : {&segment, &init})
    if (part->ranged && part->first > part->last) return std::nullopt;
  const auto parsed = net::parse_url(segment.address);
  const auto parsed_init = net::parse_url(init.address);
  // path_form_of_parsed checks the segment's scheme, but the init address needs its own http or
  // https check.
  if (!parsed || !parsed_init || authority_start(*parsed_init) == 0) return std::nullopt;
  auto path_form = path_form_of_parsed(*parsed, port);
  std::array<char, 32> buffer;
  const std::string_view own = own_address(port, buffer);
  // Addresses of this proxy are no provider's media.
  const std::string own_root = std::string(own) + "/";
  if (!path_form || parsed->starts_with(own_root) || parsed_init->starts_with(own_root) ||
      !path_form->starts_with(std::string(own) + std::string(kPathForm)))
    return std::nullopt;
  std::string target(kRemuxForm);
  // The init range comes first, then the segment range. Example: a whole init and segment bytes
  // 0-999 start the target as "/t/-/0-999/".
  append_range(target, init);
  target += '/';
  append_range(target, segment);
  target += '/';
  // The init address is encoded whole, with its fragment cut, so none of its slashes can split the
  // fields that remux_form_target reads.
  net::percent_encode_to(target, parsed_init->substr(0, parsed_init->find('#')));
  target += '/';
  // Appends what follows own plus "/d/" in the segment's path form: the encoded origin, then the
  // path and query.
  target.append(*path_form, own.size() + kPathForm.size());
  return std::string(own) + tag_target(target, bound);
}

std::optional<RemuxTarget> remux_form_target(std::string_view request_target) {
  if (!request_target.starts_with(kRemuxForm)) return std::nullopt;
  std::string_view rest = request_target.substr(kRemuxForm.size());
  std::string_view fields[3];
  for (auto& field : fields) {
    // Each of the three fields must end in "/". The encoded init address holds no raw slash, so
    // what remains starts at the segment's encoded origin.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    field = rest.substr(0, slash);
    rest.remove_prefix(slash + 1);
  }
  RemuxTarget t;
  if (!read_range(fields[0], t.init) || !read_range(fields[1], t.segment)) return std::nullopt;
  const auto init = net::parse_url(net::percent_decode(fields[2]));
  if (!init || authority_start(*init) == 0) return std::nullopt;
  t.init.address = *init;
  // The remainder is read as a path-form target by putting "/d/" back in front of it.
  auto segment = path_form_target(std::string(kPathForm) + std::string(rest));
  if (!segment) return std::nullopt;
  t.segment.address = std::move(*segment);
  return t;
}

std::optional<ListTarget> list_form_target(std::string_view request_target) {
  if (!request_target.starts_with(kListForm)) return std::nullopt;
  const std::string_view rest = request_target.substr(kListForm.size());
  const std::size_t slash = rest.find('/');
  // A slash at position 0 means the encoded key is empty.
  if (slash == std::string_view::npos || slash == 0) return std::nullopt;
  ListTarget t;
  t.key = net::percent_decode(rest.substr(0, slash));
  if (t.key.empty() || t.key.size() > kMaxListKeyBytes) return std::nullopt;
  // Blanks (0x20) pass, but control bytes, DEL and non-ASCII bytes refuse the key.
  for (unsigned char c : t.key)
    if (c < 0x20 || c >= 0x7F) return std::nullopt;
  auto manifest = path_form_target(std::string(kPathForm) + std::string(rest.substr(slash + 1)));
  if (!manifest) return std::nullopt;
  t.manifest = std::move(*manifest);
  return t;
}

}  // namespace proxy
