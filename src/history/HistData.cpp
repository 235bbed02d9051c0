// The common operations of HistData and the null object EmptyHistData.
#include "history/HistData.h"

#include "base/TextUtils.h"

#include <cmath>
#include <cstdint>
#include <cstring>

// By default every point counts as present, whatever the indexes; implementations that record
// presence per segment override this.
bool HistData::HasPoint(int32_t, int32_t) const { return true; }

HistTimeInterval HistData::TimeInterval() const {
  const HistRecordPos first = FirstRecordPos();
  if (!first.IsValid())
    return {};
  return {RecordTimeAt(first), RecordTimeAt(LastRecordPos())};
}

HistTimeInterval HistData::SegmentInterval(int32_t seg) const {
  const HistRecordPos first = SegmentFirstPos(seg);
  if (!first.IsValid())
    return {};
  return {RecordTimeAt(first), RecordTimeAt(SegmentLastPos(seg))};
}

// Adding or taking off a half and then truncating gives 2.5 -> 3 and -2.5 -> -3. NaN fails the
// comparison, stays NaN through the subtraction and is answered as 1.
int32_t HistData::RoundDt(double seconds) {
  const double x = seconds > 0 ? seconds + 0.5 : seconds - 0.5;
  if (std::isnan(x))
    return 1;
  // The limits are tested before the cast, because converting a double outside the int32_t range
  // is undefined behaviour.
  if (x >= 2147483647.0)
    return INT32_MAX;
  if (x <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Three records spanning 3600 seconds have two gaps, so level 0 gives 1800 and level 1 gives
// 18000. With fewer than two records there is no gap to divide by, and the bare factor 10^level is
// used.
int32_t HistData::DefaultSegmentDt(int32_t seg, int32_t level) const {
  const int32_t n = RecordCount(seg);
  const double scale = std::pow(10.0, level);
  if (n < 2)
    return RoundDt(scale);
  return RoundDt(SegmentInterval(seg).Seconds() / (n - 1) * scale);
}

int32_t HistData::SegmentDt(int32_t seg) const {
  const int32_t n = RecordCount(seg);
  if (n < 2)
    return 1;
  return RoundDt(SegmentInterval(seg).Seconds() / (n - 1));
}

// The count is that of level 0, so the spacing of a higher level is scaled from the level 0
// records, not measured on its own. Fewer than two records give 1 at every level.
int32_t LeveledHistData::SegmentDt(int32_t seg, int32_t level) const {
  if (RecordCount(seg) < 2)
    return 1;
  return DefaultSegmentDt(seg, level);
}

bool HistData::IsEmpty() const {
  if (PointCount() == 0)
    return true;
  return FirstFilledSegment(0) < 0;
}

int64_t HistData::TotalRecordCount() const {
  int64_t total = 0;
  for (int32_t s = 0; s < SegmentCount(); ++s)
    total += RecordCount(s);
  return total;
}

// A seg past the end is pulled back to the last segment; a negative one skips the loop and gives
// -1.
int32_t HistData::LastFilledSegment(int32_t seg) const {
  if (seg >= SegmentCount())
    seg = SegmentCount() - 1;
  for (; seg >= 0; --seg)
    if (RecordCount(seg) > 0)
      return seg;
  return -1;
}

int32_t HistData::FirstFilledSegment(int32_t seg) const {
  for (seg = seg < 0 ? 0 : seg; seg < SegmentCount(); ++seg)
    if (RecordCount(seg) > 0)
      return seg;
  return -1;
}

// Without points there is no position, even if segments report records, which keeps this in step
// with IsEmpty.
HistRecordPos HistData::FirstRecordPos() const {
  if (PointCount() == 0)
    return {};
  const int32_t s = FirstFilledSegment(0);
  return s < 0 ? HistRecordPos{} : HistRecordPos{s, 0};
}

HistRecordPos HistData::LastRecordPos() const {
  if (PointCount() == 0)
    return {};
  const int32_t s = LastFilledSegment(SegmentCount() - 1);
  return s < 0 ? HistRecordPos{} : HistRecordPos{s, RecordCount(s) - 1};
}

HistRecordPos HistData::SegmentFirstPos(int32_t seg) const {
  return RecordCount(seg) > 0 ? HistRecordPos{seg, 0} : HistRecordPos{};
}

HistRecordPos HistData::SegmentLastPos(int32_t seg) const {
  const int32_t n = RecordCount(seg);
  return n > 0 ? HistRecordPos{seg, n - 1} : HistRecordPos{};
}

HistTime HistData::RecordTimeAt(HistRecordPos pos) const {
  if (!pos.IsValid())
    return HistTime::Empty();
  return RecordTime(pos.segment, pos.record);
}

namespace {

/// Index of the first record of seg at or after t (n when none).
int32_t LowerBound(const HistData &data, int32_t seg, HistTime t) {
  // Records before lo are earlier than t and those after hi are later, so lo is the answer once
  // they cross. For times 0, 30, 60 and t = 40, lo goes 0, 2 and hi then drops to 1, giving index
  // 2.
  int32_t lo = 0, hi = data.RecordCount(seg) - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const HistTime at = data.RecordTime(seg, mid);
    if (at == t)
      return mid;
    if (at > t)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return lo;
}

} // namespace

// Segments without records are stepped over, so the search walks the
// segments in order instead of bisecting them; there are few segments (one
// per break in recording) and the records are bisected.
HistRecordPos HistData::FindRecord(HistTime t) const {
  if (IsEmpty())
    return {};
  // Class 0 is answered with the first record and class 2 with no position, so the loop below
  // deals with times inside the whole interval.
  const int c = TimeInterval().Classify(t);
  if (c == 0)
    return FirstRecordPos();
  if (c == 2)
    return {};
  for (int32_t s = 0; s < SegmentCount(); ++s) {
    const int32_t n = RecordCount(s);
    // The first segment whose last record is not before t holds the answer. With segments 0 to 60
    // and 90 to 120, t = 75 passes over the first and lands on record 0 of the second.
    if (n <= 0 || RecordTime(s, n - 1) < t)
      continue;
    return {s, LowerBound(*this, s, t)};
  }
  return {};
}

HistRecordPos HistData::FindExactRecord(HistTime t) const {
  // FindRecord also answers the next later record when t is before the start or in a gap, so the
  // time has to be compared again.
  const HistRecordPos pos = FindRecord(t);
  if (!pos.IsValid() || RecordTime(pos.segment, pos.record) != t)
    return {};
  return pos;
}

char *HistData::Summary(char *buffer, int size) const {
  if (IsEmpty()) {
    FormatText(buffer, size, "Empty History Data");
    return buffer;
  }
  char interval[256];
  const HistTimeInterval all = TimeInterval();
  all.ToText(interval, sizeof interval);
  FormatText(buffer, size, "%d points, %d Segments, %d Records\n  %s %8.1lf seconds", PointCount(), SegmentCount(),
             static_cast<int>(TotalRecordCount()), interval, all.Seconds());
  return buffer;
}

// The list stays empty but must exist, since PointCount goes through PointNames() without a null
// test.
EmptyHistData::EmptyHistData() : names_(CreateMutableNameList()) {}

HistPointList::HistPointList(const QNPointDefList &list) {
  entries_.reserve(static_cast<size_t>(list.Count()));
  // One format object serves the whole loop, as Append stores a copy in the entry.
  PointValueFormat format;
  for (int32_t i = 0; i < list.Count(); ++i) {
    list.Format(format, i);
    Append(list.Name(i), format);
  }
}

HistPointList::HistPointList(const QNPointDefList &list, const std::vector<int32_t> &indexes) {
  entries_.reserve(indexes.size());
  PointValueFormat format;
  for (int32_t index : indexes) {
    list.Format(format, index);
    Append(list.Name(index), format);
  }
}

// The pointer leads into the entry's own string and may dangle after a later Append, which can
// move the entries.
const char *HistPointList::Name(int32_t index) const {
  return index >= 0 && index < Count() ? entries_[static_cast<size_t>(index)].name.c_str() : "";
}

void HistPointList::Format(PointValueFormat &out, int32_t index) const {
  if (index >= 0 && index < Count())
    out = entries_[static_cast<size_t>(index)].format;
  else
    out.Clear();
}

void HistPointList::Append(const char *name, const PointValueFormat &format) {
  // A null name is stored as "", because a std::string must not be built from a null pointer.
  entries_.push_back({name ? name : "", format});
}

int32_t PointOccurrence(const QNPointDefList &list, int32_t index) {
  int32_t before = 0;
  for (int32_t i = 0; i < index && i < list.Count(); ++i)
    before += std::strcmp(list.Name(i), list.Name(index)) == 0;
  return before;
}

int32_t FindPointOccurrence(const QNPointDefList &list, const char *name, int32_t occurrence) {
  // The count goes down only on a matching name, thanks to the order of the && operands. For names
  // A, B, A and occurrence 1, entry 0 uses up the 1 and entry 2 is returned; PointOccurrence gives
  // 1 for entry 2, so the two functions are inverses.
  for (int32_t i = 0; i < list.Count(); ++i)
    if (std::strcmp(list.Name(i), name) == 0 && occurrence-- == 0)
      return i;
  return -1;
}
