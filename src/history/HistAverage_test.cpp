// Averages of history: a point held at one value reads back as that value at
// every level of a recorded history and through every view that averages or
// joins, however large the value; a varying point averages to its mean with
// its extremes kept.
#include "history/HistDataBlob.h"
#include "history/HistDataConcat.h"
#include "history/HistDataViews.h"
#include "history/HistFile.h"
#include "history/HistTestData_test.h"

#include "base/Blob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using histtest::At;

/// The values a point is held at: an ordinary one, an energy meter beyond
/// what ten float additions keep exactly, 4e9, and values whose sums overflow
/// a float.
const float kHeld[] = {20.5f, 12345678.0f, 4e9f, 1e38f, HistValue::kLargest};

std::unique_ptr<MutableQNPointDefList> TwoPoints() {
  std::unique_ptr<MutableQNPointDefList> defs(CreateMutableQNPointDefList());
  defs->Add("C1.COM1.5.P0", PointValueFormat());
  defs->Add("C1.COM1.5.P1", PointValueFormat());
  return defs;
}

/// The value point 1 is held at beside point 0.
constexpr float kOther = 0.1f;

/// count records 10 s apart from At(start): point 0 held at c, point 1 at
/// kOther.
void AddHeld(HistFile &h, float c, int count, int64_t start = 0) {
  HistValue v[2];
  v[0].Set(c);
  v[1].Set(kOther);
  for (int r = 0; r < count; ++r)
    h.AddRecord(At(start + 10 * int64_t{r}), v);
}

std::unique_ptr<HistFile> Held(float c, int count, int64_t start = 0) {
  HistDeviceCord cord;
  cord.Set("C1", "COM1", 5);
  std::unique_ptr<HistFile> h(CreateHistDataRAM(cord, *TwoPoints()));
  AddHeld(*h, c, count, start);
  h->EndSegment();
  return h;
}

bool Same(const HistValue &v, float c) { return v.value == c && v.min == c && v.max == c; }

std::string Describe(const HistValue &v) {
  char text[128];
  std::snprintf(text, sizeof text, "{%.9g, %.9g, %.9g}", v.value, v.min, v.max);
  return text;
}

/// The first record of h whose point 0 is not held at c or point 1 not at
/// kOther, as a text; empty when every record holds them, "no records" when h
/// has none.
std::string FirstNotHeld(const HistData &h, float c) {
  if (h.TotalRecordCount() == 0)
    return "no records";
  for (int32_t seg = 0; seg < h.SegmentCount(); ++seg)
    for (int32_t rec = 0; rec < h.RecordCount(seg); ++rec)
      for (int32_t p = 0; p < 2; ++p)
        if (!Same(h.RecordValue(seg, rec, p), p == 0 ? c : kOther))
          return "segment " + std::to_string(seg) + " record " + std::to_string(rec) + " point " +
                 std::to_string(p) + ": " + Describe(h.RecordValue(seg, rec, p));
  return {};
}

TEST(HistAverage, AHeldValueIsItselfAtEveryLevel) {
  for (float c : kHeld) {
    SCOPED_TRACE(Describe({c, c, c}));
    // 1005 records: three full levels above the records, each ended with a
    // partial block.
    auto h = Held(c, 1005);
    ASSERT_EQ(h->LevelCount(0), 4);
    EXPECT_EQ(h->RecordCount(0, 1), 101);
    EXPECT_EQ(h->RecordCount(0, 2), 11);
    EXPECT_EQ(h->RecordCount(0, 3), 2);
    for (int32_t level = 0; level < h->LevelCount(0); ++level)
      for (int32_t rec = 0; rec < h->RecordCount(0, level); ++rec)
        for (int32_t p = 0; p < 2; ++p)
          ASSERT_TRUE(Same(h->RecordValue(0, level, rec, p), p == 0 ? c : kOther))
              << "level " << level << " record " << rec << " point " << p << ": "
              << Describe(h->RecordValue(0, level, rec, p));
  }
}

