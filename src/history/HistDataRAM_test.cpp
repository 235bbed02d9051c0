/*
 * Exercises the in-memory history through the HistFile interface: how blocks of ten records become
 * coarser levels, how segments open, close and are discarded, and how a history is rebuilt under
 * another point list. AddRecords writes values that follow from the record number, and
 * ExpectAverage computes the matching block average, so a test names a block by its first and last
 * record. Full blocks show up at the coarser level while recording goes on, a partial last block
 * after EndSegment. The last test covers the blank and the owning record on their own.
 */
#include "history/HistDataRecord.h"
#include "history/HistFile.h"
#include "history/HistTestData_test.h"

#include "base/FileTime.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<MutableQNPointDefList> Points(int n) {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  for (int i = 0; i < n; ++i)
    list->Add(("C1.COM1.5.P" + std::to_string(i)).c_str(), PointValueFormat());
  return list;
}

std::unique_ptr<HistFile> MakeRam(int points) {
  HistDeviceCord cord;
  cord.Set("C1", "COM1", 5);
  return std::unique_ptr<HistFile>(CreateHistDataRAM(cord, *Points(points)));
}

/// Record i (1-based) at T0 + 10 i seconds; point 0 holds {i, i - 0.5, i + 0.5}.
void AddRecords(HistFile &h, int from, int to) {
  // Point 0 has its min and max apart from its value, so a coarser level that took its extremes
  // from the values would fail.
  for (int i = from; i <= to; ++i) {
    HistValue v[2] = {{float(i), float(i) - 0.5f, float(i) + 0.5f}, {}};
    v[1].Set(-float(i));
    h.AddRecord(T0.AddSeconds(10 * i), v);
  }
}

/// The expected average of records a..b (1-based) of AddRecords.
void ExpectAverage(const HistFile &h, int level, int rec, int a, int b) {
  // Consecutive numbers average to the middle of their ends: records 11 to 20 give 15.5, with min
  // 10.5 and max 20.5.
  const HistValue v = h.RecordValue(0, level, rec, 0);
  EXPECT_FLOAT_EQ(v.value, (a + b) / 2.0f) << "level " << level << " record " << rec;
  EXPECT_FLOAT_EQ(v.min, a - 0.5f);
  EXPECT_FLOAT_EQ(v.max, b + 0.5f);
  // Ten seconds per record and 10,000,000 ticks per second: records 11 to 20 average to (110 +
  // 200) / 2 = 155 seconds after T0.
  EXPECT_EQ(h.RecordTime(0, level, rec), HistTime(T0.Ticks() + (10LL * a + 10LL * b) * 10000000 / 2));
}

TEST(HistDataRAM, TwentyFiveRecords) {
  auto h = MakeRam(2);
  AddRecords(*h, 1, 25);
  // Blocks closed at records 10 and 20; the other five wait in the accumulator and are not yet
  // visible at level 1.
  EXPECT_EQ(h->RecordCount(0, 0), 25);
  EXPECT_EQ(h->RecordCount(0, 1), 2);
  EXPECT_EQ(h->LevelCount(0), 2);
  EXPECT_EQ(h->SegmentDt(0, 0), 10);
  EXPECT_EQ(h->SegmentDt(0, 1), 100);
  ExpectAverage(*h, 1, 0, 1, 10);
  ExpectAverage(*h, 1, 1, 11, 20);
  h->EndSegment();
  ASSERT_EQ(h->RecordCount(0, 1), 3);
  ExpectAverage(*h, 1, 2, 21, 25);
  EXPECT_EQ(h->LevelCount(0), 2);
  h->EndSegment(); // finishing again changes nothing
  EXPECT_EQ(h->RecordCount(0, 1), 3);
}

TEST(HistDataRAM, HundredAndHundredAndFiveRecords) {
  auto h = MakeRam(2);
  // Record 100 closes the tenth level-0 block, and that push closes the first level-1 block, so
  // level 2 exists before EndSegment.
  AddRecords(*h, 1, 100);
  h->EndSegment();
  EXPECT_EQ(h->RecordCount(0, 1), 10);
  EXPECT_EQ(h->RecordCount(0, 2), 1);
  EXPECT_EQ(h->LevelCount(0), 3);
  ExpectAverage(*h, 2, 0, 1, 100);
  EXPECT_EQ(h->SegmentDt(0, 2), 1000);

  auto g = MakeRam(2);
  AddRecords(*g, 1, 105);
  g->EndSegment();
  // Records 101 to 105 form the eleventh level-1 record. EndSegment then flushes level 1 as well,
  // whose block holds just that record, so the second level-2 record equals it.
  ASSERT_EQ(g->RecordCount(0, 1), 11);
  ExpectAverage(*g, 1, 10, 101, 105);
  ASSERT_EQ(g->RecordCount(0, 2), 2);
  ExpectAverage(*g, 2, 1, 101, 105);
  EXPECT_EQ(g->LevelCount(0), 3);
  // A level beyond the coarsest has no records of its own and answers from the coarsest.
  EXPECT_EQ(g->RecordCount(0, 5), 0);
  EXPECT_EQ(g->RecordTime(0, 5, 1), g->RecordTime(0, 2, 1));
}

