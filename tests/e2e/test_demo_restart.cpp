// The demo service starts again at once on the ports of a run that has just ended, also
// when that run closed connections itself (its side then holds them in TIME_WAIT), and a
// second one never shares the ports of one that runs.
#include <gtest/gtest.h>

#include "server/demo_server.h"
#include "server/http_library.h"
#include "server/test_server.h"

namespace velnox::demo {
namespace {

TEST(DemoServer, RestartsAtOnceOnThePortsOfTheRunBefore) {
  DemoOptions options;
  options.debugPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  options.productionPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  options.httpPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  {
    DemoServer first(options);
    ASSERT_TRUE(first.start()) << first.error();
    // Asked to close, the server ends each connection first: its side keeps them in TIME_WAIT.
    httplib::Client client("127.0.0.1", options.httpPort);
    client.set_keep_alive(false);
    for (int i = 0; i < 3; ++i) {
      const auto response = client.Get("/notice", {{"Connection", "close"}});
      ASSERT_TRUE(response);
      EXPECT_EQ(response->status, 200);
    }
  }
  DemoServer second(options);
  EXPECT_TRUE(second.start()) << second.error();
  httplib::Client client("127.0.0.1", options.httpPort);
  const auto response = client.Get("/notice");
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
}

TEST(DemoServer, ASecondServerCannotShareThePagesPort) {
  DemoOptions options;
  options.debugPort = 0;
  options.productionPort = 0;
  options.httpPort = static_cast<std::uint16_t>(unusedLoopbackPort());
  DemoServer first(options);
  ASSERT_TRUE(first.start()) << first.error();
  DemoServer second(options);
  EXPECT_FALSE(second.start());
  EXPECT_EQ(second.error(), "cannot listen on 127.0.0.1:" + std::to_string(options.httpPort));
}

}  // namespace
}  // namespace velnox::demo
