/*
 * Checks the view factories by wrapping small in-memory histories and comparing what the view
 * returns with the source records or with figures worked out by hand. Times are given in seconds
 * through At. Two local source classes cover what a plain history cannot show: one counts record
 * reads, the other reports no levels. Views made from a bare pointer borrow a local source
 * declared before them, so reverse destruction order drops the view first. The held forms are
 * tested by giving up the test's own reference before reading.
 */
#include "history/HistDataViews.h"

#include "HistTestData_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <typeinfo>
#include <vector>

namespace {

using histtest::At;
using histtest::MakeHistory;

/// Counts the record reads that reach the source, so tests see that making
/// a view reads none.
class CountingSource final : public HistDataAccessor {
public:
  // Only calls made on this object are counted. TimeInterval and the other forwarded calls go
  // straight to the wrapped history, so any record reads that history makes for itself leave the
  // counters alone.
  explicit CountingSource(const HistData *source) : HistDataAccessor(source) {}
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    ++timeReads;
    // The qualified name matters: a plain RecordTime(seg, rec) would call this override again
    // without end.
    return HistDataAccessor::RecordTime(seg, rec);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    ++valueReads;
    return HistDataAccessor::RecordValue(seg, rec, point);
  }
  // Mutable because the read functions are const and still have to count.
  mutable int64_t timeReads = 0;
  mutable int64_t valueReads = 0;
};

/// A leveled history reporting no levels, which the recorder never makes.
class LevellessHistData final : public LeveledHistData {
public:
  // Keeps a reference, not a copy, so data must outlive this object. The overrides below take a
  // level and would hide the base class overloads of the same name, which is why those are brought
  // back by using declarations.
  explicit LevellessHistData(const HistData &data) : data_(data) {}
  using LeveledHistData::RecordCount;
  using LeveledHistData::RecordTime;
  using LeveledHistData::RecordValue;
  using LeveledHistData::SegmentDt;
  const HistDeviceCord *Device() const override { return data_.Device(); }
  const NameList *PointNames() const override { return data_.PointNames(); }
  const QNPointDefList *PointDefs() const override { return data_.PointDefs(); }
  int32_t SegmentCount() const override { return data_.SegmentCount(); }
  // Zero for every segment sends CreateHistDataLevel to its rule for segments without levels. The
  // level argument of the functions below is ignored, so any level reads the one set of records.
  int32_t LevelCount(int32_t) const override { return 0; }
  int32_t SegmentDt(int32_t seg, int32_t) const override { return data_.SegmentDt(seg); }
  int32_t RecordCount(int32_t seg, int32_t) const override { return data_.RecordCount(seg); }
  HistTime RecordTime(int32_t seg, int32_t, int32_t rec) const override { return data_.RecordTime(seg, rec); }
  HistValue RecordValue(int32_t seg, int32_t, int32_t rec, int32_t point) const override {
    return data_.RecordValue(seg, rec, point);
  }

private:
  const HistData &data_;
};

// Tests the type of the object rather than IsEmpty(), because a time view whose only cut holds no
// records is also empty without being an EmptyHistData. A null pointer gives false.
bool IsEmptyHistData(const HistData *data) { return dynamic_cast<const EmptyHistData *>(data) != nullptr; }

/// Three segments of 10 records 10 s apart: 0-90 s, 200-290 s, 400-490 s.
std::unique_ptr<VectorHistData> ThreeSegments() { return MakeHistory(2, {{0, 10, 10}, {200, 10, 10}, {400, 10, 10}}); }

TEST(HistDataViews, EveryFactoryGivesEmptyHistDataForAnEmptySource) {
  // Two kinds of empty source are used: one segment without records here, and no segments at all
  // in held below.
  auto none = MakeHistory(2, {{0, 0, 10}});
  RefHolder<HistData> held(MakeHistory(2, {}).release());
  const HistTimeInterval window(At(0), At(100));
  std::vector<std::unique_ptr<HistData>> views;
  views.emplace_back(CreateHistDataTime(none.get(), window));
  views.emplace_back(CreateHistDataTime(held, window));
  views.emplace_back(CreateHistDataPoints(none.get(), {0}));
  views.emplace_back(CreateHistDataPoints(held, {0}));
  views.emplace_back(CreateHistDataDT(none.get(), 60));
  views.emplace_back(CreateHistDataDT(held, 60));
  EmptyHistData empty;
  views.emplace_back(CreateHistDataLevel(&empty, 60));
  views.emplace_back(CreateHistDataLevel(RefHolder<LeveledHistData>(new EmptyHistData), 60));
  for (const auto &view : views)
    EXPECT_TRUE(IsEmptyHistData(view.get()));
}

