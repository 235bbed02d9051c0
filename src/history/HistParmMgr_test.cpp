#include "history/HistParmMgr.h"

#include "ParmHistFixtures_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using histtest::At;
using histtest::ScriptedProject;

class TrendParms : public ::testing::Test {
protected:
  static Cord P(const char *comm, int32_t address, const char *block) {
    return ScriptedProject::Point(comm, address, block);
  }
  std::unique_ptr<HistParmMgr> Make(const std::vector<Cord> &points) {
    return std::unique_ptr<HistParmMgr>(CreateHistParmMgr(points, [this] { return now; }));
  }
  static std::vector<std::string> Names(NameList *list) {
    std::unique_ptr<NameList> owned(list);
    std::vector<std::string> names;
    for (int32_t i = 0; i < owned->Count(); ++i)
      names.push_back(owned->Name(i));
    return names;
  }
  /// RequestScan and the wait for its end.
  bool Scan(HistParmMgr &mgr, HistTime start, HistTime end) {
    std::atomic<bool> ready{false};
    if (!mgr.RequestScan(start, end, &ready))
      return false;
    EXPECT_TRUE(histtest::WaitForFlag(ready));
    return true;
  }

  ScriptedProject project;
  HistTime now = At(86400);
};

TEST_F(TrendParms, ParametersFollowTheBlockNamesWithoutLetterCase) {
  auto mgr = Make({P("COM1", 1, "c3"), P("COM1", 1, "B2"), P("COM1", 9, "a0"), P("COM1", 1, "a1"),
                   P("COM1", 1, "nothing"), P("COM1", 2, "Tint")});
  EXPECT_EQ(Names(mgr->AllParms()), (std::vector<std::string>{"a1", "B2", "c3", "Tint"}));
  mgr->SelectAll();
  std::vector<HistqnParm *> all;
  mgr->GetSelection(all);
  ASSERT_EQ(all.size(), 4u);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(all[static_cast<size_t>(i)]->Index(), i);
  Cord cord;
  all[1]->GetCord(cord);
  EXPECT_TRUE(cord.Equals(P("COM1", 1, "B2")));
}

TEST_F(TrendParms, ScalesComeFromTheBlocks) {
  auto mgr = Make({P("COM1", 1, "a1"), P("COM1", 1, "B2")});
  mgr->SelectAll();
  std::vector<HistqnParm *> parms;
  mgr->GetSelection(parms);
  ASSERT_EQ(parms.size(), 2u);
  const HistqnScale *analog = parms[0]->Scale();
  EXPECT_TRUE(analog->IsAnalog());
  EXPECT_STREQ(analog->Units(), "oC");
  EXPECT_EQ(analog->Min(), -10.0f);
  EXPECT_EQ(analog->Max(), 40.0f);
  EXPECT_EQ(analog->MajorDivisions(), 10);
  EXPECT_EQ(analog->MinorDivisions(), 5);
  char text[16];
  EXPECT_STREQ(analog->ValueText(text, sizeof text, 21.26f), "21.3");
  EXPECT_STREQ(analog->ValueText(text, sizeof text, HistValue::kUnset), "");
  EXPECT_STREQ(analog->ValueText(text, 3, 21.26f), "21");
  EXPECT_FALSE(parms[1]->Scale()->IsAnalog());
}

TEST_F(TrendParms, SelectionReachesTheHistoryWithTheNextScan) {
  auto mgr = Make({P("COM1", 1, "a1"), P("COM1", 1, "B2"), P("COM1", 1, "c3")});
  // Nothing selected yet: the scan reads nothing.
  ASSERT_TRUE(Scan(*mgr, At(0), At(400)));
  EXPECT_TRUE(project.script.history.Reads().empty());

  mgr->SelectParm(2);
  mgr->SelectParm(2);
  mgr->SelectParm(7); // no such parameter
  EXPECT_EQ(Names(mgr->SelectedParms()), (std::vector<std::string>{"c3", "c3"}));
  EXPECT_TRUE(project.script.history.Reads().empty());
  ASSERT_TRUE(Scan(*mgr, At(0), At(400)));
  auto reads = project.script.history.Reads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].device, "Plant.COM1.1");
  EXPECT_EQ(reads[0].names, (std::vector<std::string>{"c3", "c3"}));

  mgr->ClearSelection();
  mgr->SelectParm(0);
  ASSERT_TRUE(Scan(*mgr, At(0), At(400)));
  reads = project.script.history.Reads();
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads[1].names, (std::vector<std::string>{"a1"}));
}

