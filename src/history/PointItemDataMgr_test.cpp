/*
 * Runs the point manager against a scripted project, which supplies the point values, can refuse
 * or hold calls, and records the run-time calls made. A typical test registers points, scripts
 * their values, starts the worker, waits for a pass and then compares the slots with the recorded
 * calls. The manager works on its own thread, so the tests look at results only after the done
 * flag of a pass is set.
 */
#include "history/PointItemDataMgr.h"

#include "ParmHistFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

using histtest::ScriptedProject;

constexpr float kNoSlotValue = PointItemDataMgr::kUnsetValue;

class PointItems : public ::testing::Test {
protected:
  static Cord P(const char *comm, int32_t address, const char *block, const char *controller = "Plant") {
    return ScriptedProject::Point(comm, address, block, controller);
  }
  /// One pass, waited for.
  void Pass() {
    // A new flag for each pass, so a true left by an earlier pass cannot satisfy the wait.
    std::atomic<bool> done{false};
    mgr->Trigger(&done);
    ASSERT_TRUE(histtest::WaitForFlag(done));
  }
  // One string per DevGetVsSM call, naming the points of that request separated by spaces; the
  // size is therefore the number of device requests.
  std::vector<std::string> Reads() {
    std::vector<std::string> reads;
    for (const auto &call : project.script.Calls("DevGetVsSM"))
      reads.push_back(call.where);
    return reads;
  }

  // Declared before the manager and so destroyed after it: the manager's destructor waits for the
  // worker while the project still exists.
  ScriptedProject project;
  std::unique_ptr<PointItemDataMgr> mgr{CreatePointItemDataMgr()};
};

TEST_F(PointItems, OneReadPerDeviceFillsTheSlotsInRegistrationOrder) {
  EXPECT_EQ(mgr->AddPoint(P("COM1", 1, "Tint")), 0);
  EXPECT_EQ(mgr->AddPoint(P("COM1", 2, "Tint")), 1);
  EXPECT_EQ(mgr->AddPoint(P("COM1", 1, "a1")), 2);
  // Same address on another comm: a device of its own, read through its comm.
  EXPECT_EQ(mgr->AddPoint(P("COM2", 1, "Tint")), 3);
  EXPECT_EQ(mgr->AddPoint(P("COM1", 1, "c3", "Elsewhere")), 4); // no run time
  project.script.SetPointValue("Plant.COM1.1.Tint", 21.5f);
  project.script.SetPointValue("Plant.COM1.1.a1", 7.0f);
  project.script.SetPointValue("Plant.COM1.2.Tint", 19.0f);
  project.script.SetPointValue("Plant.COM2.1.Tint", -3.0f);
  mgr->Start();
  mgr->Start(); // once
  Pass();
  // Devices are read in the order of their first point, so slots 0 and 2 share the first request.
  // The fifth point's device has no run time, and ReadGroup returns before making a request.
  EXPECT_EQ(Reads(), (std::vector<std::string>{"Plant.COM1.1.Tint Plant.COM1.1.a1", "Plant.COM1.2.Tint",
                                               "Plant.COM2.1.Tint"}));
  // In slot order, not request order: the second value of the first request, 7.0, belongs to slot
  // 2.
  const float expected[] = {21.5f, 19.0f, 7.0f, -3.0f, kNoSlotValue};
  for (int32_t slot = 0; slot < 5; ++slot)
    EXPECT_EQ(mgr->GetValue(slot), expected[slot]) << slot;
  for (int32_t slot : {-1, 5, 600})
    EXPECT_EQ(mgr->GetValue(slot), kNoSlotValue) << slot;
}

TEST_F(PointItems, AFailedReadUnsetsItsDeviceUntilTheNextSuccess) {
  mgr->AddPoint(P("COM1", 1, "Tint"));
  project.script.SetPointValue("Plant.COM1.1.Tint", 21.5f);
  mgr->Start();
  Pass();
  EXPECT_EQ(mgr->GetValue(0), 21.5f);
  // The failure overwrites the slot with the unset value; the earlier 21.5 is not kept as a stale
  // reading.
  project.script.getOk = false;
  Pass();
  EXPECT_EQ(mgr->GetValue(0), kNoSlotValue);
  project.script.getOk = true;
  Pass();
  EXPECT_EQ(mgr->GetValue(0), 21.5f);
}

TEST_F(PointItems, SlotsFrom512OnAreNeverFilled) {
  // One point more than the slots kept, spread over addresses 1 to 3, so a pass makes three
  // requests however many points there are.
  for (int32_t i = 0; i < 513; ++i)
    EXPECT_EQ(mgr->AddPoint(P("COM1", 1 + i % 3, ("V" + std::to_string(i)).c_str())), i);
  for (int32_t i = 0; i < 513; ++i)
    project.script.SetPointValue("Plant.COM1." + std::to_string(1 + i % 3) + ".V" + std::to_string(i), 1.0f + i);
  mgr->Start();
  Pass();
  EXPECT_EQ(Reads().size(), 3u);
  EXPECT_EQ(mgr->GetValue(0), 1.0f);
  EXPECT_EQ(mgr->GetValue(511), 512.0f);
  EXPECT_EQ(mgr->GetValue(512), kNoSlotValue);
  // A write to it is sent, but not kept.
  mgr->SetValue(512, 5.0f);
  // SetValue checks the slot against the 513 registered points before sending, and against the 512
  // kept only before storing.
  EXPECT_EQ(project.script.Calls("DevSetV").size(), 1u);
  EXPECT_EQ(mgr->GetValue(512), kNoSlotValue);
}

