/*
 * Writes pieces to the page's socket with one sendmsg per round, resuming after partial writes,
 * and checks for a hang-up without blocking.
 */
#include "proxy/send.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace proxy {

bool send_all(int fd, std::initializer_list<std::string_view> pieces) {
  std::array<iovec, 4> iov{};
  std::size_t count = 0;
  for (auto piece : pieces)
    if (!piece.empty() && count < iov.size())
      iov[count++] = {const_cast<char*>(piece.data()), piece.size()};
  std::size_t i = 0;
  while (i < count) {
    msghdr msg{};
    msg.msg_iov = &iov[i];
    msg.msg_iovlen = count - i;
    // MSG_NOSIGNAL makes a closed page an EPIPE error, not a SIGPIPE.
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto left = static_cast<std::size_t>(n);
    while (i < count && left >= iov[i].iov_len) left -= iov[i++].iov_len;
    if (i < count) {
      iov[i].iov_base = static_cast<char*>(iov[i].iov_base) + left;
      iov[i].iov_len -= left;
    }
  }
  return true;
}

bool page_gone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  int r;
  while ((r = ::poll(&p, 1, 0)) < 0 && errno == EINTR) {
  }
  return r > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

}  // namespace proxy
