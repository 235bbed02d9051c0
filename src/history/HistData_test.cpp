/*
 * Checks the basic history types with hand-worked inputs: times and day numbers, intervals, device
 * cords, and the record lookups that HistData offers. The later tests build a VectorHistData
 * segment by segment and then query it, so the expected positions, written {segment, record},
 * follow from the AddSegment calls above them. Times are mostly given as seconds from T0, which
 * keeps the numbers small; where a test needs half seconds or an extreme value it sets the 100 ns
 * ticks directly.
 */
#include "history/HistData.h"

#include "history/HistFile.h"
#include "history/HistTestData_test.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <memory>
#include <string>

namespace {

TEST(HistTime, ConstantsAndHalves) {
  EXPECT_EQ(HistTime::kEmpty, 125911584000000000);
  HistTime t(0x256D4000u, 0x01BF53EBu);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.Low(), 0x256D4000u);
  EXPECT_EQ(t.High(), 0x01BF53EBu);
  uint8_t bytes[8];
  t.Store(bytes);
  // Byte 0 is the lowest byte of Low() and byte 7 the highest of High(), so the stored form is
  // little-endian.
  EXPECT_EQ(bytes[0], 0x00);
  EXPECT_EQ(bytes[7], 0x01);
  EXPECT_EQ(HistTime::Load(bytes), t);
  // Comparisons are on the signed value.
  EXPECT_LT(HistTime(0u, 0x80000000u), HistTime(0));
  EXPECT_EQ(std::bit_cast<uint32_t>(HistValue::kUnset), 0xFCF0BDC2u);
  EXPECT_EQ(HistTime().Ticks(), 0);
}

TEST(HistTime, DayNumbersTruncateTowardZero) {
  EXPECT_EQ(HistDayOf(T0.AddSeconds(12 * 3600)), 0);
  // Half a day before T0 is -0.5 and gives 0, not -1, so day 0 covers nearly a day on either side
  // of T0.
  EXPECT_EQ(HistDayOf(T0.AddSeconds(-12 * 3600)), 0);
  EXPECT_EQ(HistDayOf(T0.AddSeconds(24 * 3600)), 1);
  EXPECT_EQ(HistDayOf(T0.AddSeconds(-36 * 3600)), -1);
}

TEST(HistTimeInterval, ClassifyRelationUnion) {
  const HistTimeInterval data(T0.AddSeconds(100), T0.AddSeconds(200));
  EXPECT_EQ(data.Classify(T0.AddSeconds(99)), 0);
  EXPECT_EQ(data.Classify(T0.AddSeconds(100)), 1);
  EXPECT_EQ(data.Classify(T0.AddSeconds(200)), 1);
  EXPECT_EQ(data.Classify(T0.AddSeconds(201)), 2);
  EXPECT_DOUBLE_EQ(data.Seconds(), 100.0);

  // The code tells where the window lies: 0 apart from the data, 2 starting before it and ending
  // inside, 4 starting before it and reaching its end, 3 starting inside and ending by its end, 1
  // starting inside and running past its end.
  struct Case {
    int ws, we, relation;
  } cases[] = {
      {10, 50, 0},   {10, 150, 2},  {10, 200, 4}, {10, 300, 4},
      {100, 150, 3}, {100, 300, 1}, {150, 200, 3}, {201, 300, 0},
      {100, 200, 3}, // a window starting exactly at the data takes the second branch
  };
  for (const auto &c : cases)
    EXPECT_EQ(data.Relation({T0.AddSeconds(c.ws), T0.AddSeconds(c.we)}), c.relation) << c.ws << ".." << c.we;

  HistTimeInterval all;
  EXPECT_TRUE(all.IsEmpty());
  all.Union(data);
  EXPECT_EQ(all.Start(), data.Start());
  // Only the start moves: 50 lies before 100, while 150 is inside the interval, so the end stays
  // 200.
  all.Union({T0.AddSeconds(50), T0.AddSeconds(150)});
  EXPECT_EQ(all.Start(), T0.AddSeconds(50));
  EXPECT_EQ(all.End(), T0.AddSeconds(200));
  all.Union({}); // an empty interval changes nothing
  EXPECT_EQ(all.Start(), T0.AddSeconds(50));
  char text[600];
  EXPECT_STREQ(HistTimeInterval().ToText(text, sizeof text), "Empty Time Interval");
  EXPECT_NE(std::string(data.ToText(text, sizeof text)).find(" -> "), std::string::npos);
}

TEST(HistDeviceCord, ParseAndText) {
  HistDeviceCord c;
  c.Parse("C1.COM2.17");
  EXPECT_STREQ(c.controller, "C1");
  EXPECT_STREQ(c.comm, "COM2");
  EXPECT_STREQ(c.device, "17");
  char text[200];
  EXPECT_STREQ(c.ToText(text, sizeof text), "C1.COM2.17");
  // The cord still holds device "17" from the first parse, so the empty device below also shows
  // that Parse clears old fields.
  c.Parse("C1..17");
  EXPECT_STREQ(c.comm, "17");
  EXPECT_STREQ(c.device, "");

  HistDeviceCord a, b;
  a.Set("C1", "COM1", 5);
  b.Set("C1", "COM1", "5");
  EXPECT_TRUE(a.Equals(b));
  // The comm texts decide before the devices are looked at: COM1 sorts before COM2 although 5 is
  // greater than 1.
  b.Set("C1", "COM2", 1);
  EXPECT_TRUE(a.Less(b));
  EXPECT_FALSE(b.Less(a));
  a.Set(std::string(60, 'x').c_str(), "c", 1);
  EXPECT_EQ(std::string(a.controller).size(), 47u);

  std::unique_ptr<MutableNameList> texts(CreateMutableNameList());
  texts->Add("A.B.1");
  texts->Add("X.Y.2.extra");
  std::unique_ptr<HistDeviceCordList> list(CreateHistDeviceCordList(texts.get()));
  ASSERT_EQ(list->Count(), 2);
  EXPECT_STREQ(list->Cord(1)->device, "2");
  EXPECT_EQ(list->Cord(2), nullptr);
}

