/*
 * Checks the day helpers against a map-backed usage, including the extremes of the 32-bit day
 * range, and checks day texts and the conversion between days and times.
 */
#include "history/HistUsage.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>

namespace {

class MapUsage : public HistUsage {
public:
  explicit MapUsage(std::map<HistDay, uint64_t> days) : days_(std::move(days)) {}
  HistDay FirstDay() const override { return days_.begin()->first; }
  HistDay LastDay() const override { return days_.rbegin()->first; }
  uint64_t Usage(HistDay day) const override {
    auto found = days_.find(day);
    // A nonzero answer for a missing day shows whether UsageOfDay asked Usage or returned its own
    // 0.
    return found == days_.end() ? 77 : found->second; // 77: asked outside the map
  }

private:
  std::map<HistDay, uint64_t> days_;
};

TEST(HistUsage, DayHelpers) {
  MapUsage usage({{5, 10}, {7, 3}});
  EXPECT_EQ(usage.DayCount(), 3);
  EXPECT_EQ(usage.DayAt(0), 5);
  EXPECT_EQ(usage.DayAt(2), 7);
  EXPECT_EQ(usage.UsageOfDay(5), 10u);
  EXPECT_EQ(usage.UsageOfDay(6), 77u); // inside the range: asked of the usage
  EXPECT_EQ(usage.UsageOfDay(4), 0u);  // outside: 0 without asking
  EXPECT_EQ(usage.UsageOfDay(8), 0u);

  // INT_MAX - INT_MIN + 1 is 2^32, so the count and the index passed to DayAt both need 64 bits.
  MapUsage wide({{INT_MIN, 1}, {INT_MAX, 2}});
  EXPECT_EQ(wide.DayCount(), int64_t{1} << 32);
  EXPECT_EQ(wide.DayAt(wide.DayCount() - 1), INT_MAX);
  EXPECT_EQ(wide.UsageOfDay(INT_MIN), 1u);
  EXPECT_EQ(wide.UsageOfDay(INT_MAX), 2u);
}

TEST(HistUsage, DayTextAndStart) {
  char text[kHistDayTextSize];
  EXPECT_STREQ(HistDayText(text, sizeof text, 0), "DAY000000");
  EXPECT_STREQ(HistDayText(text, sizeof text, 9131), "DAY009131");
  EXPECT_STREQ(HistDayText(text, sizeof text, 1234567), "DAY1234567");
  // The longest text: 14 characters and the terminator take 15 of the 16 bytes.
  EXPECT_STREQ(HistDayText(text, sizeof text, INT_MIN), "DAY-2147483648");
  EXPECT_EQ(HistDayStart(0), HistTime::Empty());
  // 2025-01-01 is day 9131.
  EXPECT_EQ(HistDayStart(9131).Ticks(), HistTime::kEmpty + int64_t{9131} * 86400 * 10000000);
  EXPECT_EQ(HistDayOf(HistDayStart(9131)), 9131);
}

} // namespace
