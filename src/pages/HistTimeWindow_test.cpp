/*
 * Checks the time arithmetic, row search, zooming and stored form of HistTimeWindow against
 * literal numbers. Most windows use one fixed time, so results can be compared to the exact 100-ns
 * unit; where the class reads the clock, bounds are taken from it instead. The record tests build
 * bytes with RecordBytes and pass them through ReadWindow, which lets them cut a record short or
 * store rows outside the table.
 */
#include "pages/HistTimeWindow.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr FILETIME kT = 133000000000000000; // some UTC FILETIME of 2022
constexpr int64_t kTick = 10000000;         // 100-ns units per second

// The window copies its three fields out of the bytes, so callers may pass a temporary.
HistTimeWindow ReadWindow(const std::vector<uint8_t> &bytes) {
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  return HistTimeWindow(parent);
}

TEST(HistTimeWindow, SpanTableRows) {
  const double spans[kHistSpanCount] = {10,     20,     30,     60,      120,     180,     360,
                                        600,    1200,   1800,   3600,    7200,    10800,   21600,
                                        36000,  72000,  108000, 216000,  432000,  1296000, 2592000,
                                        7776000, 5184000, 10368000, 15552000, 31104000, 62208000, 124416000};
  // Zero seconds selects row 0; each Zoom(1) then climbs one row, and the last call, on row 27,
  // changes nothing.
  HistTimeWindow w(1, kT, 0);
  for (int32_t i = 0; i < kHistSpanCount; ++i) {
    ASSERT_EQ(w.SpanIndex(), i);
    EXPECT_EQ(w.SpanSeconds(), spans[i]) << i;
    EXPECT_EQ(w.SpanSteps(), kHistSpanTable[i].count);
    EXPECT_EQ(static_cast<double>(w.SpanSteps()) * kHistSpanTable[i].step * kHistSpanTable[i].unitSeconds, spans[i]);
    w.Zoom(1);
  }
}

TEST(HistTimeWindow, FindSpanIndex) {
  // The search compares strictly: 19.9 stays on row 0 while 20 reaches row 1. Rows 21 and 22 are
  // out of length order, so 5184000 stops at row 20, whose next row is longer, and 7776000 passes
  // on to row 22.
  const struct {
    double seconds;
    int32_t index;
  } cases[] = {
      {0, 0},         {-5, 0},       {19.9, 0},      {20, 1},         {599, 6},  {600, 7},
      {601, 7},       {3600, 10},    {3599, 9},      {432000, 18},    {5184000, 20}, {7776000, 22},
      {7775999, 20},  {124415999, 26}, {124416000, 27}, {200000000, 27},
  };
  for (const auto &c : cases)
    EXPECT_EQ(FindSpanIndex(c.seconds), c.index) << c.seconds;
}

TEST(HistTimeWindow, Zoom) {
  const struct {
    int32_t from;
    int32_t step;
    int32_t to;
    bool changed;
  } cases[] = {
      {26, 0, 27, true}, {27, 1, 27, false}, {27, 0, 27, false}, {2, 3, 0, true},  {0, 2, 0, false},
      {0, 3, 0, false},  {10, 0, 14, true},  {10, 1, 11, true},  {10, 2, 9, true}, {10, 3, 6, true},
      {10, 4, 10, false}, {10, -1, 10, false},
  };
  for (const auto &c : cases) {
    HistTimeWindow w(1, kT, 0);
    // Zooming up from row 0 reaches any starting row; the loop ends because none is above 27.
    while (w.SpanIndex() < c.from)
      w.Zoom(1);
    ASSERT_EQ(w.SpanIndex(), c.from);
    EXPECT_EQ(w.Zoom(c.step), c.changed) << c.from << " step " << c.step;
    EXPECT_EQ(w.SpanIndex(), c.to) << c.from << " step " << c.step;
  }
}

TEST(HistTimeWindow, NewWindowEndsNowOverOneHour) {
  // The constructor reads the clock itself, so its time is bracketed between two readings.
  const FILETIME before = UtcFileTimeNow();
  HistTimeWindow w;
  const FILETIME after = UtcFileTimeNow();
  EXPECT_EQ(w.GetMode(), 1);
  EXPECT_EQ(w.SpanIndex(), 10);
  EXPECT_GE(w.EndTime(), before);
  EXPECT_LE(w.EndTime(), after);
  EXPECT_EQ(w.EndTime() - w.StartTime(), 3600 * kTick);
}

TEST(HistTimeWindow, TimesOfBothModes) {
  HistTimeWindow w(1, kT, 3600);
  EXPECT_EQ(w.StartTime(), kT - 3600 * kTick);
  EXPECT_EQ(w.CentreTime(), kT - 1800 * kTick);
  EXPECT_EQ(w.EndTime(), kT);
  // A quarter of 3600 s after the start: -3600 + 900 = -2700 s.
  EXPECT_EQ(w.TimeAt(0.25), kT - 2700 * kTick);
  EXPECT_DOUBLE_EQ(w.SecondsFromStart(kT), 3600);
  EXPECT_DOUBLE_EQ(w.SecondsFromStart(kT - 3601 * kTick), -1);

  w.SetMode(0); // same interval, centred on its middle
  EXPECT_EQ(w.GetTime(), kT - 1800 * kTick);
  EXPECT_EQ(w.StartTime(), kT - 3600 * kTick);
  EXPECT_EQ(w.EndTime(), kT);
  // Repeating the mode must not move the time by another half span.
  w.SetMode(0);
  EXPECT_EQ(w.GetTime(), kT - 1800 * kTick);
  w.SetMode(1);
  EXPECT_EQ(w.GetTime(), kT);

  // A fraction of a 100-ns unit is cut off.
  HistTimeWindow odd(0, kT + 1, 10);
  // The start is 5 s before the reference; 10 s x 0.123456789 is 12345678.9 units, of which
  // 12345678 count.
  EXPECT_EQ(odd.TimeAt(0.123456789), kT + 1 - 5 * kTick + 12345678);
}

