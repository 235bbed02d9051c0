/*
 * Checks waits on single flags, on lists of flags, on groups and on bare OsEvents. A wait of 0 ms
 * reads a flag's state without blocking, but it also clears an automatic flag, so the order of
 * such checks matters. Where a wait has a limit of 60000 ms, a lost Set shows up as a failed check
 * and not as a hang.
 */
#include "base/EventFlag.h"
#include "base/OsEvent.h"
#include "base/StopWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::vector<RefHolder<EventFlag>> MakeFlags(int n, bool manual = true) {
  std::vector<RefHolder<EventFlag>> flags;
  for (int i = 0; i < n; ++i)
    flags.emplace_back(CreateEventFlag(false, manual));
  return flags;
}

TEST(EventFlag, EmptyListReturnsAtOnce) {
  // Waiting for ever on nothing would hang.
  EXPECT_EQ(WaitAnyEventFlag({}, false, kWaitForever), -1);
  EXPECT_EQ(WaitAnyEventFlag({}, true, kWaitForever), -1);
}

TEST(EventFlag, LowestSetPositionWins) {
  struct Case {
    std::vector<int> set;
    int expected;
  };
  const Case cases[] = {
      {{0, 1}, 0}, {{1}, 1}, {{2, 1}, 1}, {{3, 2, 0}, 0}, {{}, -1},
  };
  for (const Case &c : cases) {
    // Manual flags stay set after a wait, so each case needs fresh ones.
    auto flags = MakeFlags(4);
    for (int i : c.set)
      flags[static_cast<size_t>(i)]->Set();
    EXPECT_EQ(WaitAnyEventFlag(flags, false, 0), c.expected) << "first set " << c.set.size();
  }
}

TEST(EventFlag, AutoResetWakesOneWaitAndManualStaysSet) {
  RefHolder<EventFlag> automatic(CreateEventFlag(true, false));
  RefHolder<EventFlag> manual(CreateEventFlag(true, true));
  EXPECT_EQ(WaitEventFlag(automatic.get(), 0), 0);
  EXPECT_EQ(WaitEventFlag(automatic.get(), 0), -1) << "an automatic flag stays clear after a wait";
  EXPECT_EQ(WaitEventFlag(manual.get(), 0), 0);
  EXPECT_EQ(WaitEventFlag(manual.get(), 0), 0);
  manual->Reset();
  EXPECT_EQ(WaitEventFlag(manual.get(), 0), -1);

  // One Set of an automatic flag ends exactly one of two waits.
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i)
    waiters.emplace_back([&] {
      if (WaitEventFlag(automatic.get(), 300) == 0)
        ++woken;
    });
  // The pause lets both threads reach their wait first; a Set that came earlier would stay pending
  // and still wake just one. The other thread times out after its 300 ms, so both joins return.
  std::this_thread::sleep_for(30ms);
  automatic->Set();
  for (auto &t : waiters)
    t.join();
  EXPECT_EQ(woken, 1);
}

TEST(EventFlag, OnlyTheFirstSixtyFourFlagsAreWatched) {
  auto flags = MakeFlags(70);
  flags[64]->Set(); // the 65th
  EXPECT_EQ(WaitAnyEventFlag(flags, false, 30), -1);
  flags[63]->Set();
  EXPECT_EQ(WaitAnyEventFlag(flags, false, 30), 63);
}

TEST(EventFlag, ASetFromAnotherThreadEndsTheWait) {
  auto flags = MakeFlags(3, false);
  auto waiter = std::async(std::launch::async, [&] { return WaitAnyEventFlag(flags, false, 60000); });
  std::this_thread::sleep_for(20ms);
  flags[2]->Set();
  EXPECT_EQ(waiter.get(), 2);
  EXPECT_EQ(WaitAnyEventFlag(flags, false, 0), -1) << "the automatic flag was cleared";
}

