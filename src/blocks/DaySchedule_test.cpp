/*
 * Checks the day map against maps built through SetRange. Drags are table cases that start from
 * given runs, replay BeginDrag and DragTo steps and compare the 96 day slots; the other tests
 * cover counting, the returned flag, the stored forms and the interval arithmetic of SlotRange.
 */
#include "blocks/DaySchedule.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each pair names the first and last slot, both included, unlike Run, whose second value is one
// past the run.
DaySchedule WithOn(std::initializer_list<std::pair<int, int>> runs) {
  DaySchedule d;
  for (auto [first, last] : runs)
    d.SetRange(first, last);
  return d;
}

// The map's 96 day slots as a string of '0' and '1'.
std::string Map(const DaySchedule &d) {
  std::string s;
  for (int i = 0; i < DaySchedule::kSlotsPerDay; ++i)
    s += d.Slot(i) ? '1' : '0';
  return s;
}

TEST(DaySchedule, RunsAndCounts) {
  DaySchedule empty;
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.OnCount(), 0);
  EXPECT_TRUE(empty.Run(1).Equals(SlotRange(0, 0)));

  DaySchedule day;
  EXPECT_EQ(day.SetDefault(), 1);
  // Slots 36 to 49 are 14 and slots 52 to 68 are 17, which makes 31.
  EXPECT_EQ(day.OnCount(), 31);
  EXPECT_TRUE(day.Run(1).Equals(SlotRange(36, 50)));
  EXPECT_TRUE(day.Run(2).Equals(SlotRange(52, 69)));
  EXPECT_TRUE(day.Run(3).Equals(SlotRange(0, 0)));
  EXPECT_TRUE(day.Run(0).Equals(SlotRange(0, 0)));
  EXPECT_EQ(day.SetDefault(), 0); // nothing switched the second time

  EXPECT_TRUE(WithOn({{95, 95}}).Run(1).Equals(SlotRange(95, 96)));
}

TEST(DaySchedule, Dragging) {
  struct Step {
    bool begin;
    int boundary;
  };
  struct Case {
    const char *name;
    DaySchedule start;
    std::vector<Step> steps;
    std::vector<std::pair<int, int>> onAfter;
  };
  // The neighbour case shows that a drag does not remember what it ran over: moving the edge from
  // 18 to 27 sets 18 to 26, and going back to 22 clears 22 to 26, so the neighbour has lost 25 and
  // 26.
  const Case cases[] = {
      {"shrink the right end", WithOn({{10, 19}}), {{true, 18}}, {{10, 17}}},
      {"shrink then grow the right end", WithOn({{10, 19}}), {{true, 18}, {false, 25}}, {{10, 24}}},
      {"shrink the left end", WithOn({{10, 19}}), {{true, 11}}, {{11, 19}}},
      {"grow the left end", WithOn({{10, 19}}), {{true, 11}, {false, 5}}, {{5, 19}}},
      {"drag over a neighbour and back",
       WithOn({{10, 19}, {25, 29}}),
       {{true, 18}, {false, 27}, {false, 22}},
       {{10, 21}, {27, 29}}},
      {"draw a new run", DaySchedule(), {{true, 40}, {false, 44}}, {{40, 43}}},
      {"draw a new run backwards", DaySchedule(), {{true, 40}, {false, 44}, {false, 38}}, {{38, 39}}},
      {"start at slot 0", WithOn({{0, 5}}), {{true, 0}, {false, 2}}, {{2, 5}}},
      {"end of a run next to another run", WithOn({{10, 19}, {21, 25}}), {{true, 20}, {false, 18}}, {{10, 17}, {21, 25}}},
      {"to the end of the day", WithOn({{90, 95}}), {{true, 96}, {false, 93}}, {{90, 92}}},
      {"out of range boundaries stay in the day", DaySchedule(), {{true, -4}, {false, 500}}, {{0, 95}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DaySchedule d = c.start;
    for (const Step &s : c.steps)
      s.begin ? d.BeginDrag(s.boundary) : d.DragTo(s.boundary);
    DaySchedule expected;
    for (auto [first, last] : c.onAfter)
      expected.SetRange(first, last);
    EXPECT_EQ(Map(d), Map(expected));
  }
}

TEST(DaySchedule, DragResults) {
  DaySchedule d = WithOn({{10, 19}});
  EXPECT_EQ(d.BeginDrag(18), 1);
  DaySchedule empty;
  // With no slot on at either side of 40, BeginDrag just places anchor and edge there; slots 40 to
  // 43 switch when the edge reaches 44.
  EXPECT_EQ(empty.BeginDrag(40), 0);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.DragTo(40), 0);
  EXPECT_EQ(empty.DragTo(44), 1);
}

TEST(DaySchedule, StoredFormRoundTrips) {
  DaySchedule d = WithOn({{10, 19}, {60, 61}});
  // Leaves anchor 10, edge 18 and a raised flag, so the record carries a drag state that differs
  // from the defaults.
  d.BeginDrag(18);
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter w(s.get(), 1, 1);
    d.Write(w);
    EXPECT_EQ(w.Length(), DaySchedule::kStoredSize);
    EXPECT_EQ(DaySchedule::kStoredSize, 139);
  }
  pStreamReader r(s->AsBlob());
  DaySchedule back;
  back.Read(r);
  EXPECT_TRUE(back.Equals(d));
  EXPECT_EQ(back.Changed(), d.Changed());
  // the drag state came back too: continuing the drag gives the same map
  d.DragTo(30);
  back.DragTo(30);
  EXPECT_EQ(Map(back), Map(d));

  // raw slots through a stream
  RefHolder<bStreamPlus> raw(CreatebStreamPlus(4096));
  d.WriteRaw(raw.get());
  EXPECT_EQ(raw->Size(), 130);
  raw->Seek(0);
  DaySchedule fromRaw(static_cast<bStream *>(raw.get()));
  EXPECT_TRUE(fromRaw.Equals(d));
  // The raw form holds slots alone, so the flag that DragTo(30) raised in d does not come along.
  EXPECT_EQ(fromRaw.Changed(), 0);
}

// Twenty bytes cannot fill the 130 slots, so slots 3 and 4 have to survive the failed read.
TEST(DaySchedule, AShortRecordLeavesTheSlots) {
  uint8_t bytes[12 + 20] = {1, 0, 0, 0, 1, 0, 0, 0, 20, 0, 0, 0};
  BlobWrapper blob(bytes, sizeof bytes);
  pStreamReader r(&blob);
  DaySchedule d = WithOn({{3, 4}});
  d.Read(r);
  EXPECT_EQ(d.OnCount(), 2);
}

// Both ends belong to the interval for Contains and Overlaps, while Length is the plain
// difference, 9 - 3 = 6. A reversed argument pair such as (5, 4) overlaps nothing.
TEST(SlotRange, Operations) {
  SlotRange r(9, 3);
  EXPECT_EQ(r.First(), 3);
  EXPECT_EQ(r.Second(), 9);
  EXPECT_EQ(r.Length(), 6);
  EXPECT_TRUE(r.IsSet());
  EXPECT_TRUE(r.Contains(3));
  EXPECT_TRUE(r.Contains(9));
  EXPECT_FALSE(r.Contains(10));
  EXPECT_TRUE(r.Overlaps(9, 12));
  EXPECT_TRUE(r.Overlaps(0, 3));
  EXPECT_FALSE(r.Overlaps(10, 12));
  EXPECT_FALSE(r.Overlaps(5, 4));
  EXPECT_FALSE(SlotRange().IsSet());
}

} // namespace