TEST_F(PointItems, ATriggerBeforeStartRunsWhenTheWorkerStarts) {
  mgr->AddPoint(P("COM1", 1, "Tint"));
  std::atomic<bool> done{false};
  mgr->Trigger(&done);
  EXPECT_TRUE(Reads().empty());
  EXPECT_FALSE(done.load());
  mgr->Start();
  ASSERT_TRUE(histtest::WaitForFlag(done));
  EXPECT_EQ(Reads().size(), 1u);
}

TEST_F(PointItems, AWriteIsKeptOnlyWhenTheRunTimeTakesIt) {
  mgr->AddPoint(P("COM1", 1, "Tint"));
  mgr->AddPoint(P("COM1", 1, "c3", "Elsewhere"));
  project.script.SetPointValue("Plant.COM1.1.Tint", 21.5f);
  mgr->Start();
  Pass();
  // The cases run in order and share slot 0: the refused 30.0 leaves the 23.0 of the case before
  // it. A refused write still counts as one call.
  const struct {
    int32_t slot;
    bool accepted;
    float value, after;
    size_t writes;
  } cases[] = {
      {0, true, 23.0f, 23.0f, 1},   // taken
      {0, false, 30.0f, 23.0f, 1},  // refused: the slot keeps what the device holds
      {1, true, 4.0f, kNoSlotValue, 0},   // no run time: nothing written
      {2, true, 4.0f, kNoSlotValue, 0},   // no such slot
      {-1, true, 4.0f, kNoSlotValue, 0},
  };
  for (const auto &c : cases) {
    project.script.ClearCalls();
    project.script.setOk = c.accepted;
    mgr->SetValue(c.slot, c.value);
    EXPECT_EQ(mgr->GetValue(c.slot), c.after) << c.slot << " " << c.value;
    const auto writes = project.script.Calls("DevSetV");
    ASSERT_EQ(writes.size(), c.writes) << c.slot;
    if (c.writes) {
      EXPECT_EQ(writes[0].where, "Plant.COM1.DevAddr(1).Blk(Tint)");
      EXPECT_EQ(writes[0].value, c.value);
    }
  }
}

TEST_F(PointItems, PointsAddedWhileTheWorkerRunsAreReadWithoutARace) {
  mgr->Start();
  std::atomic<bool> stop{false};
  std::thread triggers([&] {
    while (!stop) {
      std::atomic<bool> done{false};
      mgr->Trigger(&done);
      EXPECT_TRUE(histtest::WaitForFlag(done));
    }
  });
  for (int32_t i = 0; i < 40; ++i) {
    mgr->AddPoint(P("COM1", 1 + i % 3, ("V" + std::to_string(i)).c_str()));
    (void)mgr->GetValue(i);
    if (i % 7 == 0)
      mgr->SetValue(i, 1.0f);
  }
  // The trigger thread must end before Pass, because each Trigger replaces the done flag of the
  // one before.
  stop = true;
  triggers.join();
  // Point 38 has address 1 + 38 % 3 = 3. The loop wrote only multiples of 7, so 38.0 can only come
  // from the read.
  project.script.SetPointValue("Plant.COM1.3.V38", 38.0f);
  Pass();
  EXPECT_EQ(mgr->GetValue(38), 38.0f);
}

} // namespace

namespace {

// The project replaces a controller's run time (its connection changed)
// while the worker reads through it: the worker's call ends on the run time
// it started with, which lives until then.
TEST_F(PointItems, ARunTimeReplacedDuringAReadLivesUntilTheReadEnds) {
  ASSERT_EQ(mgr->AddPoint(P("COM1", 1, "Tint")), 0);
  project.script.SetPointValue("Plant.COM1.1.Tint", 21.5f);
  // Holding the read makes the replacement fall inside the worker's call every time, not just by
  // chance.
  project.script.HoldReads(true);
  mgr->Start();
  std::atomic<bool> done{false};
  mgr->Trigger(&done);
  ASSERT_TRUE(project.script.WaitForHeldRead());
  theProjectMgr->RecreateControllerRT(P("COM1", 1, "Tint"));
  project.script.HoldReads(false);
  ASSERT_TRUE(histtest::WaitForFlag(done));
  EXPECT_EQ(mgr->GetValue(0), 21.5f);
  // The next pass reads through the new run time.
  Pass();
  // The held read and the one of the second pass; replacing the run time caused no repeat.
  EXPECT_EQ(Reads().size(), 2u);
}

} // namespace
