// A plain TCP client for talking to the proxy byte for byte (the tests check exact answers).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace proxytest {

// An open connection to 127.0.0.1:port; closed on destruction. Reads give up after 20 s.
class Conn {
 public:
  explicit Conn(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval tv{20, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) close();
  }
  ~Conn() { close(); }
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  bool send(std::string_view data) {
    while (!data.empty()) {
      ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(std::size_t(n));
    }
    return true;
  }

  // Up to max bytes (what one read gives); "" at the end or on a time-out.
  std::string read_some(std::size_t max = 65536) {
    std::string buf(max, '\0');
    ssize_t n = ::recv(fd_, buf.data(), max, 0);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return buf;
  }

  // Everything until the proxy closes.
  std::string read_all() {
    std::string all, piece;
    while (!(piece = read_some()).empty()) all += piece;
    return all;
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// One exchange: the whole answer to a request.
inline std::string round_trip(std::uint16_t port, std::string_view request) {
  Conn c(port);
  if (!c.ok() || !c.send(request)) return "<connect failed>";
  return c.read_all();
}

struct Answer {
  std::string status_line;
  std::vector<std::string> header_lines;  // as sent, in order
  std::string body;                       // de-chunked when chunked
  bool chunked = false;
  bool complete = true;  // a chunked body ended with its last chunk
  std::string header(std::string_view name) const {
    for (const auto& l : header_lines)
      if (l.size() > name.size() && l.compare(0, name.size(), name) == 0 && l[name.size()] == ':')
        return l.substr(name.size() + 2);
    return "";
  }
};

inline Answer parse_answer(const std::string& raw) {
  Answer a;
  std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return a;
  std::string head = raw.substr(0, end + 2);
  std::size_t pos = 0;
  for (std::size_t nl; (nl = head.find("\r\n", pos)) != std::string::npos; pos = nl + 2) {
    std::string line = head.substr(pos, nl - pos);
    if (a.status_line.empty())
      a.status_line = line;
    else
      a.header_lines.push_back(line);
  }
  std::string body = raw.substr(end + 4);
  a.chunked = a.header("Transfer-Encoding") == "chunked";
  if (!a.chunked) {
    a.body = body;
    return a;
  }
  a.complete = false;
  std::size_t p = 0;
  while (p < body.size()) {
    std::size_t nl = body.find("\r\n", p);
    if (nl == std::string::npos) break;
    std::size_t size = std::strtoul(body.substr(p, nl - p).c_str(), nullptr, 16);
    if (size == 0) {
      a.complete = body.compare(nl, 4, "\r\n\r\n") == 0;
      break;
    }
    a.body += body.substr(nl + 2, size);
    p = nl + 2 + size + 2;
  }
  return a;
}

// Resident memory of this process in bytes.
inline std::size_t rss_bytes() {
  std::ifstream f("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  f >> pages >> resident;
  return resident * std::size_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace proxytest