TEST(HistDataViews, HeldFactoriesKeepTheirSourceAlive) {
  auto data = ThreeSegments();
  // Taken before release(), after which data is null.
  const auto expected = histtest::AllRecords(*data);
  RefHolder<HistData> held(data.release());
  // The three views are chosen to change nothing, so each must reproduce all the records: the
  // window reaches past both ends, the list names both points in order, and a wanted spacing of 1
  // s gives (1 + 10 - 1) / 10 = 1 record per block.
  std::unique_ptr<HistData> time(CreateHistDataTime(held, HistTimeInterval(At(-10), At(1000))));
  std::unique_ptr<HistData> points(CreateHistDataPoints(held, {0, 1}));
  std::unique_ptr<HistData> dt(CreateHistDataDT(held, 1));
  // From here on only the views' shares keep the history alive, and the reads below depend on
  // them.
  held.reset();
  EXPECT_EQ(histtest::AllRecords(*time), expected);
  EXPECT_EQ(histtest::AllRecords(*points), expected);
  EXPECT_EQ(histtest::AllRecords(*dt), expected);

  auto leveled = histtest::MakeLeveledHistory(1, {{0, 30, 10}});
  RefHolder<LeveledHistData> heldLeveled(leveled.release());
  // The limit is 2 x 10 = 20 s, so the view reads level 0 and shows all 30 records.
  std::unique_ptr<HistData> level(CreateHistDataLevel(heldLeveled, 10));
  heldLeveled.reset();
  EXPECT_EQ(level->RecordCount(0), 30);
}

TEST(HistDataViews, MakingAViewReadsNoRecordValue) {
  auto data = MakeHistory(3, {{0, 1000, 10}, {20000, 1000, 10}});
  CountingSource source(data.get());
  std::vector<std::unique_ptr<HistData>> views;
  views.emplace_back(CreateHistDataAccessor(&source));
  // The window starts inside segment 0 (0 to 9990 s) and ends inside segment 1 (20000 to 29990 s),
  // so both have to be searched. Bisecting 1000 records takes about 10 reads, far below the limit
  // of 100, while a linear scan would exceed it.
  views.emplace_back(CreateHistDataTime(&source, HistTimeInterval(At(5000), At(25000))));
  views.emplace_back(CreateHistDataPoints(&source, {2, 0}));
  views.emplace_back(CreateHistDataDT(&source, 60));
  EXPECT_EQ(source.valueReads, 0);
  // Cutting bisects the records of the two boundary segments: times only.
  EXPECT_LT(source.timeReads, 100);
}

TEST(HistDataViews, AccessorForwardsEverything) {
  auto data = ThreeSegments();
  std::unique_ptr<HistData> view(CreateHistDataAccessor(data.get()));
  EXPECT_EQ(view->Device(), data->Device());
  EXPECT_EQ(view->PointNames(), data->PointNames());
  EXPECT_EQ(view->SegmentCount(), 3);
  EXPECT_EQ(view->SegmentInterval(1).Start(), At(200));
  EXPECT_EQ(view->SegmentDt(2), 10);
  EXPECT_EQ(histtest::AllRecords(*view), histtest::AllRecords(*data));
}

// ---- time windows ----

struct WindowCase {
  // Start, end and the interval fields are seconds for At. When empty is set, the cuts and
  // interval fields are not looked at.
  const char *name;
  int64_t start, end;
  bool plainAccessor;
  bool empty;
  std::vector<std::vector<int32_t>> cuts; // per view segment: source segment, first, count
  int64_t intervalStart, intervalEnd;     // the view's TimeInterval
};

