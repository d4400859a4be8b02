// The udp/rtp/srt option table on arbitrary addresses, against a model of how libavformat 5.1
// reads an address it is given (written here apart from the table, from udp.c, rtpproto.c,
// libsrt.c and av_find_info_tag / av_url_split).
//
// Byte 0 picks the scheme; the rest is the address after "scheme:". When the table keeps an
// address: what goes before the query is unchanged; the kept address is kept as it is; every
// option libavformat finds in it is one of the table's; every number it reads (its buffer's cut,
// "+" made a blank, strtol's blanks, sign, leading zeros, bases and overflow) lies within the
// table's bounds, and a localport equals the port libavformat reads from the address; every text
// reaches it whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "player/stream_query.h"

namespace {

// av_find_info_tag: the value of the first pair whose key (cut to 127 bytes) is tag, at most
// size - 1 bytes of it, each "+" made a blank; nothing when no key is tag.
std::optional<std::string> find_info_tag(std::string_view info, std::string_view tag, std::size_t size) {
  std::size_t p = 0;
  if (p < info.size() && info[p] == '?') ++p;
  for (;;) {
    std::string key;
    while (p < info.size() && info[p] != '=' && info[p] != '&') {
      if (key.size() < 127) key += info[p];
      ++p;
    }
    std::string value;
    if (p < info.size() && info[p] == '=') {
      ++p;
      while (p < info.size() && info[p] != '&') {
        if (value.size() < size - 1) value += info[p] == '+' ? ' ' : info[p];
        ++p;
      }
    }
    if (key == tag) return value;
    if (p >= info.size()) return std::nullopt;
    ++p;  // past the "&"
  }
}

bool c_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// strtoll: blanks, a sign, then digits of base (0: "0x" hex, a leading "0" octal, else decimal)
// as far as they go; past the range, its end.
std::int64_t c_strtoll(std::string_view s, int base) {
  std::size_t i = 0;
  while (i < s.size() && c_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
  };
  if ((base == 0 || base == 16) && i + 2 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
      digit(s[i + 2]) < 16) {
    base = 16;
    i += 2;
  } else if (base == 0) {
    base = i < s.size() && s[i] == '0' ? 8 : 10;
  }
  unsigned __int128 n = 0;
  bool over = false;
  for (; i < s.size() && digit(s[i]) < base; ++i) {
    n = n * base + digit(s[i]);
    if (n > (unsigned __int128)std::numeric_limits<std::int64_t>::max() + 1) {
      over = true;
      n = (unsigned __int128)std::numeric_limits<std::int64_t>::max() + 1;
    }
  }
  if (negative) return over || n > (unsigned __int128)std::numeric_limits<std::int64_t>::max()
                           ? std::numeric_limits<std::int64_t>::min()
                           : -static_cast<std::int64_t>(n);
  return n > (unsigned __int128)std::numeric_limits<std::int64_t>::max() ? std::numeric_limits<std::int64_t>::max()
                                                                          : static_cast<std::int64_t>(n);
}

// atoi as glibc has it: strtol, then an int.
std::int64_t c_atoi(std::string_view s) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(c_strtoll(s, 10))));
}

// av_url_split's port of "scheme:" + rest; -1 when it names none.
std::int64_t url_port(std::string_view rest) {
  std::size_t p = 0;
  if (p < rest.size() && rest[p] == '/') ++p;
  if (p < rest.size() && rest[p] == '/') ++p;
  const std::size_t ls = std::min(rest.find_first_of("/?#", p), rest.size());
  while (true) {
    const std::size_t at = rest.find('@', p);
    if (at == std::string_view::npos || at >= ls) break;
    p = at + 1;
  }
  if (p < rest.size() && rest[p] == '[') {
    const std::size_t brk = rest.find(']', p);
    if (brk != std::string_view::npos && brk < ls) {
      if (brk + 1 < rest.size() && rest[brk + 1] == ':') return c_atoi(rest.substr(brk + 2));
      return -1;
    }
  }
  const std::size_t col = rest.find(':', p);
  if (col != std::string_view::npos && col < ls) return c_atoi(rest.substr(col + 1));
  return -1;
}

// The buffer each reader copies a value into.
std::size_t buffer_size(std::string_view scheme) { return scheme == "rtp" ? 1024 : 256; }
// The keys libsrt reads in C's bases.
int base_of(std::string_view scheme, std::string_view key) { return scheme == "srt" && key == "maxbw" ? 0 : 10; }

void check_kept(std::string_view scheme, std::string_view rest, std::string_view kept) {
  const std::size_t q = rest.find('?');
  if (kept.substr(0, q) != rest.substr(0, q)) std::abort();
  const auto again = player::bounded_stream_query(scheme, kept);
  if (!again || *again != kept) std::abort();
  const std::size_t kq = kept.find('?');
  if (kq == std::string_view::npos) return;
  const std::string_view info = kept.substr(kq);
  // Every key libavformat may look for, and the value it finds for it.
  std::string_view pairs = kept.substr(kq + 1);
  while (true) {
    const std::size_t amp = pairs.find('&');
    const std::string_view pair = pairs.substr(0, amp);
    const std::string_view key = pair.substr(0, pair.find('='));
    const std::string_view written = pair.find('=') == std::string_view::npos ? "" : pair.substr(pair.find('=') + 1);
    if (!key.empty()) {
      const auto option = player::stream_option(scheme, key);
      if (!option) std::abort();
      const auto read = find_info_tag(info, key, buffer_size(scheme));
      if (!read) std::abort();
      if (option->number) {
        const std::int64_t v = c_strtoll(*read, base_of(scheme, key));
        if (v < option->low || v > option->high) std::abort();
        if (option->own_port && v != url_port(rest)) std::abort();
        // This pair too, had it come first.
        std::string alone(written.substr(0, buffer_size(scheme) - 1));
        for (char& c : alone)
          if (c == '+') c = ' ';
        const std::int64_t w = c_strtoll(alone, base_of(scheme, key));
        if (w < option->low || w > option->high) std::abort();
      } else if (written.size() > buffer_size(scheme) - 1) {
        std::abort();
      }
    }
    if (amp == std::string_view::npos) break;
    pairs.remove_prefix(amp + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static constexpr std::string_view kSchemes[] = {"udp", "rtp", "srt"};
  const std::string_view scheme = kSchemes[data[0] % 3];
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (const auto kept = player::bounded_stream_query(scheme, rest)) check_kept(scheme, rest, *kept);
  return 0;
}
