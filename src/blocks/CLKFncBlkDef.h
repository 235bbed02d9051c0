// CLKFncBlkDef: the weekly clock block, seven entries each naming weekdays
// and the quarter hours of those days when the block is on.
#pragma once

#include "blocks/DaySchedule.h"
#include "blocks/FncBlkDef.h"

/// One entry of a clock block: the days it applies to and their schedule.
struct ClockEntry {
  static constexpr int kDays = 7;

  uint8_t Days[kDays] = {}; ///< Monday to Sunday, non-zero = selected
  DaySchedule Schedule;     ///< empty: no slot on
};

class CLKFncBlkDef final : public FncBlkDef {
public:
  static constexpr int kEntries = 7;

  /// No day selected and empty schedules in every entry.
  explicit CLKFncBlkDef(const char *name) : FncBlkDef(kBlkCLK, name) {}
  /// The base part, then the class record: for each entry its 7 day bytes
  /// and its stored day schedule.
  explicit CLKFncBlkDef(pStreamReader &outer);

  ClockEntry Entries[kEntries];

  int32_t GetType() const override { return kBlkCLK; }
  void Write(pStreamW &outer) const override;
};

/// True when the entry's schedule has no slot on or the entry selects no day.
bool ScheduleEntryIsEmpty(const ClockEntry &entry);

/// The selected days as text ("Mon:Fri, Sun"): each run of consecutive days
/// as its first day, and ":" and its last day when it is longer than one day;
/// runs separated by ", ". out (size bytes) is emptied first and the text is
/// cut to size - 1 characters. Returns out.
char *WeekdayText(const uint8_t days[ClockEntry::kDays], char *out, int size);