// Cuts follow from the record times: for 245 to 433, segment 1 starts at record 5 (250 s) and
// keeps 5, and segment 2 keeps 400 to 430 s, which is 4. The window 0 to 490 keeps every record
// too but is not expected to be a plain accessor, unlike -100 to 1000. For 212 to 218 one segment
// remains with no records, and the interval is then the window itself.
TEST(HistDataTime, TableOfWindows) {
  const WindowCase cases[] = {
      {"covers all", -100, 1000, true, false, {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}, 0, 490},
      {"exactly the data", 0, 490, false, false, {{0, 0, 10}, {1, 0, 10}, {2, 0, 10}}, 0, 490},
      {"inside 1 to inside 2", 245, 433, false, false, {{1, 5, 5}, {2, 0, 4}}, 250, 430},
      {"before the data into 0", -50, 35, false, false, {{0, 0, 4}}, 0, 30},
      {"in the gap", 100, 150, false, false, {}, 100, 150},
      {"gap to gap", 100, 300, false, false, {{1, 0, 10}}, 200, 290},
      {"shorter than the spacing", 212, 218, false, false, {{1, 2, 0}}, 212, 218},
      {"record to record", 220, 220, false, false, {{1, 2, 1}}, 220, 220},
      {"inside 0 past the end", 85, 2000, false, false, {{0, 9, 1}, {1, 0, 10}, {2, 0, 10}}, 90, 490},
      {"before the data", -500, -1, false, true, {}, 0, 0},
      {"after the data", 491, 900, false, true, {}, 0, 0},
  };
  auto data = ThreeSegments();
  for (const WindowCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<HistData> view(CreateHistDataTime(data.get(), HistTimeInterval(At(c.start), At(c.end))));
    if (c.empty) {
      EXPECT_TRUE(IsEmptyHistData(view.get()));
      continue;
    }
    // Compares the exact type, since a dynamic_cast would also accept classes derived from
    // HistDataAccessor.
    EXPECT_EQ(typeid(*view) == typeid(HistDataAccessor), c.plainAccessor);
    // Asserted, not expected, because the loop below uses each cut's position as a view segment
    // index.
    ASSERT_EQ(view->SegmentCount(), static_cast<int32_t>(c.cuts.size()));
    for (size_t k = 0; k < c.cuts.size(); ++k) {
      const int32_t seg = static_cast<int32_t>(k), src = c.cuts[k][0], first = c.cuts[k][1], count = c.cuts[k][2];
      ASSERT_EQ(view->RecordCount(seg), count) << "segment " << k;
      for (int32_t r = 0; r < count; ++r) {
        EXPECT_EQ(view->RecordTime(seg, r), data->RecordTime(src, first + r));
        EXPECT_EQ(view->RecordValue(seg, r, 1).value, data->RecordValue(src, first + r, 1).value);
      }
      // Holds even for the cuts with one record or none, so the spacing has to come from the
      // source segment and cannot be measured from the records left in the view.
      EXPECT_EQ(view->SegmentDt(seg), 10);
    }
    EXPECT_EQ(view->TimeInterval().Start(), At(c.intervalStart));
    EXPECT_EQ(view->TimeInterval().End(), At(c.intervalEnd));
  }
}

TEST(HistDataTime, ACutWithoutRecordsMakesTheViewEmpty) {
  auto data = ThreeSegments();
  std::unique_ptr<HistData> view(CreateHistDataTime(data.get(), HistTimeInterval(At(212), At(218))));
  ASSERT_EQ(view->SegmentCount(), 1);
  EXPECT_EQ(view->RecordCount(0), 0);
  // Emptiness goes by records, not segments: the view still has one segment here.
  EXPECT_TRUE(view->IsEmpty());
  EXPECT_TRUE(view->SegmentInterval(0).IsEmpty());
  EXPECT_EQ(view->RecordTime(0, 0), HistTime(0));
}

TEST(HistDataTime, KeepsThePointBitsOfItsSource) {
  auto data = ThreeSegments();
  // View segment 0 is source segment 1. A view that passed its own segment number through would
  // read segment 0 for the first check and segment 1 for the second, and fail both.
  data->segments[1].present = {true, false};
  std::unique_ptr<HistData> view(CreateHistDataTime(data.get(), HistTimeInterval(At(245), At(433))));
  EXPECT_FALSE(view->HasPoint(0, 1));
  EXPECT_TRUE(view->HasPoint(1, 1));
}

