// The program's local stream proxy, started once for the player tests: http and https streams
// reach the players through it, as in the program.
#include <gtest/gtest.h>

#include "app/proxy_port.h"
#include "proxy/server.h"

namespace {

class StreamProxy : public ::testing::Environment {
 public:
  void SetUp() override {
    proxy::start_hls_proxy();
    ASSERT_TRUE(app::wait_for_proxy_port(std::chrono::seconds(30))) << "the stream proxy did not start";
  }
};

[[maybe_unused]] const auto* const kProxy = ::testing::AddGlobalTestEnvironment(new StreamProxy);

}  // namespace
