#include "history/ParmHistDataMgr.h"

#include "ParmHistFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

namespace {

using histtest::At;
using histtest::ScriptedProject;

Cord PointAt(const char *comm, int32_t address, const char *block) {
  return ScriptedProject::Point(comm, address, block);
}

class ParmHistory : public ::testing::Test {
protected:
  /// Points of three devices: COM1.1 (a, b), COM2.1 (a) and COM1.2 (x).
  std::vector<Cord> points{PointAt("COM1", 1, "a"), PointAt("COM2", 1, "a"), PointAt("COM1", 1, "b"),
                           PointAt("COM1", 2, "x")};

  ParmHistDataMgr &Manager() {
    if (!manager)
      manager.reset(CreateParmHistDataMgr(&source, points));
    return *manager;
  }

  /// RequestScan, then the wait for its end; true when the worker scanned,
  /// and a request without a scan must have been ready at once. The worker
  /// logs each scan before it sets the flag, so the count is complete once
  /// the flag is true, however soon the worker ended (the flag's value right
  /// after the request, or a change in the reads, would miss a quick scan
  /// that needed no read).
  bool Scan(HistTime start, HistTime end) {
    const size_t before = WorkerScans();
    std::atomic<bool> ready{false};
    Manager().RequestScan(start, end, &ready);
    const bool atOnce = ready.load(std::memory_order_acquire);
    EXPECT_TRUE(histtest::WaitForFlag(ready));
    const bool scanned = WorkerScans() != before;
    EXPECT_TRUE(scanned || atOnce) << "neither scanned nor ready at once";
    return scanned;
  }

  size_t WorkerScans() const {
    const auto texts = log.Texts();
    return static_cast<size_t>(std::count_if(texts.begin(), texts.end(), [](const std::string &text) {
      return text.starts_with("rMsg Read Parm Hist Data ");
    }));
  }