// On random histories and windows the view holds exactly the source records
// inside the window, segment by segment (cuts without records aside).
TEST(HistDataTime, HoldsExactlyTheRecordsInsideTheWindow) {
  // The fixed seed repeats the same sequence of random numbers on each run, so a failing round can
  // be reproduced.
  std::mt19937 rng(35);
  for (int round = 0; round < 500; ++round) {
    auto data = MakeHistory(1, histtest::RandomShapes(rng));
    // Without records there is no end time from which to work out the span.
    if (data->IsEmpty())
      continue;
    const int64_t span = (data->TimeInterval().End().Ticks() - histtest::kT0.Ticks()) / HistTime::kTicksPerSecond;
    // Drawing from 100 s before the first possible record to 100 s after the last lets windows
    // miss the data, straddle an end or fall in a gap.
    std::uniform_int_distribution<int64_t> point(-100, span + 100);
    int64_t a = point(rng), b = point(rng);
    // The two ends are drawn independently, so they are put in order before they form an interval.
    if (a > b)
      std::swap(a, b);
    const HistTimeInterval window(At(a), At(b));
    SCOPED_TRACE("round " + std::to_string(round) + " window " + std::to_string(a) + ".." + std::to_string(b));

    std::vector<std::vector<int64_t>> expected;
    for (int32_t s = 0; s < data->SegmentCount(); ++s) {
      std::vector<int64_t> inside;
      // The expected result tests every record against the window, independently of the search
      // done by the view. Classify gives 1 for a time inside.
      for (int32_t r = 0; r < data->RecordCount(s); ++r)
        if (window.Classify(data->RecordTime(s, r)) == 1)
          inside.push_back(data->RecordTime(s, r).Ticks());
      // A view may keep a segment whose cut has no records, so such segments are dropped on both
      // sides before comparing.
      if (!inside.empty())
        expected.push_back(inside);
    }
    std::unique_ptr<HistData> view(CreateHistDataTime(data.get(), window));
    std::vector<std::vector<int64_t>> seen;
    for (int32_t s = 0; s < view->SegmentCount(); ++s) {
      std::vector<int64_t> records;
      for (int32_t r = 0; r < view->RecordCount(s); ++r)
        records.push_back(view->RecordTime(s, r).Ticks());
      if (!records.empty())
        seen.push_back(records);
    }
    ASSERT_EQ(seen, expected);
  }
}

// ---- points ----

TEST(HistDataPoints, SelectsPointsInTheGivenOrder) {
  auto data = MakeHistory(4, {{0, 5, 10}});
  // Source point 3 is marked absent and becomes view point 0, so the presence bit must follow the
  // reordering. Its stored values are still passed through, as the value check below shows.
  data->segments[0].present = {true, true, true, false};
  std::unique_ptr<HistData> view(CreateHistDataPoints(data.get(), {3, 0}));
  ASSERT_EQ(view->PointCount(), 2);
  EXPECT_STREQ(view->PointNames()->Name(0), "P3");
  EXPECT_STREQ(view->PointNames()->Name(1), "P0");
  PointValueFormat format;
  view->PointDefs()->Format(format, 0);
  EXPECT_EQ(format.pointIndex, 3);
  view->PointDefs()->Format(format, 1);
  EXPECT_EQ(format.pointIndex, 0);
  EXPECT_EQ(view->RecordValue(0, 2, 0).value, data->RecordValue(0, 2, 3).value);
  EXPECT_EQ(view->RecordValue(0, 2, 1).value, data->RecordValue(0, 2, 0).value);
  EXPECT_FALSE(view->HasPoint(0, 0));
  EXPECT_TRUE(view->HasPoint(0, 1));
  // View point 2 is valid in the four-point source but lies outside the two-point view, so the
  // view's own range must decide.
  EXPECT_FALSE(view->HasPoint(0, 2));
  EXPECT_EQ(view->RecordValue(0, 2, 2).value, HistValue::kUnset);
  EXPECT_EQ(view->TimeInterval().End(), At(40));
}

TEST(HistDataPoints, RefusesIndexListsThatWouldShiftPoints) {
  auto data = MakeHistory(4, {{0, 5, 10}});
  // In order: no index, a repeat, an index past the last point 3, a negative index, and a repeat
  // that is not adjacent. One bad entry refuses the whole list, since skipping it would move the
  // points after it to other view indexes.
  const std::vector<std::vector<int32_t>> refused = {{}, {1, 1}, {0, 4}, {-1}, {2, 0, 2}};
  for (const auto &indexes : refused) {
    std::unique_ptr<HistData> view(CreateHistDataPoints(data.get(), indexes));
    EXPECT_TRUE(IsEmptyHistData(view.get())) << indexes.size();
  }
}

// ---- averaging ----

