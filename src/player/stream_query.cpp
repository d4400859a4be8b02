#include "player/stream_query.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace player {

namespace {

enum class Value {
  Number,       // decimal digits only, within [low, high]
  Size,         // decimal digits only, at least low; more than high is lowered to high
  Word,         // one of words, exactly
  Text,         // any text of length within [low, high]
  Address,      // one IP literal
  AddressList,  // IP literals separated by ",", at most high characters in all
  OwnPort,      // decimal digits only: the port the address itself names
};

struct Rule {
  std::string_view key;
  Value value;
  std::int64_t low = 0;
  std::int64_t high = 0;
  std::array<std::string_view, 4> words{};
};

constexpr std::int64_t kMiB = 1 << 20;

// A stream's own read time-out, in microseconds for all three. At most the players' network
// time-out (mpv_store.cpp, 30 s); never 0, which would wait on a silent stream for ever.
constexpr std::int64_t kMaxTimeoutUs = 30'000'000;
// libavformat's udp and srt readers take a value into 256 bytes and cut the rest off silently: a
// longer source list or stream id would be read as something other than what it says.
constexpr std::int64_t kMaxReadText = 255;

// Multicast and unicast MPEG-TS over udp. Refused among others: localport naming another port
// than the address's, and local_port (bind a port the address does not name), connect, dscp,
// broadcast, bitrate, burst_bits (for sending), udplite_coverage.
constexpr std::array kUdpRules = {
    // The receive ring, in 188-byte packets, allocated at open and filled while the player is
    // paused; libavformat's default (7*4096, about 5 MB) is the most, as the players' own
    // demuxer bound does not see this memory.
    Rule{"fifo_size", Value::Size, 0, 7 * 4096},
    // What a full ring does to the stream (drop packets or end it).
    Rule{"overrun_nonfatal", Value::Number, 0, 1},
    // The socket's receive buffer: kernel memory, 8 MiB holds a second of a 64 Mbit/s stream.
    Rule{"buffer_size", Value::Size, 0, 8 * kMiB},
    Rule{"timeout", Value::Size, 1, kMaxTimeoutUs},
    // The largest udp datagram.
    Rule{"pkt_size", Value::Number, 1, 65536},
    // Shares the port with other receivers of the same group on this machine.
    Rule{"reuse", Value::Number, 0, 1},
    Rule{"reuse_socket", Value::Number, 0, 1},
    // Source-specific multicast: the senders to take or to ignore. libavformat resolves each
    // name it is given, so only IP literals: no name lookups chosen by a provider.
    Rule{"sources", Value::AddressList, 0, kMaxReadText},
    Rule{"block", Value::AddressList, 0, kMaxReadText},
    // The interface a multicast group is joined on (and the socket bound to): an IP literal.
    Rule{"localaddr", Value::Address},
    // The hop limit of what the socket sends: a receiver sends nothing.
    Rule{"ttl", Value::Number, 0, 255},
    // The port bound for a unicast stream, and ignored for a multicast one: the address's own
    // port binds what the address alone would.
    Rule{"localport", Value::OwnPort, 1, 65535},
};

// RTP over udp: the receive settings of udp that apply. Refused among others: localport,
// localrtpport, localrtcpport, rtcpport (ports the address does not name), connect,
// write_to_source, ttl, dscp, and fec (opens further ports, and sends).
constexpr std::array kRtpRules = {
    Rule{"buffer_size", Value::Size, 0, 8 * kMiB},
    Rule{"timeout", Value::Size, 1, kMaxTimeoutUs},
    Rule{"pkt_size", Value::Number, 1, 65536},
    Rule{"sources", Value::AddressList, 0, kMaxReadText},
    Rule{"block", Value::AddressList, 0, kMaxReadText},
    Rule{"localaddr", Value::Address},
};

// SRT as a caller. Refused among others: listen_timeout, inputbw, oheadbw, sndbuf,
// kmrefreshrate, kmpreannounce (for listeners and senders), mss, ipttl, iptos, lossmaxttl,
// minversion, smoother, messageapi, linger, and tsbpddelay (an old name of latency).
constexpr std::array kSrtRules = {
    // Listener and rendezvous bind the address and wait for anyone on the network to call in.
    Rule{"mode", Value::Word, 0, 0, {"caller"}},
    // How long the receiver holds packets for their repair, in microseconds: 5 s covers several
    // round trips of any path; the buffer for them grows with it.
    Rule{"latency", Value::Size, 0, 5'000'000},
    Rule{"rcvlatency", Value::Size, 0, 5'000'000},
    Rule{"peerlatency", Value::Size, 0, 5'000'000},
    // SRT's own limits for an encrypted stream.
    Rule{"passphrase", Value::Text, 10, 79},
    Rule{"pbkeylen", Value::Word, 0, 0, {"0", "16", "24", "32"}},
    Rule{"enforced_encryption", Value::Number, 0, 1},
    // How a provider names the stream to its server.
    Rule{"streamid", Value::Text, 0, kMaxReadText},
    Rule{"timeout", Value::Size, 1, kMaxTimeoutUs},
    // In milliseconds.
    Rule{"connect_timeout", Value::Size, 1, 30'000},
    // SRT's largest payload in live mode.
    Rule{"payload_size", Value::Number, 1, 1456},
    Rule{"pkt_size", Value::Number, 1, 1456},
    // File mode is for whole files: no late packet is ever dropped and its buffers grow.
    Rule{"transtype", Value::Word, 0, 0, {"live"}},
    // The receive buffer, in bytes: at most SRT's default (8192 packets of 1500 bytes).
    Rule{"rcvbuf", Value::Size, 1, 8192 * 1500},
    // The flow window, in packets: from SRT's least to its default.
    Rule{"ffs", Value::Size, 32, 25600},
    Rule{"tlpktdrop", Value::Number, 0, 1},
    Rule{"nakreport", Value::Number, 0, 1},
    // The most the connection sends a second, in bytes (0: relative to the input): a caller that
    // receives sends only its acknowledgements.
    Rule{"maxbw", Value::Size, 0, std::int64_t(1) << 40},
};

// A scheme's table, and how many bytes of a value its libavformat reader takes (its buffer, less
// the closing NUL): udp.c and libsrt.c read into 256 bytes, rtpproto.c into 1024.
struct Table {
  std::span<const Rule> rules;
  std::size_t read_bytes = 0;
};

std::optional<Table> table(std::string_view scheme) {
  if (scheme == "udp") return Table{kUdpRules, 255};
  if (scheme == "rtp") return Table{kRtpRules, 1023};
  if (scheme == "srt") return Table{kSrtRules, 255};
  return std::nullopt;
}

// Decimal digits only; nothing for anything else (a sign, blanks, hex).
std::optional<std::int64_t> digits(std::string_view v) {
  if (v.empty()) return std::nullopt;
  std::int64_t n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    // Past every bound here: the rest cannot bring it back, and n cannot overflow.
    n = n > (std::int64_t(1) << 40) ? n : n * 10 + (c - '0');
  }
  return n;
}

bool ip_literal(std::string_view v) {
  if (v.empty() || v.size() >= INET6_ADDRSTRLEN) return false;
  const std::string text(v);
  unsigned char out[sizeof(in6_addr)];
  return ::inet_pton(AF_INET, text.c_str(), out) == 1 || ::inet_pton(AF_INET6, text.c_str(), out) == 1;
}

// What libavformat's av_find_info_tag copies of a value: its first read_bytes bytes, each "+"
// made a blank.
std::string as_read(std::string_view raw, std::size_t read_bytes) {
  std::string v(raw.substr(0, read_bytes));
  for (char& c : v)
    if (c == '+') c = ' ';
  return v;
}

// The port an address names, as av_url_split reads it: after the last "@" of the part before the
// first "/", "?" or "#", behind "[...]:" or the first ":", by atoi. Nothing when it names none.
std::optional<std::int64_t> named_port(std::string_view rest) {
  for (int i = 0; i < 2 && rest.starts_with('/'); ++i) rest.remove_prefix(1);
  std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  std::string_view port;
  if (const auto close = host.find(']'); host.starts_with('[') && close != std::string_view::npos) {
    if (close + 1 >= host.size() || host[close + 1] != ':') return std::nullopt;
    port = host.substr(close + 2);
  } else if (const auto colon = host.find(':'); colon != std::string_view::npos) {
    port = host.substr(colon + 1);
  } else {
    return std::nullopt;
  }
  // atoi reads leading digits and stops at anything else; more digits than a port has make no
  // port at all here.
  std::size_t end = 0;
  while (end < port.size() && port[end] >= '0' && port[end] <= '9') ++end;
  return digits(port.substr(0, end));
}

// The value as it goes to libavformat, or nothing when it is refused. It is judged as libavformat
// reads it (cut to read_bytes, leading zeros and all): "timeout=" and 300 zeros before a number
// is read as 0, which waits for ever. A number goes out written plainly, so that what is read
// is what was judged.
std::optional<std::string> bounded_value(const Rule& rule, std::string_view raw, std::size_t read_bytes,
                                         std::optional<std::int64_t> port) {
  const std::string read = as_read(raw, read_bytes);
  const std::string_view v = read;
  // Anything else must reach libavformat whole.
  if (rule.value != Value::Number && rule.value != Value::Size && rule.value != Value::OwnPort &&
      raw.size() > read_bytes)
    return std::nullopt;
  switch (rule.value) {
    case Value::Number: {
      const auto n = digits(v);
      if (!n || *n < rule.low || *n > rule.high) return std::nullopt;
      return std::to_string(*n);
    }
    case Value::Size: {
      const auto n = digits(v);
      if (!n || *n < rule.low) return std::nullopt;
      return std::to_string(std::min(*n, rule.high));
    }
    case Value::OwnPort: {
      const auto n = digits(v);
      if (!n || *n < rule.low || *n > rule.high || n != port) return std::nullopt;
      return std::to_string(*n);
    }
    case Value::Word:
      for (auto w : rule.words)
        if (!w.empty() && w == v) return std::string(raw);
      return std::nullopt;
    case Value::Text:
      if (static_cast<std::int64_t>(v.size()) < rule.low || static_cast<std::int64_t>(v.size()) > rule.high)
        return std::nullopt;
      return std::string(raw);
    case Value::Address:
      return ip_literal(v) ? std::optional<std::string>(raw) : std::nullopt;
    case Value::AddressList: {
      if (v.empty() || static_cast<std::int64_t>(v.size()) > rule.high) return std::nullopt;
      for (std::size_t from = 0;;) {
        const auto comma = v.find(',', from);
        if (!ip_literal(v.substr(from, comma - from))) return std::nullopt;
        if (comma == std::string_view::npos) return std::string(raw);
        from = comma + 1;
      }
    }
  }
  return std::nullopt;
}

// One "key=value" pair as it goes to libavformat, or nothing when it is refused.
std::optional<std::string> bounded_pair(const Table& table, std::string_view pair, std::optional<std::int64_t> port) {
  const auto eq = pair.find('=');
  const std::string_view key = pair.substr(0, eq);
  // A key alone reads as an empty value.
  const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
  for (const Rule& rule : table.rules) {
    if (rule.key != key) continue;
    const auto bounded = bounded_value(rule, value, table.read_bytes, port);
    if (!bounded) return std::nullopt;
    if (*bounded == value) return std::string(pair);
    return std::string(key) + "=" + *bounded;
  }
  return std::nullopt;
}

}  // namespace

std::optional<StreamOption> stream_option(std::string_view scheme, std::string_view key) {
  const auto rules = table(scheme);
  if (!rules) return std::nullopt;
  for (const Rule& rule : rules->rules) {
    if (rule.key != key) continue;
    const bool number = rule.value == Value::Number || rule.value == Value::Size || rule.value == Value::OwnPort;
    return StreamOption{number, rule.value == Value::OwnPort, rule.low, rule.high};
  }
  return std::nullopt;
}

std::optional<std::string> bounded_stream_query(std::string_view scheme, std::string_view rest) {
  const auto rules = table(scheme);
  if (!rules) return std::string(rest);
  const auto port = named_port(rest);
  const auto query_at = rest.find('?');
  if (query_at == std::string_view::npos) return std::string(rest);
  std::string out(rest.substr(0, query_at + 1));
  std::string_view query = rest.substr(query_at + 1);
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    // Nothing between two "&" names nothing.
    if (!pair.empty()) {
      const auto bounded = bounded_pair(*rules, pair, port);
      if (!bounded) return std::nullopt;
      out += *bounded;
    }
    if (amp != std::string_view::npos) out += '&';
  }
  return out;
}

}  // namespace player
