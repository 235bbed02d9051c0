// HistUsage: the usage of a cloud history storage per day, as the cloud
// history service reports it, with the day helpers that every usage has.
// Days are HistDay numbers (days since 2000-01-01 00:00 UTC).
#pragma once

#include "history/HistTime.h"

#include <cstdint>

class HistUsage {
public:
  /// The first day held.
  virtual HistDay FirstDay() const = 0;
  /// The last day held.
  virtual HistDay LastDay() const = 0;
  /// The usage of day; 0 for a day not held.
  virtual uint64_t Usage(HistDay day) const = 0;
  virtual ~HistUsage() = default;

  /// LastDay - FirstDay + 1: the days from the first to the last, held or
  /// not (64-bit, as a usage may hold days far apart).
  int64_t DayCount() const;
  /// FirstDay + i.
  HistDay DayAt(int64_t i) const;
  /// Usage(day) for a day from FirstDay to LastDay, else 0.
  uint64_t UsageOfDay(HistDay day) const;
};

/// The start of day: 2000-01-01 00:00 UTC + day x 86400 s.
inline HistTime HistDayStart(HistDay day) { return HistTime(HistTime::kEmpty + int64_t{day} * HistTime::kTicksPerDay); }

inline constexpr int kHistDayTextSize = 16;
/// The text form of day, "DAY%06d", into out (kHistDayTextSize bytes fit any
/// day). Returns out.
char *HistDayText(char *out, int size, HistDay day);
