/*
 * Drives a builder from CreateHDBuilder through appends and discards and checks what it then shows
 * through the HistData interface. LayoutOf turns a history into record times per segment, in
 * seconds from T0, so that Span and Join can spell out the expected layouts. The table test keeps
 * one builder across its rows, so a row depends on the state left by the rows before it. The other
 * tests start from a fresh builder and look at values, point flags and indexes outside the data.
 */
#include "history/HistDataBuilder.h"

#include "HistTestData_test.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using histtest::At;
using histtest::MakeHistory;
using Layout = std::vector<std::vector<int64_t>>; // record times in seconds from T0, per segment

// Compares times alone: values are not read, and the integer division drops any fraction of a
// second.
Layout LayoutOf(const HistData &data) {
  Layout layout;
  for (int32_t s = 0; s < data.SegmentCount(); ++s) {
    layout.emplace_back();
    for (int32_t r = 0; r < data.RecordCount(s); ++r)
      layout.back().push_back((data.RecordTime(s, r).Ticks() - histtest::kT0.Ticks()) / HistTime::kTicksPerSecond);
  }
  return layout;
}

/// Seconds from..to (inclusive) step apart.
std::vector<int64_t> Span(int64_t from, int64_t to, int64_t step = 10) {
  std::vector<int64_t> times;
  // The end is included when it lies on the step: Span(-500, -380, 60) gives -500, -440 and -380.
  for (int64_t t = from; t <= to; t += step)
    times.push_back(t);
  return times;
}