TEST(EventFlag, WaitForAllTakesTheFlagsTogether) {
  auto flags = MakeFlags(3, false);
  flags[0]->Set();
  flags[2]->Set();
  EXPECT_EQ(WaitAnyEventFlag(flags, true, 20), -1);
  // Nothing was taken by the wait that timed out.
  EXPECT_EQ(WaitEventFlag(flags[0].get(), 0), 0);
  // The check above cleared flag 0, so it is set again; flag 2 is still set from before, which
  // leaves only flag 1 missing.
  flags[0]->Set();
  auto waiter = std::async(std::launch::async, [&] { return WaitAnyEventFlag(flags, true, 60000); });
  std::this_thread::sleep_for(20ms);
  flags[1]->Set();
  EXPECT_EQ(waiter.get(), 0);
  for (auto &f : flags)
    EXPECT_EQ(WaitEventFlag(f.get(), 0), -1);
}

TEST(EventFlag, TimeOutIsReportedAfterTheLimit) {
  auto flags = MakeFlags(2);
  StopWatch watch;
  EXPECT_EQ(WaitAnyEventFlag(flags, false, 50), -1);
  EXPECT_GE(watch.Milliseconds(), 49);
  EXPECT_EQ(WaitEventFlag(flags[0].get(), 20), -1);
}

TEST(EventFlag, GroupOwnsItsFlagsAndWaitsOnThem) {
  RefHolder<EventFlagGroup> group(CreateEventFlagGroup());
  GrpEventFlag *stop = group->AddFlag(false, false);
  GrpEventFlag *data = group->AddFlag(true, true);
  EXPECT_EQ(group->WaitAny({stop, data}, false, 0), 1);
  EXPECT_EQ(group->WaitAny({stop, data}, false, 0), 1) << "manual flag stays set";
  // stop stands before data in the list, so it wins while both are set, and that wait clears it
  // for the next check.
  stop->Set();
  EXPECT_EQ(group->WaitAny({stop, data}, false, 0), 0);
  EXPECT_EQ(group->Wait(stop, 0), -1);
  data->Reset();
  EXPECT_EQ(group->Wait(data, 10), -1);
  EXPECT_EQ(group->WaitAny({}, false, 0), -1);
}

// Producer and consumer hand a counter back and forth through two automatic
// events; every hand-over must arrive exactly once.
TEST(EventFlag, PingPongBetweenThreadsLosesNoSet) {
  // The events are declared before the thread, so they are destroyed only after the jthread has
  // been joined.
  OsEvent ping(false, false), pong(false, false);
  constexpr int kRounds = 2000;
  int value = 0;
  std::jthread other([&](std::stop_token stop) {
    // A failed ASSERT returns from the test, and the jthread destructor then requests a stop and
    // joins. Setting ping here wakes a thread blocked in its wait, which could otherwise hold up
    // the join for 60 seconds.
    std::stop_callback leaving(stop, [&] { ping.Set(); }); // a failed check on this side
    for (int i = 0; i < kRounds && !stop.stop_requested(); ++i) {
      ASSERT_TRUE(ping.Wait(60000));
      ++value;
      pong.Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    // Each round waits for pong before setting ping again; two Sets of an automatic event with no
    // wait between them would count as one.
    ping.Set();
    OsEvent *list[] = {&pong};
    ASSERT_EQ(OsEvent::WaitMany(list, 1, false, 60000), 0);
  }
  other.join();
  EXPECT_EQ(value, kRounds);
}

TEST(EventFlag, WaitForAllRefusesAFlagListedTwice) {
  OsEvent e(true, true);
  OsEvent *list[] = {&e, &e};
  // Both entries are set, so the -1 comes from the duplicate and not from a time-out.
  EXPECT_EQ(OsEvent::WaitMany(list, 2, true, 0), -1);
  EXPECT_EQ(OsEvent::WaitMany(list, 2, false, 0), 0);
}

} // namespace