TEST(HistDataDT, FactorFromTheWantedSpacing) {
  const struct {
    int32_t records, spacing, wanted;
    int32_t buckets, dt;
  } cases[] = {
      {60, 10, 60, 10, 60}, {60, 10, 25, 20, 30}, {60, 10, 0, 60, 10},  {60, 10, -5, 60, 10},
      {13, 10, 60, 3, 60},  {12, 10, 60, 2, 60},  {1, 10, 600, 1, 600},
  };
  for (const auto &c : cases) {
    auto data = MakeHistory(1, {{0, c.records, c.spacing}});
    std::unique_ptr<HistData> view(CreateHistDataDT(data.get(), c.wanted));
    SCOPED_TRACE(std::to_string(c.records) + " records by " + std::to_string(c.wanted));
    EXPECT_EQ(view->RecordCount(0), c.buckets);
    EXPECT_EQ(view->SegmentDt(0), c.dt);
  }
}

TEST(HistDataDT, BucketsAverageTimeAndValueAndKeepTheExtremes) {
  auto data = MakeHistory(2, {{0, 13, 10}, {1000, 4, 10}});
  // The three numbers are value, min and max. Extremes far from the value show that min and max
  // are taken over the block and not averaged: the mean is 94 / 6, while min and max stay -20 and
  // 300.
  data->segments[0].records[7].values[0] = {50.0f, -20.0f, 300.0f};
  data->segments[1].present = {true, false};
  std::unique_ptr<HistData> view(CreateHistDataDT(data.get(), 60));
  ASSERT_EQ(view->SegmentCount(), 2);
  ASSERT_EQ(view->RecordCount(0), 3);

  // Records 0..5: times 0..50 s, values r + 0.
  EXPECT_EQ(view->RecordTime(0, 0), At(25));
  EXPECT_FLOAT_EQ(view->RecordValue(0, 0, 0).value, 2.5f);
  EXPECT_FLOAT_EQ(view->RecordValue(0, 0, 0).min, -1.0f);
  EXPECT_FLOAT_EQ(view->RecordValue(0, 0, 0).max, 6.0f);
  // Records 6..11, record 7 replaced.
  EXPECT_EQ(view->RecordTime(0, 1), At(85));
  EXPECT_FLOAT_EQ(view->RecordValue(0, 1, 0).value, (6 + 50 + 8 + 9 + 10 + 11) / 6.0f);
  EXPECT_FLOAT_EQ(view->RecordValue(0, 1, 0).min, -20.0f);
  EXPECT_FLOAT_EQ(view->RecordValue(0, 1, 0).max, 300.0f);
  // The last bucket holds record 12 alone.
  EXPECT_EQ(view->RecordTime(0, 2), At(120));
  EXPECT_FLOAT_EQ(view->RecordValue(0, 2, 1).value, 13.0f);
  // Intervals run from the mean time of the first block to that of the last, so this one starts at
  // 25 s and not at the first source record. Segment 1 has a single block of 1000 to 1030 s, whose
  // mean 1015 ends the whole view.
  EXPECT_EQ(view->SegmentInterval(0).Start(), At(25));
  EXPECT_EQ(view->SegmentInterval(0).End(), At(120));
  EXPECT_EQ(view->TimeInterval().End(), At(1015));

  // A point the segment lacks finishes from the accumulator's start.
  const HistValue lacking = view->RecordValue(1, 0, 1);
  EXPECT_EQ(lacking.value, 0.0f);
  EXPECT_EQ(lacking.min, 3.40282347e38f);
  EXPECT_EQ(lacking.max, -1e37f);
  EXPECT_FALSE(view->HasPoint(1, 1));

  // Read again, a bucket gives the same answer.
  EXPECT_FLOAT_EQ(view->RecordValue(0, 1, 0).value, (6 + 50 + 8 + 9 + 10 + 11) / 6.0f);
}

TEST(HistDataDT, SubSecondSpacingCountsAsOneSecond) {
  auto data = std::make_unique<VectorHistData>(histtest::PointNamesOf(1));
  auto &segment = data->AddSegment(0);
  for (int r = 0; r < 20; ++r)
    segment.records.push_back({HistTime(histtest::kT0.Ticks() + r * 2000000), {{float(r), float(r), float(r)}}});
  // Checks the precondition: the records lie less than a second apart, so the spacing in whole
  // seconds is 0.
  ASSERT_EQ(data->SegmentDt(0), 0);
  // With the spacing taken as 1 s the factor is (5 + 1 - 1) / 1 = 5, so 20 records make 4 blocks.
  // The last averages records 15 to 19, which is 17.
  std::unique_ptr<HistData> view(CreateHistDataDT(data.get(), 5));
  EXPECT_EQ(view->RecordCount(0), 4);
  EXPECT_EQ(view->SegmentDt(0), 5);
  EXPECT_FLOAT_EQ(view->RecordValue(0, 3, 0).value, 17.0f);
}

