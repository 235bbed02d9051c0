/*
 * Exercises the event flag group through its public interface: slot allocation, the three kinds of
 * wait, ownership checks and name cutting. Most waits use a limit of 0 or a few milliseconds, so
 * an expected time-out costs little; one test uses a second thread to check that a blocked wait is
 * woken.
 */
#include "net/voEventFlagGroup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(voEventFlagGroup, HandsOutTwentyFourFlagsAndReusesTheLowestFreeSlot) {
  std::unique_ptr<voEventFlagGroup> group(CreatevoEventFlagGroup("G"));
  EXPECT_STREQ(group->GetName(), "G");
  std::vector<voGrpEventFlag *> flags;
  for (int i = 0; i < voEventFlagGroup::kMaxFlags; ++i) {
    flags.push_back(group->CreateFlag(false, true));
    ASSERT_NE(flags.back(), nullptr) << i;
  }
  EXPECT_STREQ(flags[0]->GetName(), "G:00");
  EXPECT_STREQ(flags[23]->GetName(), "G:23");
  // The refusal is logged to standard output, so capturing must start before the 25th request.
  testing::internal::CaptureStdout();
  EXPECT_EQ(group->CreateFlag(false, true), nullptr);
  std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("(G:EFG) No More Event Flags Group"), std::string::npos) << logged;
  group->DeleteFlag(flags[3]);
  voGrpEventFlag *again = group->CreateFlag(true, false);
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->GetName(), "G:03");
  // The flag starts set and resets automatically: the first wait takes it, and the second finds it
  // clear and times out at once.
  EXPECT_EQ(group->Wait(again, 0), 0);
  EXPECT_EQ(group->Wait(again, 0), -1) << "automatic flag cleared by the wait";
}

TEST(voEventFlagGroup, WaitAnyReportsTheLowestSetIndex) {
  std::unique_ptr<voEventFlagGroup> group(CreatevoEventFlagGroup("W"));
  voGrpEventFlag *flags[] = {group->CreateFlag(false, true), group->CreateFlag(false, true)};
  EXPECT_EQ(group->WaitAny(flags, 2, 50), -1);
  flags[1]->Set();
  EXPECT_EQ(group->WaitAny(flags, 2, 0), 1);
  flags[0]->Set();
  EXPECT_EQ(group->WaitAny(flags, 2, 0), 0);
  // Both flags are manual and stay set after a wait; without these resets the waiter would return
  // at once with 0.
  flags[0]->Reset();
  flags[1]->Reset();
  auto waiter = std::async(std::launch::async, [&] { return group->WaitAny(flags, 2, -1); });
  // Gives the waiter time to block first. The result does not depend on it, because flag 1 stays
  // set until reset.
  std::this_thread::sleep_for(20ms);
  flags[1]->Set();
  EXPECT_EQ(waiter.get(), 1);
}

TEST(voEventFlagGroup, WaitAllNeedsEveryFlag) {
  std::unique_ptr<voEventFlagGroup> group(CreatevoEventFlagGroup("A"));
  voGrpEventFlag *flags[] = {group->CreateFlag(true, false), group->CreateFlag(false, false)};
  EXPECT_EQ(group->WaitAll(flags, 2, 30), -1);
  flags[1]->Set();
  // Only flag 1 was set since the time-out, so success here also shows that the failed wait left
  // automatic flag 0 set.
  EXPECT_EQ(group->WaitAll(flags, 2, 0), 0);
  EXPECT_EQ(group->WaitAny(flags, 2, 0), -1) << "both automatic flags were taken";
}

TEST(voEventFlagGroup, OnlyFlagsOfTheGroupAreWaitedOn) {
  std::unique_ptr<voEventFlagGroup> mine(CreatevoEventFlagGroup("M"));
  std::unique_ptr<voEventFlagGroup> other(CreatevoEventFlagGroup("O"));
  voGrpEventFlag *foreign = other->CreateFlag(true, true);
  voGrpEventFlag *own = mine->CreateFlag(true, true);
  voGrpEventFlag *list[] = {own, foreign};
  EXPECT_EQ(mine->Wait(foreign, 0), -1);
  // The first flag is set, yet the foreign second one fails the call; with a count of 1 it is not
  // looked at.
  EXPECT_EQ(mine->WaitAny(list, 2, 0), -1);
  EXPECT_EQ(mine->WaitAny(list, 1, 0), 0);
  EXPECT_EQ(mine->WaitAny(list, 0, 0), -1);
  mine->DeleteFlag(foreign); // not its flag: nothing happens
  EXPECT_EQ(other->Wait(foreign, 0), 0);
}

TEST(voEventFlagGroup, LongNamesAreCut) {
  std::string name(100, 'n');
  std::unique_ptr<voEventFlagGroup> group(CreatevoEventFlagGroup(name.c_str()));
  EXPECT_EQ(std::string(group->GetName()), std::string(63, 'n'));
  voGrpEventFlag *flag = group->CreateFlag(false, false);
  // The full text would be 63 + 3 = 66 characters; the flag keeps 31, all of them from the group's
  // name.
  EXPECT_EQ(std::string(flag->GetName()).size(), 31u);
}

} // namespace