TEST(HistAverage, AHeldValueIsItselfThroughEveryView) {
  for (float c : kHeld) {
    SCOPED_TRACE(Describe({c, c, c}));
    auto h = Held(c, 1005);
    // Resampled records: blocks of 7, of 100, and the whole segment at once.
    for (int32_t dt : {70, 1000, 86400}) {
      std::unique_ptr<HistData> view(CreateHistDataDT(h.get(), dt));
      EXPECT_EQ(FirstNotHeld(*view, c), "") << "resampled to " << dt << " s";
    }
    // The recorder's answer: the level nearest the spacing, points, window,
    // resampled; and the same written as a blob and read back.
    for (int32_t dt : {10, 30, 100, 1000, 5000}) {
      RefHolder<HistData> level(CreateHistDataLevel(h.get(), dt));
      RefHolder<HistData> points(CreateHistDataPoints(level, {0, 1}));
      RefHolder<HistData> window(CreateHistDataTime(points, HistTimeInterval(At(1000), At(9000))));
      std::unique_ptr<HistData> view(CreateHistDataDT(window, dt));
      EXPECT_EQ(FirstNotHeld(*view, c), "") << "level view for " << dt << " s";
      RefHolder<Blob> blob(WriteHistDataBlob(*view));
      ASSERT_TRUE(blob);
      RefHolder<HistData> read(ReadHistDataBlob(blob));
      EXPECT_EQ(FirstNotHeld(*read, c), "") << "blob for " << dt << " s";
      std::unique_ptr<HistData> thinned(CreateHistDataDT(read.get(), 4 * dt));
      EXPECT_EQ(FirstNotHeld(*thinned, c), "") << "blob resampled to " << 4 * dt << " s";
    }
    // An older and a newer history joined into one segment, averaged across
    // the join.
    auto newer = Held(c, 300, 10000);
    std::unique_ptr<HistData> both(ConcatHistData(h.get(), newer.get()));
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->SegmentCount(), 1);
    std::unique_ptr<HistData> joined(CreateHistDataDT(both.get(), 600));
    EXPECT_EQ(FirstNotHeld(*joined, c), "") << "joined";
  }
}

/// Ten records 10 s apart whose point 0 takes the given values (point 1 is
/// held at 0): the level-1 record and the 100 s resampling both give their
/// mean, rounded once, with the lowest and the highest value.
TEST(HistAverage, AVaryingValueAveragesToItsMeanWithItsExtremes) {
  const struct Case {
    const char *what;
    std::vector<float> values;
  } cases[] = {
      {"1 to 10", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"two meter readings", {12345678, 12345680, 12345678, 12345680, 12345678, 12345680, 12345678, 12345680,
                              12345678, 12345680}},
      {"large, sum beyond a float", {1e38f, 3e38f, 1e38f, 3e38f, 1e38f, 3e38f, 1e38f, 3e38f, 1e38f, 3e38f}},
      {"negative", {-4e9f, -2, -4e9f, -2, -4e9f, -2, -4e9f, -2, -4e9f, -2}},
      {"one drop", {4e9f, 4e9f, 4e9f, 4e9f, 4e9f, 0, 4e9f, 4e9f, 4e9f, 4e9f}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    HistDeviceCord cord;
    cord.Set("C1", "COM1", 5);
    std::unique_ptr<HistFile> h(CreateHistDataRAM(cord, *TwoPoints()));
    double sum = 0;
    float lo = c.values[0], hi = c.values[0];
    for (size_t r = 0; r < c.values.size(); ++r) {
      HistValue v[2];
      v[0].Set(c.values[r]);
      v[1].Set(0);
      h->AddRecord(At(10 * static_cast<int64_t>(r)), v);
      sum += c.values[r];
      lo = std::min(lo, c.values[r]);
      hi = std::max(hi, c.values[r]);
    }
    const HistValue mean{static_cast<float>(sum / 10), lo, hi};
    ASSERT_EQ(h->RecordCount(0, 1), 1);
    std::unique_ptr<HistData> resampled(CreateHistDataDT(h.get(), 100));
    ASSERT_EQ(resampled->RecordCount(0), 1);
    for (const HistValue &got : {h->RecordValue(0, 1, 0, 0), resampled->RecordValue(0, 0, 0)}) {
      EXPECT_EQ(got.value, mean.value) << Describe(got);
      EXPECT_EQ(got.min, mean.min);
      EXPECT_EQ(got.max, mean.max);
    }
  }
}

} // namespace
