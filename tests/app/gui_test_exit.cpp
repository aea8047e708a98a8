// Closing the program while picture hosts hang: the effects behind the pictures have run, and
// the application goes within moments, whatever the hosts are doing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "net/vocabulary.h"
#include "tests/support/app_harness.h"
#include "tests/support/hostile_http_server.h"

namespace velnox::test {
namespace {

using namespace std::chrono_literals;

TEST(Exit, FiveHangingAdPicturesNeitherHoldTheMessagesBehindThemNorExit) {
  // Accepts every picture request and never answers.
  HostileServer host([](HostileConnection& c) {
    if (!c.readRequest()) return;
    while (c.pause(100ms)) {
    }
  });
  auto h = std::make_unique<AppHarness>();
  h->start();
  std::string list;
  for (int i = 1; i <= 5; ++i)
    list += host.url("/ad" + std::to_string(i) + ".png") + "|http://example.com/\r\n";
  h->sendToClient(serverMessage(EffectKind::AdList, list));
  h->sendToClient(serverMessage(EffectKind::AdSwitches, "1"));
  ASSERT_TRUE(h->waitUntil([&] { return h->main().bannerPicture->isVisible(); }));
  ASSERT_TRUE(h->waitUntil([&] { return host.connectionsAccepted() >= 4; }));

  const auto start = std::chrono::steady_clock::now();
  h.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

}  // namespace
}  // namespace velnox::test
