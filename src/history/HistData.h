// HistData: the read interface through which recorded history passes
// (device, points, segments of timed records of {value, min, max} per
// point), its leveled extension LeveledHistData, the null object
// EmptyHistData, and the common operations every history answers.
//
// Segments are in time order, and the records of each segment too. A
// segment may hold no records; such a segment has no first or last record
// and its interval is the empty interval.
#pragma once

#include "base/NameList.h"
#include "history/HistDeviceCord.h"
#include "history/HistTime.h"
#include "history/HistValue.h"
#include "project/QNPointDefList.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class HistData {
public:
  virtual ~HistData() = default;
  virtual const HistDeviceCord *Device() const = 0;
  virtual const NameList *PointNames() const = 0;
  virtual const QNPointDefList *PointDefs() const = 0;
  virtual int32_t SegmentCount() const = 0;
  virtual int32_t RecordCount(int32_t seg) const = 0;
  /// Implementations answer HistTime 0 for an index outside the data.
  virtual HistTime RecordTime(int32_t seg, int32_t rec) const = 0;
  /// Implementations answer the unset value for an index outside the data.
  virtual HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const = 0;
  virtual bool HasPoint(int32_t seg, int32_t point) const;
  /// From the first to the last record; the empty interval when there is none.
  virtual HistTimeInterval TimeInterval() const;
  /// From the segment's first to its last record; empty when it has none.
  virtual HistTimeInterval SegmentInterval(int32_t seg) const;
  /// Record spacing in whole seconds; 1 for fewer than two records.
  virtual int32_t SegmentDt(int32_t seg) const;

  /// Point i is entry i of PointNames() and of PointDefs() alike, and its
  /// values are at position i of every record; a name may repeat, each
  /// entry naming its own values.
  int32_t PointCount() const { return PointNames()->Count(); }
  /// True when there are no points or no segment holds a record.
  bool IsEmpty() const;
  int64_t TotalRecordCount() const;
  /// seg when it has records, else the nearest earlier one that has; -1 when none.
  int32_t LastFilledSegment(int32_t seg) const;
  /// seg when it has records, else the nearest later one that has; -1 when none.
  int32_t FirstFilledSegment(int32_t seg) const;
  HistRecordPos FirstRecordPos() const;
  HistRecordPos LastRecordPos() const;
  /// {seg, 0}; no position when the segment has no records.
  HistRecordPos SegmentFirstPos(int32_t seg) const;
  /// {seg, count - 1}; no position when the segment has no records.
  HistRecordPos SegmentLastPos(int32_t seg) const;
  /// The record's time; the empty time for no position.
  HistTime RecordTimeAt(HistRecordPos pos) const;
  /// The first record, in segment order, at or after t; no position when t
  /// is after the last record.
  HistRecordPos FindRecord(HistTime t) const;
  /// A record whose time equals t, else no position.
  HistRecordPos FindExactRecord(HistTime t) const;
  /// "Empty History Data", or the counts and the time interval.
  char *Summary(char *buffer, int size) const;

protected:
  /// Rounds half away from zero and saturates to the 32-bit range.
  static int32_t RoundDt(double seconds);
  /// The default spacing: segment interval / (records - 1) x 10^level.
  int32_t DefaultSegmentDt(int32_t seg, int32_t level) const;
};

class LeveledHistData : public HistData {
public:
  virtual int32_t LevelCount(int32_t seg) const = 0;
  virtual int32_t SegmentDt(int32_t seg, int32_t level) const;
  virtual int32_t RecordCount(int32_t seg, int32_t level) const = 0;
  virtual HistTime RecordTime(int32_t seg, int32_t level, int32_t rec) const = 0;
  virtual HistValue RecordValue(int32_t seg, int32_t level, int32_t rec, int32_t point) const = 0;

  int32_t RecordCount(int32_t seg) const final { return RecordCount(seg, 0); }
  HistTime RecordTime(int32_t seg, int32_t rec) const final { return RecordTime(seg, 0, rec); }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const final { return RecordValue(seg, 0, rec, point); }
  int32_t SegmentDt(int32_t seg) const final { return SegmentDt(seg, 0); }
};

/// The history of nothing: no points, no segments.
class EmptyHistData final : public LeveledHistData {
public:
  EmptyHistData();
  using LeveledHistData::RecordCount;
  using LeveledHistData::RecordTime;
  using LeveledHistData::RecordValue;
  using LeveledHistData::SegmentDt;
  const HistDeviceCord *Device() const override { return &cord_; }
  const NameList *PointNames() const override { return names_.get(); }
  const QNPointDefList *PointDefs() const override { return &points_; }
  int32_t SegmentCount() const override { return 0; }
  bool HasPoint(int32_t, int32_t) const override { return false; }
  HistTimeInterval TimeInterval() const override { return {}; }
  HistTimeInterval SegmentInterval(int32_t) const override { return {}; }
  int32_t LevelCount(int32_t) const override { return 1; }
  int32_t SegmentDt(int32_t, int32_t) const override { return 1; }
  int32_t RecordCount(int32_t, int32_t) const override { return 0; }
  HistTime RecordTime(int32_t, int32_t, int32_t) const override { return HistTime::Empty(); }
  HistValue RecordValue(int32_t, int32_t, int32_t, int32_t) const override { return HistValue::Unset(); }

private:
  HistDeviceCord cord_;
  std::unique_ptr<NameList> names_;
  EmptyQNPointDefList points_;
};

/// A point list that keeps every entry appended, a repeated name too (the
/// project's editable list adds a name once): a history's list, whose entry
/// i names the values at position i.
class HistPointList final : public QNPointDefList {
public:
  HistPointList() = default;
  /// Every entry of list, in order.
  explicit HistPointList(const QNPointDefList &list);
  /// The entries of list at indexes, in that order; an index outside the
  /// list gives an entry named "" with the empty format.
  HistPointList(const QNPointDefList &list, const std::vector<int32_t> &indexes);

  int32_t Count() const override { return static_cast<int32_t>(entries_.size()); }
  const char *Name(int32_t index) const override;
  void Format(PointValueFormat &out, int32_t index) const override;

  void Append(const char *name, const PointValueFormat &format);

private:
  struct Entry {
    std::string name;
    PointValueFormat format;
  };
  std::vector<Entry> entries_;
};

/// How many entries of list before entry index carry its name (0 for the
/// first of its name).
int32_t PointOccurrence(const QNPointDefList &list, int32_t index);
/// The entry of list that is the occurrence-th (from 0) named name; -1 when
/// the list has fewer entries of that name.
int32_t FindPointOccurrence(const QNPointDefList &list, const char *name, int32_t occurrence);
