// The poller that waits for a network controller, on the manual run-time
// clock: directly by identity queries, through the cloud by status requests.
#include "cloud/UPDPoller.h"

#include "cloud/ServerHosts.h"
#include "cloud/VexoIntf.h"
#include "cloud/testkit/NcStandIn.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

constexpr int64_t kPollerStart = 133000000000000000LL;

/// Waits (really) until check holds; false when it never did.
template <class Check> bool PollerEventually(Check check) {
  for (int i = 0; i < 30000 && !check(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return check();
}

TEST(UPDPollerDirect, QueriesEveryStepUntilTheControllerAnswers) {
  ManualRTClock clock(true, kPollerStart);
  NcStandIn nc("pw");
  nc.SetName("Booting");
  UPDPoller poller("127.0.0.1", nc.Port(), "", false);
  ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  clock.Step(kUPDPollerStepMs);
  EXPECT_EQ(0u, nc.Kit().IdentityQueries()) << "nobody waits yet";

  // Read before the async call, so this count cannot already include the wait that
  // WaitForController begins.
  const int64_t before = clock.WaitsBegun();
  auto waited = std::async(std::launch::async, [&] { return poller.WaitForController(); });
  ASSERT_TRUE(clock.WaitForWaitsBegun(before));
  // Three steps answered by another application, then "Vexo".
  for (size_t step = 1; step <= 3; ++step) {
    ASSERT_TRUE(clock.Step(kUPDPollerStepMs));
    EXPECT_EQ(step, nc.Kit().IdentityQueries());
  }
  // The "Booting" replies failed the name comparison in UdpIdQuery, so threadloop kept going; the
  // fourth query is the first to match.
  nc.SetName("Vexo");
  clock.Advance(kUPDPollerStepMs);
  ASSERT_EQ(std::future_status::ready, waited.wait_for(std::chrono::seconds(30)));
  EXPECT_TRUE(waited.get());
  EXPECT_EQ(4u, nc.Kit().IdentityQueries());
  // The flag is set before threadloop returns false, so the waiter can resume while the thread is
  // still ending.
  EXPECT_TRUE(PollerEventually([&] { return !poller.IsActive(); })) << "the thread ends after the answer";
}

TEST(UPDPollerDirect, GivesUpAfterThirtySeconds) {
  ManualRTClock clock(true, kPollerStart);
  NcStandIn nc("pw");
  nc.SetName("Other");
  UPDPoller poller("127.0.0.1", nc.Port(), "", false);
  auto waited = std::async(std::launch::async, [&] { return poller.WaitForController(); });
  int64_t advanced = 0;
  while (waited.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
    clock.Advance(100);
    advanced += 100;
  }
  EXPECT_FALSE(waited.get());
  // Only a lower bound: the clock may advance before the async wait has begun.
  EXPECT_GE(advanced, kUPDPollerWaitMs);
}

TEST(UPDPollerCloud, AsksForTheStatusEveryFifthStep) {
  ManualRTClock clock(true, kPollerStart);
  NcStandIn nc("pw");
  CloudRelayStandIn relay;
  relay.AddController("plant-9", nc.Port());
  SetCloudServerHost("127.0.0.1");
  MoveFixedServerPort(FixedServerPort::kCloudBase, relay.Port());
  {
    UPDPoller poller("", 0, "plant-9", true);
    ASSERT_NE(nullptr, poller.CloudIntf());
    poller.CloudIntf()->SetAccessText("pw");
    ASSERT_TRUE(clock.WaitForWaitsBegun(0));
    const int64_t before = clock.WaitsBegun();
    auto waited = std::async(std::launch::async, [&] { return poller.WaitForController(); });
    ASSERT_TRUE(clock.WaitForWaitsBegun(before));
    // Steps 1 to 4 ask nothing; step 5 asks.
    for (int step = 1; step <= 4; ++step) {
      // The count is compared before it is incremented: steps 1 to 4 see 0, 1, 2 and 3, and step 5
      // sees 4.
      ASSERT_TRUE(clock.Step(kUPDPollerStepMs));
      EXPECT_EQ(0u, nc.Requests().size()) << step;
    }
    clock.Advance(kUPDPollerStepMs);
    ASSERT_EQ(std::future_status::ready, waited.wait_for(std::chrono::seconds(30)));
    EXPECT_TRUE(waited.get());
    ASSERT_EQ(1u, nc.Requests().size());
    EXPECT_EQ(11127, nc.Requests()[0].commandId);
  }
  // Done after the inner block, so the poller has stopped before the redirected port is restored.
  RestoreFixedServerPorts();
  ResetServerLookups();
}

} // namespace
