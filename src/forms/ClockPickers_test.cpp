#include "forms/ClockPickers.h"

#include "base/CalendarTime_test.h"
#include "forms/FormValue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int32_t kCalendar = 1424, kTime = 1422;

std::string ClockFields(const SYSTEMTIME &t) {
  return std::to_string(t.wYear) + "-" + std::to_string(t.wMonth) + "-" + std::to_string(t.wDay) + " dow " +
         std::to_string(t.wDayOfWeek) + " " + std::to_string(t.wHour) + ":" + std::to_string(t.wMinute) + ":" +
         std::to_string(t.wSecond);
}

int64_t ValueOf(const SYSTEMTIME &t) {
  FILETIME time = 0;
  EXPECT_TRUE(SystemTimeToFileTime(t, time));
  return static_cast<int64_t>(time);
}

// The calendar sets only the date (with its day of the week), the time
// control only the time of day; other controls and no value leave the clock.
TEST(ClockPickers, TakesTheDateOrTheTimeOfDay) {
  const SYSTEMTIME picked = CalendarTime(2031, 11, 2, 23, 45, 6); // a Sunday
  const int64_t pickedValue = ValueOf(picked);
  struct Case {
    int32_t id;
    bool withValue;
    int64_t value;
    bool taken;
    const char *clock;
  } cases[] = {
      {kCalendar, true, pickedValue, true, "2031-11-2 dow 0 10:11:12"},
      {kTime, true, pickedValue, true, "2024-3-5 dow 0 23:45:6"},
      {1004, true, pickedValue, false, "2024-3-5 dow 0 10:11:12"},
      {kCalendar, false, pickedValue, false, "2024-3-5 dow 0 10:11:12"},
      {kTime, true, -1, true, "2024-3-5 dow 0 10:11:12"}, // no valid time: passed over
  };
  for (const Case &c : cases) {
    SYSTEMTIME clock = CalendarTime(2024, 3, 5, 10, 11, 12);
    Int64Value value(c.value);
    EXPECT_EQ(c.taken, TakePickedClock(c.id, c.withValue ? &value : nullptr, kCalendar, kTime, clock)) << c.id;
    EXPECT_EQ(c.clock, ClockFields(clock)) << c.id << " " << c.value;
  }
}

} // namespace