TEST(HistData, EmptyHistDataAnswersNothing) {
  EmptyHistData empty;
  char text[200];
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_STREQ(empty.Summary(text, sizeof text), "Empty History Data");
  EXPECT_TRUE(empty.TimeInterval().IsEmpty());
  EXPECT_FALSE(empty.FirstRecordPos().IsValid());
  EXPECT_FALSE(empty.LastRecordPos().IsValid());
  EXPECT_EQ(empty.RecordTimeAt({}), T0);
  EXPECT_FALSE(empty.FindRecord(T0).IsValid());
  EXPECT_EQ(empty.LevelCount(0), 1);
  EXPECT_EQ(empty.SegmentDt(0), 1);
  EXPECT_STREQ(empty.Device()->controller, "");
  EXPECT_STREQ(empty.PointDefs()->Name(3), "");
}

TEST(HistData, SpacingRoundsHalfAwayFromZeroAndSaturates) {
  VectorHistData data({"p"});
  data.AddSegment(10, T0, 60);
  data.AddSegment(1);
  data.AddSegment(3, T0, 0).records[1].time = T0.AddSeconds(0);
  data.segments[2].records[2].time = HistTime(T0.Ticks() + 50000000); // 5 s over 2 gaps: 2.5
  data.AddSegment(3, T0, 0).records[2].time = HistTime(T0.Ticks() - 50000000);
  // INT64_MAX / 2 ticks across a single gap is about 4.6e11 seconds, far beyond INT32_MAX, so the
  // spacing is clamped.
  data.AddSegment(2, HistTime(0), 0).records[1].time = HistTime(INT64_MAX / 2);
  data.AddSegment(0);
  EXPECT_EQ(data.SegmentDt(0), 60);
  // A lone record has no gap to measure; it reports 1, as does the empty segment 5.
  EXPECT_EQ(data.SegmentDt(1), 1);
  EXPECT_EQ(data.SegmentDt(2), 3);
  EXPECT_EQ(data.SegmentDt(3), -3);
  EXPECT_EQ(data.SegmentDt(4), INT32_MAX);
  EXPECT_EQ(data.SegmentDt(5), 1);
}

TEST(HistData, FindRecord) {
  VectorHistData data({"p"});
  data.AddSegment(5, T0.AddSeconds(100), 10);   // 100 .. 140
  data.AddSegment(0);                            // a break without records
  data.AddSegment(3, T0.AddSeconds(1000), 100);  // 1000 .. 1200
  struct Case {
    int at;
    HistRecordPos pos;
    bool exact;
  } cases[] = {
      {50, {0, 0}, false},  {100, {0, 0}, true}, {110, {0, 1}, true},  {115, {0, 2}, false},
      {140, {0, 4}, true},  {500, {2, 0}, false}, {1100, {2, 1}, true}, {1150, {2, 2}, false},
      {1200, {2, 2}, true}, {1201, {}, false},
  };
  // FindRecord gives the first record at or after the time: 115 finds the one at 120, 500 skips
  // the empty segment 1, and 1201 is past the last record. FindExactRecord gives the same position
  // only when the times match.
  for (const auto &c : cases) {
    EXPECT_EQ(data.FindRecord(T0.AddSeconds(c.at)), c.pos) << c.at;
    EXPECT_EQ(data.FindExactRecord(T0.AddSeconds(c.at)), c.exact ? c.pos : HistRecordPos{}) << c.at;
  }
}

TEST(HistData, SegmentsWithoutRecordsAreSteppedOver) {
  VectorHistData data({"p", "q"});
  data.AddSegment(0);
  data.AddSegment(4, T0.AddSeconds(60), 60);
  data.AddSegment(0);
  // The first segment is empty, yet the history holds records.
  EXPECT_FALSE(data.IsEmpty());
  EXPECT_EQ(data.FirstRecordPos(), (HistRecordPos{1, 0}));
  EXPECT_EQ(data.LastRecordPos(), (HistRecordPos{1, 3}));
  EXPECT_EQ(data.TimeInterval().Start(), T0.AddSeconds(60));
  EXPECT_EQ(data.TimeInterval().End(), T0.AddSeconds(240));
  EXPECT_TRUE(data.SegmentInterval(0).IsEmpty());
  EXPECT_FALSE(data.SegmentFirstPos(2).IsValid());
  EXPECT_EQ(data.TotalRecordCount(), 4);
  char text[400];
  // Searching backwards from position 0 can match only there, so this tests the prefix; the count
  // of 3 includes both empty segments.
  EXPECT_EQ(std::string(data.Summary(text, sizeof text)).rfind("2 points, 3 Segments, 4 Records\n", 0), 0u);
  EXPECT_EQ(data.FindRecord(T0), (HistRecordPos{1, 0}));

  // Records without points carry no values, so three of them still make an empty history.
  VectorHistData noPoints({});
  noPoints.AddSegment(3);
  EXPECT_TRUE(noPoints.IsEmpty());
}

} // namespace
