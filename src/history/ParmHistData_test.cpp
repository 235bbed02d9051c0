#include "history/ParmHistData.h"

#include "HistTestData_test.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

/// Segments of records at the given seconds from kT0, point 0 only.
std::unique_ptr<ParmHistDataImpl> Parm(const std::vector<std::vector<int32_t>> &segments) {
  VectorHistData data({"P"});
  for (const auto &seconds : segments) {
    data.segments.emplace_back();
    for (int32_t s : seconds)
      data.segments.back().records.push_back({histtest::At(s), {{float(s), float(s), float(s)}}});
  }
  return std::make_unique<ParmHistDataImpl>(data);
}

TEST(ParmHistData, NearestRecordFindsTheCloserRecordOfTheSegmentAtTheTime) {
  const auto parm = Parm({{100, 110, 130}, {}, {200, 210}, {300}});
  const struct {
    int32_t at;
    int32_t segment, record;
  } cases[] = {
      {50, -1, -1},   // before the first record of segment 0
      {100, 0, 0},    // exactly on a record
      {104, 0, 0},    // nearer the earlier
      {105, 0, 0},    // a tie gives the earlier
      {106, 0, 1},    // nearer the later
      {120, 0, 1},    // a tie again
      {121, 0, 2},    // strictly closer to the later
      {150, 0, 2},    // after segment 0: the empty segment after it is passed over
      {205, 2, 0},    // tie inside segment 2
      {250, 2, 1},    // after the last record of a segment: its last record
      {300, 3, 0},    // the last segment
      {9999, 3, 0},
  };
  for (const auto &c : cases) {
    const HistRecordPos pos = parm->NearestRecord(histtest::At(c.at));
    EXPECT_EQ(pos, (HistRecordPos{c.segment, c.record})) << c.at;
  }
  EXPECT_EQ(parm->SegmentAt(histtest::At(50)), 0);
  EXPECT_EQ(parm->SegmentAt(histtest::At(150)), 0);
  EXPECT_EQ(parm->SegmentAt(histtest::At(250)), 2);
  EXPECT_EQ(parm->SegmentAt(histtest::At(9999)), 3);
}

TEST(ParmHistData, NoSegmentsAndEmptySegmentsGiveNoRecord) {
  const auto none = Parm({});
  EXPECT_EQ(none->SegmentCount(), 0);
  EXPECT_EQ(none->NearestRecord(histtest::At(0)), HistRecordPos{});
  const auto empty = Parm({{}});
  EXPECT_EQ(empty->SegmentCount(), 1);
  EXPECT_EQ(empty->NearestRecord(histtest::At(0)), HistRecordPos{});

  BlankParmHistData blank;
  EXPECT_EQ(blank.SegmentCount(), 0);
  EXPECT_EQ(blank.RecordCount(0), 0);
  EXPECT_FALSE(blank.HasData());
  for (const auto &[seg, rec] : {std::pair{0, 0}, {-1, 5}, {7, -2}}) {
    EXPECT_EQ(blank.Record(seg, rec)->time, HistTime(0));
    EXPECT_EQ(blank.Record(seg, rec)->value.value, HistValue::kUnset);
  }
  EXPECT_EQ(blank.NearestRecord(histtest::At(0)), HistRecordPos{});
}

TEST(ParmHistData, CopiesPointZeroOfTheSegmentsThatHoldIt) {
  auto source = histtest::MakeHistory(2, {{0, 3, 60}, {1000, 2, 60}, {2000, 4, 60}});
  source->segments[1].present = {false, true};
  ParmHistDataImpl parm(*source);
  ASSERT_EQ(parm.SegmentCount(), 2);
  ASSERT_EQ(parm.RecordCount(0), 3);
  ASSERT_EQ(parm.RecordCount(1), 4);
  EXPECT_EQ(parm.Record(1, 0)->time, histtest::At(2000));
  EXPECT_EQ(parm.Record(1, 2)->value.value, 2002.0f);
  EXPECT_EQ(parm.Record(1, 2)->value.max, 2003.0f);
  // Outside the arrays: the blank record, never a read past them.
  EXPECT_EQ(parm.Record(0, 3)->time, HistTime(0));
  EXPECT_EQ(parm.Record(2, 0)->time, HistTime(0));
  EXPECT_EQ(parm.RecordCount(-1), 0);
}

} // namespace