TEST_F(TrendParms, GetDataAsksForTheSpacingOfItsRecordCount) {
  auto mgr = Make({P("COM1", 1, "a1")});
  mgr->SelectAll();
  ASSERT_TRUE(Scan(*mgr, At(0), At(400))); // read 1 s apart
  std::vector<HistqnParm *> parms;
  mgr->GetSelection(parms);
  std::unique_ptr<ParmHistData> data(parms[0]->GetData(At(0), At(3600), 300));
  ASSERT_EQ(data->SegmentCount(), 1);
  // dt 12 over 1 s records: blocks of 12, the 401 records held in 34 blocks.
  ASSERT_EQ(data->RecordCount(0), 34);
  const int64_t spacing = data->Record(0, 2)->time.Ticks() - data->Record(0, 1)->time.Ticks();
  EXPECT_EQ(spacing, 12 * HistTime::kTicksPerSecond);
}

TEST_F(TrendParms, WithoutPointsOrRunTimeThereIsNoHistory) {
  const std::vector<std::vector<Cord>> cases = {
      {},
      {ScriptedProject::Point("COM1", 1, "a1", "Elsewhere")},
  };
  for (const auto &points : cases) {
    auto mgr = Make(points);
    std::atomic<bool> ready{false};
    EXPECT_FALSE(mgr->RequestScan(At(0), At(400), &ready));
    for (int i = 0; i < 10; ++i)
      mgr->Poll();
    EXPECT_TRUE(project.script.Calls().empty());
  }
}

TEST_F(TrendParms, PollVisitsEachDeviceOnceEveryFiveSeconds) {
  auto mgr = Make({P("COM1", 1, "a1"), P("COM1", 2, "Tint"), P("COM1", 1, "B2"), P("COM1", 3, "Fan")});
  const HistTime start = now;
  for (int i = 0; i < 10; ++i) {
    now = HistTime(start.Ticks() + i * HistTime::kTicksPerSecond / 10);
    mgr->Poll();
  }
  std::vector<std::string> poked;
  for (const auto &call : project.script.Calls("DevGetV"))
    poked.push_back(call.where);
  // Devices in the order the sorted points (a1, B2, Fan, Tint) meet them.
  EXPECT_EQ(poked, (std::vector<std::string>{"Plant.COM1.DevAddr(1)", "Plant.COM1.DevAddr(3)",
                                             "Plant.COM1.DevAddr(2)"}));
  project.script.ClearCalls();
  // The pass ended on the fourth call, 0.3 s in: the next starts 5 s after.
  now = start.AddSeconds(5);
  mgr->Poll();
  EXPECT_TRUE(project.script.Calls().empty());
  now = HistTime(start.AddSeconds(5).Ticks() + 3 * HistTime::kTicksPerSecond / 10);
  mgr->Poll();
  ASSERT_EQ(project.script.Calls().size(), 1u);
  EXPECT_EQ(project.script.Calls()[0].where, "Plant.COM1.DevAddr(1)");
}

// The run time is made anew (a new address of the controller, or the
// controller's definition synchronised) while the worker's history read
// waits in it: the replaced run time lives until its read has returned, and
// the manager goes on with the new one, letting the old one go.
TEST_F(TrendParms, AReadOfTheWorkerKeepsItsRunTimeWhileTheProjectReplacesIt) {
  auto mgr = Make({P("COM1", 1, "a1"), P("COM1", 2, "Tint")});
  mgr->SelectAll();
  ASSERT_EQ(project.script.alive.load(), 1);
  project.script.history.Hold(true);
  std::atomic<bool> ready{false};
  ASSERT_TRUE(mgr->RequestScan(At(0), At(400), &ready));
  ASSERT_TRUE(project.script.history.WaitUntilHeld());

  theProjectMgr->RecreateControllerRT(P("COM1", 1, "a1"));
  EXPECT_EQ(project.script.alive.load(), 2) << "the replaced run time lives while its read waits";
  project.script.history.Hold(false);
  ASSERT_TRUE(histtest::WaitForFlag(ready));

  // The next calls reach the new run time; the old one is gone.
  mgr->Poll();
  EXPECT_EQ(project.script.Calls("DevGetV").size(), 1u);
  EXPECT_EQ(project.script.alive.load(), 1);
  project.script.history.ClearReads();
  ASSERT_TRUE(Scan(*mgr, At(0), At(800)));
  EXPECT_EQ(project.script.history.Reads().size(), 2u) << "both devices read through the new run time";

  // The manager's end leaves the project's run time alone.
  mgr.reset();
  EXPECT_EQ(project.script.alive.load(), 1);
}

} // namespace
