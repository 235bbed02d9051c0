/*
 * Reads and writes the clock's entries as day bytes followed by a schedule, and offers helpers
 * that find entries with nothing to switch on and put the selected days into words.
 */
#include "blocks/CLKFncBlkDef.h"

#include "base/TextUtils.h"
#include "base/pStreamRecord.h"

CLKFncBlkDef::CLKFncBlkDef(pStreamReader &outer) : FncBlkDef(outer) {
  pStreamReader record(&outer);
  for (ClockEntry &entry : Entries) {
    if (!record.Read(entry.Days, ClockEntry::kDays))
      break; // a short record keeps the remaining entries empty
    entry.Schedule.Read(record);
  }
}

void CLKFncBlkDef::Write(pStreamW &outer) const {
  FncBlkDef::Write(outer);
  pStreamWChild record(outer, ClassRecord().type, ClassRecord().version);
  for (const ClockEntry &entry : Entries) {
    record.Write(entry.Days, ClockEntry::kDays);
    entry.Schedule.Write(record);
  }
}

bool ScheduleEntryIsEmpty(const ClockEntry &entry) {
  if (entry.Schedule.IsEmpty())
    return true;
  for (uint8_t day : entry.Days)
    if (day)
      return false;
  return true;
}

char *WeekdayText(const uint8_t days[ClockEntry::kDays], char *out, int size) {
  static constexpr const char *kNames[ClockEntry::kDays] = {"Mon", "Tue", "Wed", "Thr", "Fri", "Sat", "Sun"};
  if (!out || size < 1)
    return out;
  out[0] = 0;
  if (!days)
    return out;
  bool first = true;
  // With Mon, Tue, Wed and Sun set, the run from d = 0 ends at last = 2 and gives "Mon:Wed"; d
  // resumes at 3, steps to 6 and adds ", Sun".
  for (int d = 0; d < ClockEntry::kDays;) {
    if (!days[d]) {
      ++d;
      continue;
    }
    int last = d;
    // The bound is tested first, so a run ending on Sunday never reads past the array, and it does
    // not wrap round to Monday.
    while (last + 1 < ClockEntry::kDays && days[last + 1])
      ++last;
    if (!first)
      AppendText(out, ", ", size);
    AppendText(out, kNames[d], size);
    if (last > d) {
      AppendText(out, ":", size);
      AppendText(out, kNames[last], size);
    }
    first = false;
    d = last + 1;
  }
  return out;
}
