// HistTime and HistTimeInterval operations.
#include "history/HistTime.h"

#include "base/ByteOrder.h"
#include "base/FileTime.h"
#include "base/TextUtils.h"

void HistTime::Store(uint8_t out[8]) const { StoreInt64(out, ticks_); }

HistTime HistTime::Load(const uint8_t in[8]) { return HistTime(LoadInt64(in)); }

double HistTimeInterval::Seconds() const {
  return FileTimeDiffSeconds(static_cast<FILETIME>(start_.Ticks()), static_cast<FILETIME>(end_.Ticks()));
}

int HistTimeInterval::Classify(HistTime t) const {
  if (t < start_)
    return 0;
  if (t > end_)
    return 2;
  return 1;
}

// With data from 10 to 20, a window of 5 to 10 gives 2, because touching the inclusive start
// already counts as overlap; 5 to 20 gives 4, 20 to 30 gives 1 and 10 to 20 gives 3.
int HistTimeInterval::Relation(const HistTimeInterval &window) const {
  const HistTime ws = window.start_, we = window.end_;
  if (ws < start_) {
    if (we < start_)
      return 0;
    if (we < end_)
      return 2;
    return 4;
  }
  if (ws > end_)
    return 0;
  if (we > end_)
    return 1;
  return 3;
}

void HistTimeInterval::Union(const HistTimeInterval &other) {
  // An empty interval's start is the year 2000 placeholder, so comparing against it would keep
  // that as a real start.
  if (IsEmpty()) {
    *this = other;
    return;
  }
  // The same placeholder in other would pull a later start back to 2000, so an empty bound is
  // skipped.
  if (!other.start_.IsEmpty() && other.start_ < start_)
    start_ = other.start_;
  if (!other.end_.IsEmpty() && other.end_ > end_)
    end_ = other.end_;
}

char *HistTimeInterval::ToText(char *buffer, int size) const {
  if (IsEmpty()) {
    FormatText(buffer, size, "Empty Time Interval");
    return buffer;
  }
  char start[256], end[256];
  FileTimeToLocalText(static_cast<FILETIME>(start_.Ticks()), start, sizeof start);
  FileTimeToLocalText(static_cast<FILETIME>(end_.Ticks()), end, sizeof end);
  FormatText(buffer, size, "%s -> %s", start, end);
  return buffer;
}
