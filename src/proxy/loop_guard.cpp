#include "proxy/loop_guard.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace proxy {
namespace {

// 127.0.0.0/8 all lands on the loopback interface; 0.0.0.0 as a destination means this host.
bool is_local_v4(std::uint32_t host_order) {
  return (host_order >> 24) == 127 || host_order == 0;
}

}  // namespace

bool reaches_proxy(const sockaddr& address, std::uint16_t port) {
  if (address.sa_family == AF_INET) {
    sockaddr_in in{};
    std::memcpy(&in, &address, sizeof in);
    return ntohs(in.sin_port) == port && is_local_v4(ntohl(in.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, &address, sizeof in6);
    if (ntohs(in6.sin6_port) != port) return false;
    const in6_addr& a = in6.sin6_addr;
    // "::" and "::1" reach this host too; refused as well, in case a listener shares the port.
    if (IN6_IS_ADDR_UNSPECIFIED(&a) || IN6_IS_ADDR_LOOPBACK(&a)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&a)) {
      std::uint32_t v4 = 0;
      std::memcpy(&v4, a.s6_addr + 12, sizeof v4);
      return is_local_v4(ntohl(v4));
    }
  }
  return false;
}

net::Options guarded_upstream(net::Options options, std::uint16_t port) {
  auto previous = std::move(options.allow_address);
  options.allow_address = [port, previous = std::move(previous)](const sockaddr& a) {
    return !reaches_proxy(a, port) && (!previous || previous(a));
  };
  return options;
}

bool carries_own_mark(std::string_view via_value) {
  const std::string_view pseudonym = kViaMark.substr(kViaMark.find(' ') + 1);
  return via_value.find(pseudonym) != std::string_view::npos;
}

}  // namespace proxy