  // Before the manager, whose worker logs into it: the manager goes first.
  histtest::LogCapture log{"ParmHistDataMgr"};
  histtest::HistoryScript script;
  histtest::ScriptedHistSource source{script};
  std::unique_ptr<ParmHistDataMgr> manager;
};

TEST(ParmHistScanDt, IsTheSpanIn400StepsRoundedUp) {
  const struct {
    int64_t spanTicks;
    int32_t dt;
  } cases[] = {
      {400 * HistTime::kTicksPerSecond, 1},   {401 * HistTime::kTicksPerSecond, 2},
      {HistTime::kTicksPerSecond / 2, 0},     {0, 0},
      {3600 * HistTime::kTicksPerSecond, 9},  {4000 * HistTime::kTicksPerSecond + 1, 10}, {4001 * HistTime::kTicksPerSecond, 11},
      {86400 * HistTime::kTicksPerSecond, 216},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ParmHistScanDt(At(0), HistTime(At(0).Ticks() + c.spanTicks)), c.dt) << c.spanTicks;

  // The trend parameters' record counts.
  EXPECT_EQ(ParmHistDt(At(0), At(3600), 300), 12);
  EXPECT_EQ(ParmHistDt(At(0), At(3600), 2000), 2);
  EXPECT_EQ(ParmHistDt(At(0), At(3600), 0), 3600);
  EXPECT_EQ(ParmHistDt(HistTime(0), HistTime(INT64_MAX), 1), INT32_MAX);
}

TEST_F(ParmHistory, ReadsEachSelectedDeviceOnceWithItsOwnPoints) {
  Manager().Select({PointAt("COM1", 1, "b"), PointAt("COM2", 1, "a"), PointAt("COM1", 1, "a"),
                    PointAt("COM1", 9, "ghost")});
  ASSERT_TRUE(Scan(At(0), At(400)));
  std::map<std::string, histtest::HistoryScript::Read> reads;
  for (const auto &read : script.Reads())
    EXPECT_TRUE(reads.emplace(read.device, read).second) << read.device << " read twice";
  // COM1.2 has nothing selected and is skipped; the point of no device selects nothing.
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_EQ(reads["Plant.COM1.1"].names, (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(reads["Plant.COM2.1"].names, (std::vector<std::string>{"a"}));
  EXPECT_EQ(reads["Plant.COM1.1"].from, At(0));
  EXPECT_EQ(reads["Plant.COM1.1"].to, At(400));
  EXPECT_EQ(reads["Plant.COM1.1"].dt, 1);

  std::unique_ptr<ParmHistData> b(Manager().GetParmHistData(&points[2], At(0), At(400), 1));
  ASSERT_EQ(b->SegmentCount(), 1);
  EXPECT_EQ(b->RecordCount(0), 401);
  EXPECT_EQ(b->Record(0, 10)->value.value, 10.0f); // b is the first name asked: offset 0
  std::unique_ptr<ParmHistData> a(Manager().GetParmHistData(&points[0], At(0), At(400), 1));
  EXPECT_EQ(a->Record(0, 10)->value.value, 1010.0f);
}

TEST_F(ParmHistory, TheSameWindowAfterAScanIsReadyAtOnceAndMovesScanAgain) {
  Manager().Select(points);
  ASSERT_TRUE(Scan(At(1000), At(1400)));
  const struct {
    const char *what;
    int32_t start, end;
    bool scans;
  } cases[] = {
      {"the same window", 1000, 1400, false},
      {"inside it, same dt", 1010, 1400, false},
      {"a later end", 1000, 1420, true},
      {"the same again", 1000, 1420, false},
      {"an earlier start", 990, 1420, true},
      {"a smaller dt", 1300, 1420, true},
      {"a later start, the same dt", 1350, 1420, false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(Scan(At(c.start), At(c.end)), c.scans) << c.what;

  // A selection always scans, even for the same window.
  Manager().Select(points);
  EXPECT_TRUE(Scan(At(1000), At(1420)));
}

TEST_F(ParmHistory, MovingWindowsExtendAndDiscardBeforeStartLessHalfTheSpan) {
  const struct {
    int32_t span, shift, dt, keptFrom;
  } cases[] = {
      {600, 400, 2, 400 - 300}, // half of 600 s
      {100, 80, 1, 80 - 60},    // at least 60 s
  };
  for (const auto &c : cases) {
    manager.reset();
    script.ClearReads();
    Manager().Select({points[0]});
    ASSERT_TRUE(Scan(At(0), At(c.span)));
    ASSERT_TRUE(Scan(At(c.shift), At(c.shift + c.span)));
    const auto reads = script.Reads();
    ASSERT_EQ(reads.size(), 2u) << c.span;
    // The extension reads from the last record held to the new end.
    EXPECT_EQ(reads[1].from, At(c.span));
    EXPECT_EQ(reads[1].to, At(c.shift + c.span));
    EXPECT_EQ(reads[1].dt, c.dt);

    std::unique_ptr<ParmHistData> held(
        Manager().GetParmHistData(&points[0], At(-100000), At(100000), c.dt));
    ASSERT_EQ(held->SegmentCount(), 1);
    EXPECT_EQ(held->Record(0, 0)->time, At(c.keptFrom)) << c.span;
    EXPECT_EQ(held->Record(0, held->RecordCount(0) - 1)->time, At(c.shift + c.span));
    // Without a gap at the join and without a record twice.
    EXPECT_EQ(held->RecordCount(0), (c.shift + c.span - c.keptFrom) / c.dt + 1) << c.span;
  }
}

// Paging a trend window back and forth: each window shows every record the
// source holds for it, after its scan and when asked again. An extension
// discards what lies well before the window, so the data held no longer
// reach back to where the first read began.
TEST_F(ParmHistory, AWindowPagedBackShowsAllItsRecords) {
  constexpr int32_t kSpan = 3600; // dt 9
  const struct {
    const char *what;
    std::vector<int32_t> starts;
  } cases[] = {
      {"right twice, left once", {100000, 103240, 106480, 103240}},
      {"right once, left once, on records", {100008, 103248, 100008}}, // multiples of 9
      {"right twice", {100000, 103240, 106480}},
      {"right, left, right again", {100000, 103240, 100000, 103240}},
      {"a small step back", {100000, 101000, 100500}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    manager.reset();
    Manager().Select({points[0]});
    for (int32_t start : c.starts)
      ASSERT_TRUE(Scan(At(start), At(start + kSpan)));
    const int32_t start = c.starts.back();
    const int32_t dt = ParmHistScanDt(At(start), At(start + kSpan));
    ASSERT_EQ(dt, 9);
    // The source records every multiple of dt seconds.
    const int32_t first = (start + dt - 1) / dt * dt;
    const int32_t last = (start + kSpan) / dt * dt;
    for (const char *when : {"after the scan", "asked again"}) {
      SCOPED_TRACE(when);
      std::unique_ptr<ParmHistData> shown(Manager().GetParmHistData(&points[0], At(start), At(start + kSpan), dt));
      ASSERT_EQ(shown->SegmentCount(), 1);
      ASSERT_GT(shown->RecordCount(0), 0);
      EXPECT_EQ(shown->Record(0, 0)->time, At(first));
      EXPECT_EQ(shown->Record(0, shown->RecordCount(0) - 1)->time, At(last));
      EXPECT_EQ(shown->RecordCount(0), (last - first) / dt + 1);
      Scan(At(start), At(start + kSpan));
    }
  }
  // The run time refuses a reversed interval ("invalid filetime").
  for (const auto &read : script.Reads())
    EXPECT_LE(read.from, read.to);
}

TEST_F(ParmHistory, AFailingDeviceIsLoggedAndTheScanGoesOn) {
  Manager().Select(points);
  script.FailDevice("Plant.COM1.1", "DevGetHistData error: no route");
  ASSERT_TRUE(Scan(At(0), At(400)));
  EXPECT_EQ(script.Reads().size(), 3u);
  std::unique_ptr<ParmHistData> other(Manager().GetParmHistData(&points[1], At(0), At(400), 1));
  EXPECT_EQ(other->SegmentCount(), 1);
  std::unique_ptr<ParmHistData> failed(Manager().GetParmHistData(&points[0], At(0), At(400), 1));
  EXPECT_EQ(failed->SegmentCount(), 0);
  const auto texts = log.Texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "W DevGetHistData error: no route HistDataDev(Plant.COM1.1)\n"),
            texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "rMsg Select(4 cords)"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "rMsg Triggered Scan"), texts.end());

  // An extension finding nothing new is refused by the builder and logged.
  script.FailDevice("Plant.COM1.1", "");
  script.SetDataEnd(At(400));
  ASSERT_TRUE(Scan(At(10), At(410)));
  const auto later = log.Texts();
  EXPECT_NE(std::find(later.begin(), later.end(), "W no new data HistDataDev(Plant.COM2.1)\n"), later.end());
}

TEST_F(ParmHistory, PointsOutsideTheTableOrTheHistory) {
  Manager().Select(points);
  ASSERT_TRUE(Scan(At(0), At(400)));
  const Cord stranger = PointAt("COM3", 1, "a");
  std::unique_ptr<ParmHistData> blank(Manager().GetParmHistData(&stranger, At(0), At(400), 1));
  EXPECT_NE(dynamic_cast<BlankParmHistData *>(blank.get()), nullptr);
  EXPECT_EQ(blank->SegmentCount(), 0);
  EXPECT_EQ(blank->Record(0, 0)->value.value, HistValue::kUnset);

  const Cord unread = PointAt("COM1", 1, "z");
  std::unique_ptr<ParmHistData> none(Manager().GetParmHistData(&unread, At(0), At(400), 1));
  EXPECT_EQ(dynamic_cast<BlankParmHistData *>(none.get()), nullptr);
  EXPECT_EQ(none->SegmentCount(), 0);
}

TEST_F(ParmHistory, CutToTheWindowAndResampled) {
  Manager().Select(points);
  ASSERT_TRUE(Scan(At(0), At(400)));
  std::unique_ptr<ParmHistData> data(Manager().GetParmHistData(&points[2], At(100), At(199), 10));
  ASSERT_EQ(data->SegmentCount(), 1);
  ASSERT_EQ(data->RecordCount(0), 10);
  // Blocks of ten 1 s records: mean time and value, lowest min, highest max.
  EXPECT_EQ(data->Record(0, 0)->time, HistTime(At(104).Ticks() + HistTime::kTicksPerSecond / 2));
  EXPECT_FLOAT_EQ(data->Record(0, 0)->value.value, 1104.5f); // b is the second name asked
  EXPECT_FLOAT_EQ(data->Record(0, 0)->value.min, 1099.0f);
  EXPECT_FLOAT_EQ(data->Record(0, 0)->value.max, 1110.0f);
}

TEST_F(ParmHistory, DeletingWaitsForTheScanInProgress) {
  Manager().Select(points);
  script.Hold(true);
  std::atomic<bool> ready{true};
  Manager().RequestScan(At(0), At(400), &ready);
  ASSERT_TRUE(script.WaitUntilHeld());
  std::atomic<int> finishedAtDelete{-1};
  std::thread deleter([&] {
    manager.reset();
    finishedAtDelete = script.ReadsFinished();
  });
  script.Hold(false);
  deleter.join();
  // The worker finished every read of its scan before the manager went.
  EXPECT_EQ(finishedAtDelete.load(), static_cast<int>(script.Reads().size()));
  EXPECT_TRUE(ready.load());
}

TEST_F(ParmHistory, OwnerCallsDuringAScanWaitForIt) {
  Manager().Select(points);
  ASSERT_TRUE(Scan(At(0), At(400)));
  script.Hold(true);
  std::atomic<bool> ready{true};
  Manager().RequestScan(At(0), At(800), &ready);
  ASSERT_TRUE(script.WaitUntilHeld());
  EXPECT_FALSE(ready.load());
  std::thread reader([&] {
    // Reads the data while the worker extends it: it waits for the scan.
    std::unique_ptr<ParmHistData> data(Manager().GetParmHistData(&points[0], At(0), At(800), 2));
    EXPECT_EQ(data->SegmentCount(), 1);
  });
  script.Hold(false);
  reader.join();
  EXPECT_TRUE(histtest::WaitForFlag(ready));
}

} // namespace
