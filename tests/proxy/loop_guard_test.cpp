// Which connection addresses would reach the proxy itself.
#include "proxy/loop_guard.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace {

// Stands for the port the proxy listens on. reaches_proxy compares each case's port against it.
constexpr std::uint16_t kPort = 41234;

struct Case {
  std::string address;
  std::uint16_t port;
  bool reaches;
};

sockaddr_storage make(const Case& c) {
  sockaddr_storage s{};
  if (c.address.find(':') == std::string::npos) {
    auto* in = reinterpret_cast<sockaddr_in*>(&s);
    in->sin_family = AF_INET;
    in->sin_port = htons(c.port);
    EXPECT_EQ(::inet_pton(AF_INET, c.address.c_str(), &in->sin_addr), 1) << c.address;
  } else {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&s);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(c.port);
    EXPECT_EQ(::inet_pton(AF_INET6, c.address.c_str(), &in6->sin6_addr), 1) << c.address;
  }
  return s;
}

TEST(LoopGuard, AddressesThatReachTheProxy) {
  const Case cases[] = {
      {"127.0.0.1", kPort, true},
      {"127.0.0.2", kPort, true},
      {"127.255.255.254", kPort, true},
      {"0.0.0.0", kPort, true},
      {"::1", kPort, true},
      {"::", kPort, true},
      {"::ffff:127.0.0.1", kPort, true},
      {"::ffff:0.0.0.0", kPort, true},
      {"127.0.0.1", kPort + 1, false},
      {"::ffff:127.0.0.1", 80, false},
      {"10.0.0.1", kPort, false},
      {"192.168.1.10", kPort, false},
      {"128.0.0.1", kPort, false},
      {"::ffff:10.0.0.1", kPort, false},
      {"2001:db8::1", kPort, false},
  };
  for (const auto& c : cases) {
    auto s = make(c);
    EXPECT_EQ(proxy::reaches_proxy(reinterpret_cast<const sockaddr&>(s), kPort), c.reaches)
        << c.address << " port " << c.port;
  }
}

// The guard keeps the earlier allow_address check and adds its own: IPv6 is refused by the earlier
// check, the proxy's own address by the guard.
TEST(LoopGuard, GuardKeepsAnEarlierCheck) {
  net::Options o;
  o.allow_address = [](const sockaddr& a) { return a.sa_family == AF_INET; };
  auto guarded = proxy::guarded_upstream(o, kPort);
  auto v4_other = make({"10.0.0.1", 80, false});
  auto v4_self = make({"127.0.0.1", kPort, false});
  auto v6_other = make({"2001:db8::1", 80, false});
  EXPECT_TRUE(guarded.allow_address(reinterpret_cast<const sockaddr&>(v4_other)));
  EXPECT_FALSE(guarded.allow_address(reinterpret_cast<const sockaddr&>(v4_self)));
  EXPECT_FALSE(guarded.allow_address(reinterpret_cast<const sockaddr&>(v6_other)));
}

}  // namespace
