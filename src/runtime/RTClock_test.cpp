// The manual run-time clock: waits end by time or by their signal.
#include "runtime/RTClock.h"

#include "base/OsEvent.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Checks that a manual clock ends one wait by time and the next by its event, and that destroying
// it brings the system clock back.
TEST(RTClockTest, ManualWaitsEndWhenAdvancedOrSignalled) {
  ManualRTClock clock(true, 1000);
  EXPECT_EQ(&clock, &GetRTClock());
  RTStopWatch watch;
  OsEvent event(true, false);
  bool timedOut = false, signalled = false;
  std::jthread waiter([&](std::stop_token stop) {
    std::stop_callback leaving(stop, [&] { event.Set(); }); // a check failed before the signal
    timedOut = !GetRTClock().WaitEvent(event, 1000);
    signalled = GetRTClock().WaitEvent(event, 1000000);
  });
  // The wait takes its end from the clock when it begins, so advancing earlier would push that end
  // to 2000.
  ASSERT_TRUE(clock.WaitForWaitsBegun(0));
  // Leaves the wait 1 ms short of its end.
  clock.Advance(999);
  clock.Advance(1);
  ASSERT_TRUE(clock.WaitForWaitsBegun(1));
  event.Set();
  waiter.join();
  EXPECT_TRUE(timedOut);
  EXPECT_TRUE(signalled);
  EXPECT_EQ(1000, watch.Milliseconds());
  EXPECT_EQ(1000 + 1000 * 10000, clock.UtcNow());
}

TEST(RTClockTest, TheSystemClockIsBackAfterTheManualOne) {
  { ManualRTClock clock(true, 0); }
  EXPECT_GT(GetRTClock().UtcNow(), 0x01D0000000000000);
}

} // namespace
