// The page's socket: writing to it, and seeing it close (internal to the proxy).
#pragma once

#include <initializer_list>
#include <string_view>

namespace proxy {

// Writes every piece, in order, in as few system calls as the socket takes (at most four pieces
// per call). False when the page has gone away or stopped reading for longer than the socket's
// send time-out.
bool send_all(int fd, std::initializer_list<std::string_view> pieces);

// True once the page has closed its side of the connection, or the connection broke. Bytes the
// page sent beyond its request do not count. Does not wait.
bool page_gone(int fd);

}  // namespace proxy