TEST(HistTimeWindow, ShiftAndScroll) {
  HistTimeWindow w(1, kT, 600);
  const struct {
    int32_t step;
    int64_t seconds;
  } cases[] = {{0, -540}, {1, -60}, {2, 60}, {3, 540}, {4, 0}, {-1, 0}};
  for (const auto &c : cases) {
    // Resets the time so that the shifts do not add up from case to case.
    w.SetTime(kT);
    w.Scroll(c.step);
    EXPECT_EQ(static_cast<int64_t>(w.GetTime() - kT), c.seconds * kTick) << c.step;
  }
  w.SetTime(kT);
  w.Shift(-1.5);
  EXPECT_EQ(w.GetTime(), kT - 15000000);
}

TEST(HistTimeWindow, StepLabels) {
  HistTimeWindow w(1, kT, 1800); // row 9: 6 x 5 min
  ASSERT_EQ(w.SpanIndex(), 9);
  EXPECT_STREQ(w.StepLabel(3), "15min");
  EXPECT_STREQ(w.StepLabel(0), "0min");
  w.SetSpanSeconds(7200); // row 11: 12 x 10 min
  EXPECT_STREQ(w.StepLabel(12), "120min");
  w.SetSpanSeconds(1e9); // row 27: 12 x 120 day
  EXPECT_STREQ(w.StepLabel(12), "1440day");
  // 2147483647 x 120 exceeds 32 bits, so this text needs a 64-bit product.
  EXPECT_STREQ(w.StepLabel(2147483647), "257698037640day"); // no overflow
  w.SetSpanSeconds(10);
  EXPECT_STREQ(w.StepLabel(-3), "-3sec");
}

TEST(HistTimeWindow, RecordRoundTrip) {
  // The extra 7 units show that the time is stored to its last unit; 72000 s is row 15.
  HistTimeWindow w(0, kT + 7, 72000);
  auto bytes = RecordBytes([&](pStreamWriter &p) { w.Write(p); });
  // Parent header, then record 7000 version 100 of 16 body bytes.
  ASSERT_EQ(bytes.size(), 12u + 12u + 16u);
  // Little-endian fields: 0x1B58 is 7000, then version 100, then the body length 16 = 4 + 8 + 4.
  const uint8_t header[12] = {0x58, 0x1B, 0, 0, 100, 0, 0, 0, 16, 0, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 12, header, 12), 0);
  uint64_t time = 0;
  // Offset 28 skips two 12-byte headers and the 4-byte mode.
  std::memcpy(&time, bytes.data() + 28, 8);
  EXPECT_EQ(time, kT + 7);

  HistTimeWindow r = ReadWindow(bytes);
  EXPECT_EQ(r.GetMode(), 0);
  EXPECT_EQ(r.GetTime(), kT + 7);
  EXPECT_EQ(r.SpanIndex(), 15);
  auto again = RecordBytes([&](pStreamWriter &p) { r.Write(p); });
  EXPECT_EQ(again, bytes);
}

TEST(HistTimeWindow, ShortAndOddRecords) {
  const FILETIME before = UtcFileTimeNow();
  // Only the mode: now and row 14.
  HistTimeWindow onlyMode = ReadWindow(RecordBytes([](pStreamWriter &p) {
    pStreamWChild r(p, 7000, 100);
    r.PutInt32(0);
  }));
  EXPECT_EQ(onlyMode.GetMode(), 0);
  EXPECT_GE(onlyMode.GetTime(), before);
  EXPECT_EQ(onlyMode.SpanIndex(), 14);

  // Mode and time, row missing; type and version are not compared.
  HistTimeWindow noRow = ReadWindow(RecordBytes([](pStreamWriter &p) {
    pStreamWChild r(p, 1234, 5);
    r.PutInt32(1);
    r.PutUInt64(kT);
    // Only two of the four bytes: the incomplete row is not taken and row 14 stays.
    r.PutInt16(3); // half a row
  }));
  EXPECT_EQ(noRow.GetTime(), kT);
  EXPECT_EQ(noRow.SpanIndex(), 14);

  // No nested record at all.
  HistTimeWindow none = ReadWindow(RecordBytes([](pStreamWriter &) {}));
  // With no record to read from, the fields keep their defaults.
  EXPECT_EQ(none.GetMode(), 1);
  EXPECT_EQ(none.SpanIndex(), 14);

  // Rows outside the table are kept within it.
  for (int32_t stored : {-1, 28, 1000000, -2147483647 - 1}) {
    HistTimeWindow w = ReadWindow(RecordBytes([&](pStreamWriter &p) {
      pStreamWChild r(p, 7000, 100);
      r.PutInt32(1);
      r.PutUInt64(kT);
      r.PutInt32(stored);
    }));
    EXPECT_EQ(w.SpanIndex(), stored < 0 ? 0 : 27) << stored;
    // Both calls index the table by the row, so they need the clamped value.
    EXPECT_GT(w.SpanSeconds(), 0);
    EXPECT_NE(w.StepLabel(1), nullptr);
  }
}

} // namespace