// ---- levels ----

TEST(HistDataLevel, ChoosesTheCoarsestLevelWithinTwiceTheWantedSpacing) {
  // 1000 records 10 s apart give levels of 10, 100 and 1000 s.
  auto file = histtest::MakeLeveledHistory(1, {{0, 1000, 10}});
  // The cases below index levels up to 2, so the history must have them.
  ASSERT_GE(file->LevelCount(0), 3);
  const struct {
    int32_t wanted, level;
  } cases[] = {{300, 1}, {600, 2}, {20, 0}, {50, 1}, {499, 1}, {500, 2}};
  for (const auto &c : cases) {
    std::unique_ptr<HistData> view(CreateHistDataLevel(file.get(), c.wanted));
    ASSERT_EQ(view->SegmentCount(), 1);
    EXPECT_EQ(view->RecordCount(0), file->RecordCount(0, c.level)) << c.wanted;
    EXPECT_EQ(view->SegmentDt(0), file->SegmentDt(0, c.level)) << c.wanted;
    EXPECT_EQ(view->RecordTime(0, 0), file->RecordTime(0, c.level, 0)) << c.wanted;
    // The interval is that of the source segment whichever level is read.
    EXPECT_EQ(view->TimeInterval().Start(), file->TimeInterval().Start());
  }
}

TEST(HistDataLevel, LeavesOutLevellessSegmentsTooFineForTheSpacing) {
  // Spacings 10 s and 100 s; wanted 500 s: 10 x 9 < 500 goes, 100 x 9 stays.
  auto data = MakeHistory(1, {{0, 20, 10}, {5000, 20, 100}});
  LevellessHistData source(*data);
  std::unique_ptr<HistData> view(CreateHistDataLevel(&source, 500));
  ASSERT_EQ(view->SegmentCount(), 1);
  EXPECT_EQ(view->RecordCount(0), 20);
  // The value 1000 belongs to the first record of source segment 1, which shows that view segment
  // 0 is mapped past the segment left out.
  EXPECT_EQ(view->RecordValue(0, 0, 0).value, 1000.0f);
  EXPECT_EQ(view->SegmentInterval(0).Start(), At(5000));
  EXPECT_EQ(view->TimeInterval().Start(), At(5000));
  EXPECT_EQ(view->TimeInterval().End(), At(6900));

  // At 90 s the finer segment is just kept, because 10 x 9 = 90 is not below 90.
  std::unique_ptr<HistData> fine(CreateHistDataLevel(&source, 90));
  EXPECT_EQ(fine->SegmentCount(), 2);
  EXPECT_EQ(fine->TimeInterval().Start(), At(0));
}

// A stack of views reads like the data it narrows.
TEST(HistDataViews, StackedViews) {
  auto data = MakeHistory(3, {{0, 100, 10}, {2000, 100, 10}});
  // The cut keeps records 50 to 99 of the first segment and 0 to 50 of the second, 50 and 51
  // records. Averaging by 10 then gives 5 and 6 blocks, the last holding only the record at 2500
  // s.
  RefHolder<HistData> time(CreateHistDataTime(data.get(), HistTimeInterval(At(500), At(2500))));
  RefHolder<HistData> dt(CreateHistDataDT(time, 100));
  // The held forms chain ownership: the points view shares the averaging view, which shares the
  // time view, and that one borrows data.
  std::unique_ptr<HistData> points(CreateHistDataPoints(dt, {2}));
  ASSERT_EQ(points->SegmentCount(), 2);
  EXPECT_EQ(points->RecordCount(0), 5);
  EXPECT_EQ(points->RecordCount(1), 6);
  // The first block starts at the first record of the cut: 500 to 590 s, mean 545 s, with record
  // numbers averaging 54.5 and 2 added for source point 2.
  EXPECT_EQ(points->RecordTime(0, 0), At(545));
  EXPECT_FLOAT_EQ(points->RecordValue(0, 0, 0).value, 54.5f + 2);
  EXPECT_STREQ(points->PointNames()->Name(0), "P2");
}

} // namespace