TEST(HistDataRAM, AveragesTakeUnsetValuesLikeAnyNumber) {
  auto h = MakeRam(1);
  // Record 3 stays unset. The sum still divides by ten, and kUnset lies below the smallest other
  // min, 1 - 9 = -8, so it becomes the block's min; the largest max is 3 + 9 = 12.
  for (int i = 0; i < 10; ++i) {
    HistValue v;
    if (i != 3)
      v = {2.0f, 1.0f - i, 3.0f + i};
    h->AddRecord(T0.AddSeconds(i), &v);
  }
  const HistValue avg = h->RecordValue(0, 1, 0, 0);
  EXPECT_FLOAT_EQ(avg.value, (9 * 2.0f + HistValue::kUnset) / 10);
  EXPECT_FLOAT_EQ(avg.min, HistValue::kUnset);
  EXPECT_FLOAT_EQ(avg.max, 12.0f);
}

TEST(HistDataRAM, SegmentsDiscardAndSizes) {
  auto h = MakeRam(3);
  EXPECT_TRUE(h->IsEmpty());
  HistValue v[3] = {};
  h->EndSegment(); // nothing open: no effect
  for (int i = 0; i < 4; ++i)
    h->AddRecord(T0.AddSeconds(i), v);
  EXPECT_EQ(h->Size(), 4 * 44);
  EXPECT_EQ(h->SizeSince(T0.AddSeconds(2)), 2 * 44);
  EXPECT_EQ(h->SizeSince(T0.AddSeconds(100)), 4 * 44) << "a segment wholly before the time counts whole";
  h->EndSegment();
  h->AddRecord(T0.AddSeconds(50), v);
  EXPECT_EQ(h->SegmentCount(), 2);
  // A lone record has no gap to measure, so the spacing falls back to 1 second, times ten per
  // level.
  EXPECT_EQ(h->SegmentDt(1, 0), 1);
  EXPECT_EQ(h->SegmentDt(1, 1), 10);
  EXPECT_EQ(h->SegmentDt(1, 2), 100);
  EXPECT_EQ(h->HasPoint(1, 2), true);

  // Drops the records at 0 and 1 s; the one at exactly 2 s stays, since the comparison is strict.
  h->DiscardBefore(T0.AddSeconds(2));
  EXPECT_EQ(h->SegmentCount(), 2);
  EXPECT_EQ(h->RecordCount(0), 2);
  EXPECT_EQ(h->TimeInterval().Start(), T0.AddSeconds(2));
  h->DiscardBefore(T0.AddSeconds(10));
  EXPECT_EQ(h->SegmentCount(), 1);
  EXPECT_EQ(h->TimeInterval().Start(), T0.AddSeconds(50));
  h->DiscardBefore(T0.AddSeconds(1000));
  EXPECT_EQ(h->SegmentCount(), 0);
  EXPECT_TRUE(h->IsEmpty());
  EXPECT_TRUE(h->TimeInterval().IsEmpty());
  // The discard removed the last segment and cleared the open state, so this record must start a
  // new segment.
  h->AddRecord(T0.AddSeconds(2000), v);
  EXPECT_EQ(h->SegmentCount(), 1);
}

TEST(HistDataRAM, OutOfRangeAndSnapshotPoints) {
  auto list = Points(2);
  HistDeviceCord cord;
  cord.Set("C1", "COM1", 5);
  std::unique_ptr<HistFile> h(CreateHistDataRAM(cord, *list));
  list->Add("later", PointValueFormat());
  EXPECT_EQ(h->PointCount(), 2) << "the points are a snapshot";
  EXPECT_STREQ(h->PointNames()->Name(1), "C1.COM1.5.P1");
  EXPECT_STREQ(h->Device()->device, "5");
  EXPECT_EQ(h->RecordTime(0, 0), HistTime(0));
  EXPECT_EQ(h->RecordValue(3, 0, 0).value, HistValue::kUnset);
  EXPECT_TRUE(h->SegmentInterval(7).IsEmpty());
  HistValue v[2] = {{0, 0, 0}, {0, 0, 0}};
  h->AddRecord(T0, v);
  // Three arguments are segment, record and point, so this asks for point 2 of a two-point
  // history; the four-argument form below adds the level after the segment.
  EXPECT_EQ(h->RecordValue(0, 0, 2).value, HistValue::kUnset);
  EXPECT_EQ(h->RecordValue(0, 0, 0, 0).value, 0.0f);
  EXPECT_EQ(h->RecordValue(0, 1, 0).value, HistValue::kUnset);
}

std::unique_ptr<MutableQNPointDefList> Named(const std::vector<const char *> &names) {
  std::unique_ptr<MutableQNPointDefList> list(CreateMutableQNPointDefList());
  for (const char *name : names)
    list->Add(name, PointValueFormat());
  return list;
}

