/*
 * Builds day counting, indexing and range checking on the virtual FirstDay, LastDay and Usage, and
 * formats day numbers as text.
 */
#include "history/HistUsage.h"

#include <cstdio>

int64_t HistUsage::DayCount() const { return int64_t{LastDay()} - FirstDay() + 1; }

HistDay HistUsage::DayAt(int64_t i) const { return static_cast<HistDay>(FirstDay() + i); }

uint64_t HistUsage::UsageOfDay(HistDay day) const {
  return day >= FirstDay() && day <= LastDay() ? Usage(day) : 0;
}

char *HistDayText(char *out, int size, HistDay day) {
  // A null or zero-sized buffer is left untouched.
  if (out && size > 0)
    std::snprintf(out, static_cast<size_t>(size), "DAY%06d", static_cast<int>(day));
  return out;
}