// The result stands for one segment, not two: Join(Span(0, 130), {145, 155}) is a single run of 16
// records.
std::vector<int64_t> Join(std::vector<int64_t> a, const std::vector<int64_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Step {
  const char *name;
  // An append: the data's segments, its device address and its second
  // point's name; a discard when shapes is empty.
  std::vector<histtest::SegmentShape> shapes;
  int32_t address = 5;
  const char *secondName = "P1";
  // Seconds from T0, read for discard rows and ignored for appends.
  int64_t discardBefore = 0;
  const char *refusal = nullptr; // the expected refusal, null when accepted
  // Checked after refused appends too, which must leave the layout of the row before.
  Layout expected;
};

// One builder through a run of appends and discards, each step with the
// builder's segments and record times after it.
TEST(HistDataBuilder, TableOfAppendsAndDiscards) {
  // Row order matters. The data from 90 s repeats the last time held, so 90 is left out and 100 to
  // 130 are added. The data from 135 s starts 5 s after 130, within the 10 s spacing, so 135 is
  // left out and 145 and 155 lengthen the segment. The data from 1000 s lies beyond the spacing
  // and starts segments of its own.
  const Step steps[] = {
      {"first data", {{0, 10, 10}}, 5, "P1", 0, nullptr, {Span(0, 90)}},
      {"the same again", {{0, 10, 10}}, 5, "P1", 0, "no new data", {Span(0, 90)}},
      {"another device", {{0, 20, 10}}, 6, "P1", 0, "not same device", {Span(0, 90)}},
      {"a renamed point", {{0, 20, 10}}, 5, "Q1", 0, "not same points", {Span(0, 90)}},
      {"ending at the last record", {{50, 5, 10}}, 5, "P1", 0, "no new data", {Span(0, 90)}},
      {"continuing from the last time", {{90, 5, 10}}, 5, "P1", 0, nullptr, {Span(0, 130)}},
      {"continuing within the spacing", {{135, 3, 10}}, 5, "P1", 0, nullptr, {Join(Span(0, 130), {145, 155})}},
      {"after a gap", {{1000, 3, 10}, {2000, 2, 10}}, 5, "P1", 0, nullptr,
       {Join(Span(0, 130), {145, 155}), Span(1000, 1020), Span(2000, 2010)}},
      {"continuing into a new segment", {{2010, 2, 10}, {3000, 2, 10}}, 5, "P1", 0, nullptr,
       {Join(Span(0, 130), {145, 155}), Span(1000, 1020), Span(2000, 2020), Span(3000, 3010)}},
      {"discard between two records", {}, 5, "P1", 95, nullptr,
       {Join(Span(100, 130), {145, 155}), Span(1000, 1020), Span(2000, 2020), Span(3000, 3010)}},
      {"discard at a record", {}, 5, "P1", 145, nullptr,
       {{145, 155}, Span(1000, 1020), Span(2000, 2020), Span(3000, 3010)}},
      {"discard into the second segment", {}, 5, "P1", 1005, nullptr,
       {Span(1010, 1020), Span(2000, 2020), Span(3000, 3010)}},
      {"discard at the last record", {}, 5, "P1", 3010, nullptr, {{3010}}},
      {"discard past every record", {}, 5, "P1", 3011, nullptr, {}},
      {"anything after emptying", {{-500, 3, 60}}, 9, "Q1", 0, nullptr, {Span(-500, -380, 60)}},
  };

  std::unique_ptr<HistDataBuilder> builder(CreateHDBuilder());
  for (const Step &step : steps) {
    SCOPED_TRACE(step.name);
    if (step.shapes.empty()) {
      builder->DiscardBefore(At(step.discardBefore));
    } else {
      auto data = MakeHistory(2, {});
      // Replacing the history has to come before the segments and the device are set, as they
      // would be lost with the replaced object.
      if (std::string(step.secondName) != "P1")
        data = std::make_unique<VectorHistData>(std::vector<std::string>{"P0", step.secondName});
      for (size_t s = 0; s < step.shapes.size(); ++s)
        data->AddSegment(step.shapes[s].count, At(step.shapes[s].start), step.shapes[s].dt, 1000.0f * float(s));
      data->SetDevice("C1", "COM1", step.address);
      const char *error = nullptr;
      // release() ends the unique_ptr's ownership first; if both owners kept the history, it would
      // be freed twice.
      const bool accepted = builder->Append(RefHolder<HistData>(data.release()), &error);
      EXPECT_EQ(accepted, step.refusal == nullptr);
      if (step.refusal) {
        EXPECT_STREQ(error, step.refusal);
      }
    }
    EXPECT_EQ(LayoutOf(*builder), step.expected);
  }
  // Address 9 and name Q1 differ from what the earlier rows held and would have been refused then,
  // so emptying the builder also frees it from its old device and points.
  EXPECT_STREQ(builder->Device()->device, "9");
  EXPECT_STREQ(builder->PointNames()->Name(1), "Q1");
}

TEST(HistDataBuilder, ReadsTheRecordsOfItsPieces) {
  std::unique_ptr<HistDataBuilder> builder(CreateHDBuilder());
  ASSERT_TRUE(builder->Append(RefHolder<HistData>(MakeHistory(2, {{0, 3, 10}}).release()), nullptr));
  auto second = MakeHistory(2, {{20, 3, 10}});
  // The second history's record at 20 s repeats the last one held and is left out, so its record 2
  // becomes record 3 + 2 - 1 = 4 of the joined segment.
  second->segments[0].records[2].values[1] = {77.0f, 76.0f, 78.0f};
  second->segments[0].present = {true, false};
  ASSERT_TRUE(builder->Append(RefHolder<HistData>(second.release()), nullptr));

  ASSERT_EQ(LayoutOf(*builder), (Layout{Span(0, 40)}));
  // Both histories have a record at 20 s; 3 is the value of the first one's record 2, where the
  // second's record 0 would give 1.
  EXPECT_EQ(builder->RecordValue(0, 2, 1).value, 3.0f);
  EXPECT_EQ(builder->RecordValue(0, 4, 1).value, 77.0f);
  // The segment has a point only when every piece's source has it.
  EXPECT_TRUE(builder->HasPoint(0, 0));
  EXPECT_FALSE(builder->HasPoint(0, 1));
  EXPECT_EQ(builder->SegmentDt(0), 10);
  EXPECT_EQ(builder->TimeInterval().End(), At(40));
}

TEST(HistDataBuilder, IndexesOutsideReadTheEmptySegment) {
  std::unique_ptr<HistDataBuilder> builder(CreateHDBuilder());
  EXPECT_EQ(builder->SegmentCount(), 0);
  EXPECT_EQ(builder->PointCount(), 0);
  ASSERT_TRUE(builder->Append(RefHolder<HistData>(MakeHistory(1, {{0, 3, 10}}).release()), nullptr));
  // The indexes on either side of the only segment, 0.
  for (int32_t seg : {-1, 1}) {
    EXPECT_EQ(builder->RecordCount(seg), 0);
    EXPECT_EQ(builder->RecordTime(seg, 0), HistTime::Empty());
    EXPECT_EQ(builder->RecordValue(seg, 0, 0).value, HistValue::kUnset);
    // HasPoint answers true here although the segment has no records, so it cannot be used to tell
    // whether a segment exists.
    EXPECT_TRUE(builder->HasPoint(seg, 0));
  }
  for (int32_t rec : {-1, 3}) {
    EXPECT_EQ(builder->RecordTime(0, rec), HistTime::Empty());
    EXPECT_EQ(builder->RecordValue(0, rec, 0).value, HistValue::kUnset);
  }
}

TEST(HistDataBuilder, EmptyDataStartsNoSegment) {
  std::unique_ptr<HistDataBuilder> builder(CreateHDBuilder());
  auto empty = MakeHistory(1, {{0, 0, 10}});
  empty->SetDevice("C9", "COM9", 9);
  // Success does not imply that a segment was added: data without records is accepted and leaves
  // the count at 0.
  ASSERT_TRUE(builder->Append(RefHolder<HistData>(empty.release()), nullptr));
  EXPECT_EQ(builder->SegmentCount(), 0);
  // With no segment the next data is taken whatever it holds.
  ASSERT_TRUE(builder->Append(RefHolder<HistData>(MakeHistory(2, {{0, 2, 10}}).release()), nullptr));
  // C1 and two points come from the second append; C9 and the single point of the empty data did
  // not bind the builder.
  EXPECT_STREQ(builder->Device()->controller, "C1");
  EXPECT_EQ(builder->PointCount(), 2);
}

} // namespace
