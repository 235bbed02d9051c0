// ParmHistData: the history of one trend parameter as a graph reads it,
// plain arrays of {time, value, min, max} per segment, with its null object
// BlankParmHistData and the look-ups of the graph's cursor.
#pragma once

#include "history/HistData.h"

#include <cstdint>
#include <memory>
#include <vector>

struct ParmHistRecord {
  HistTime time;
  HistValue value;
};

class ParmHistData {
public:
  virtual ~ParmHistData() = default;
  virtual int32_t SegmentCount() const = 0;
  virtual int32_t RecordCount(int32_t seg) const = 0;
  /// Implementations answer a blank record for indexes outside the data.
  virtual const ParmHistRecord *Record(int32_t seg, int32_t rec) const = 0;

  /// The last segment whose record 0 is not later than t, the search
  /// stopping at the first one that is; 0 when there is none. Segments
  /// without records are passed over (the graph draws only segments that
  /// hold records), so the answer is one with records unless none has.
  int32_t SegmentAt(HistTime t) const;
  /// The record of SegmentAt(t) nearest t; a tie gives the earlier record.
  /// {-1, -1} when there is no segment, the segment has no record or its
  /// first record is later than t.
  HistRecordPos NearestRecord(HistTime t) const;
};

/// A parameter's history copied from the point 0 of a HistData: one array
/// per segment that holds the point (segments without it are left out).
class ParmHistDataImpl final : public ParmHistData {
public:
  explicit ParmHistDataImpl(const HistData &source);

  int32_t SegmentCount() const override { return static_cast<int32_t>(segments_.size()); }
  int32_t RecordCount(int32_t seg) const override;
  const ParmHistRecord *Record(int32_t seg, int32_t rec) const override;

private:
  std::vector<std::vector<ParmHistRecord>> segments_;
};

/// No data: no segment, and one blank record (time 0, the unset value)
/// for any index.
class BlankParmHistData final : public ParmHistData {
public:
  int32_t SegmentCount() const override { return 0; }
  int32_t RecordCount(int32_t) const override { return 0; }
  const ParmHistRecord *Record(int32_t, int32_t) const override { return &blank_; }
  /// Tells a blank history from a real one; always false.
  bool HasData() const { return false; }

private:
  ParmHistRecord blank_{HistTime(0), HistValue::Unset()};
};