// A history taken over by other points: each point keeps the records of
// the source point of its name, segment by segment and level by level, a
// new one holds no value, and the source stays as it was.
TEST(HistDataRAM, ACopyUnderOtherPointsKeepsTheValuesOfThePointsThatRemain) {
  HistDeviceCord cord;
  cord.Set("C1", "COM1", 5);
  std::unique_ptr<HistFile> source(CreateHistDataRAM(cord, *Named({"A", "B", "C"})));
  // A holds i, B 100 + i and C 200 + i, so a value tells which column and which record it came
  // from.
  const auto add = [&](int i) {
    HistValue v[3];
    v[0].Set(float(i));
    v[1].Set(100.0f + i);
    v[2].Set(200.0f + i);
    source->AddRecord(T0.AddSeconds(10 * i), v);
  };
  for (int i = 1; i <= 12; ++i)
    add(i);
  source->EndSegment();
  // This segment stays open; the copy must include it all the same.
  for (int i = 20; i <= 22; ++i)
    add(i);

  std::unique_ptr<HistFile> copy(CreateHistDataRAMFrom(cord, *Named({"C", "New", "A"}), *source));
  ASSERT_EQ(copy->PointCount(), 3);
  EXPECT_STREQ(copy->PointNames()->Name(1), "New");
  ASSERT_EQ(copy->SegmentCount(), 2);
  ASSERT_EQ(copy->RecordCount(0), 12);
  ASSERT_EQ(copy->RecordCount(1), 3);
  for (int seg = 0; seg < 2; ++seg)
    for (int rec = 0; rec < copy->RecordCount(seg); ++rec) {
      const int i = seg == 0 ? rec + 1 : rec + 20;
      EXPECT_EQ(copy->RecordTime(seg, rec), T0.AddSeconds(10 * i));
      EXPECT_EQ(copy->RecordValue(seg, rec, 0).value, 200.0f + i);
      EXPECT_EQ(copy->RecordValue(seg, rec, 1).value, HistValue::kUnset);
      EXPECT_EQ(copy->RecordValue(seg, rec, 2).value, float(i));
    }
  // One full block of ten, and the two records left over that the copy pushed out when it closed
  // the segment.
  ASSERT_EQ(copy->RecordCount(0, 1), 2) << "the coarser level built from the records";
  EXPECT_FLOAT_EQ(copy->RecordValue(0, 1, 0, 0).value, 205.5f);
  EXPECT_EQ(copy->RecordValue(0, 1, 0, 1).value, HistValue::kUnset);
  EXPECT_EQ(copy->RecordValue(0, 1, 0, 1).max, HistValue::kUnset);
  EXPECT_FLOAT_EQ(copy->RecordValue(0, 1, 1, 2).value, 11.5f);
  EXPECT_EQ(copy->Size(), 15 * 44);
  EXPECT_EQ(source->PointCount(), 3);
  EXPECT_EQ(source->RecordValue(1, 2, 1).value, 122.0f);

  // A repeated name: the n-th of the name takes the n-th one's values.
  const auto repeating = [](const std::vector<const char *> &names) {
    HistPointList list;
    for (const char *name : names)
      list.Append(name, PointValueFormat());
    return list;
  };
  std::unique_ptr<HistFile> twice(CreateHistDataRAM(cord, repeating({"A", "A"})));
  HistValue v[2];
  v[0].Set(1.0f);
  v[1].Set(2.0f);
  twice->AddRecord(T0, v);
  // The first and third names take the source's two A columns; X and the last A find no partner
  // and stay unset.
  std::unique_ptr<HistFile> again(CreateHistDataRAMFrom(cord, repeating({"A", "X", "A", "A"}), *twice));
  ASSERT_EQ(again->TotalRecordCount(), 1);
  EXPECT_EQ(again->RecordValue(0, 0, 0).value, 1.0f);
  EXPECT_EQ(again->RecordValue(0, 0, 2).value, 2.0f);
  EXPECT_EQ(again->RecordValue(0, 0, 3).value, HistValue::kUnset);
}

TEST(HistDataRecord, BlankAndOwnedRecords) {
  HistDataRecordBlank blank;
  const FILETIME before = UtcFileTimeNow();
  EXPECT_GE(blank.Time()->Ticks(), static_cast<int64_t>(before));
  EXPECT_EQ(blank.Value(3)->value, HistValue::kUnset);
  HistValue values[2] = {{1, 2, 3}, {4, 5, 6}};
  HistDataRecordImpl copy(T0, values, 2);
  // A change to the caller's array after construction must not reach the record.
  values[0].value = 9;
  EXPECT_EQ(copy.Value(0)->value, 1.0f);
  EXPECT_EQ(copy.Value(2), nullptr);
  HistDataRecordImpl fresh(3);
  EXPECT_EQ(fresh.Time()->Ticks(), 0);
  EXPECT_EQ(fresh.Value(2)->max, HistValue::kUnset);
}

} // namespace
