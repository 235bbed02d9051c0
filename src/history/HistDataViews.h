// Views over a HistData: each is itself a HistData that reads its source on
// demand, so history is cut, thinned and narrowed without copying records.
// HistDataAccessor forwards everything; HistDataTime cuts to a time window,
// HistDataPoints selects points, HistDataDT averages to a coarser spacing
// and HistDataLevel picks the precomputed level of a LeveledHistData nearest
// to a wanted spacing.
//
// Every factory has a bare-pointer form (the caller keeps the source alive
// for the view's life) and a held form (the view shares the source). Each
// returns a new object owned by the caller; an empty source gives an
// EmptyHistData. Indexes outside a view read HistTime 0 and the unset value.
#pragma once

#include "base/RefHolder.h"
#include "history/HistData.h"

#include <cstdint>
#include <utility>
#include <vector>

/// Forwards every operation to its source. The base of the views.
class HistDataAccessor : public HistData {
public:
  explicit HistDataAccessor(const HistData *source, RefHolder<HistData> owner = {})
      : source_(source), owner_(std::move(owner)) {}

  const HistDeviceCord *Device() const override { return source_->Device(); }
  const NameList *PointNames() const override { return source_->PointNames(); }
  const QNPointDefList *PointDefs() const override { return source_->PointDefs(); }
  int32_t SegmentCount() const override { return source_->SegmentCount(); }
  int32_t RecordCount(int32_t seg) const override { return source_->RecordCount(seg); }
  HistTime RecordTime(int32_t seg, int32_t rec) const override { return source_->RecordTime(seg, rec); }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    return source_->RecordValue(seg, rec, point);
  }
  bool HasPoint(int32_t seg, int32_t point) const override { return source_->HasPoint(seg, point); }
  HistTimeInterval TimeInterval() const override { return source_->TimeInterval(); }
  HistTimeInterval SegmentInterval(int32_t seg) const override { return source_->SegmentInterval(seg); }
  int32_t SegmentDt(int32_t seg) const override { return source_->SegmentDt(seg); }

protected:
  const HistData *source_;

private:
  RefHolder<HistData> owner_;
};

/// A plain forwarding view; the source is not checked for being empty.
HistData *CreateHistDataAccessor(const HistData *source);

/// The records of source inside window (both ends included), segment by
/// segment: a window covering all the data gives a plain accessor, one
/// missing the data an EmptyHistData, one lying between two segments a view
/// without segments whose TimeInterval is the window.
HistData *CreateHistDataTime(const HistData *source, const HistTimeInterval &window);
HistData *CreateHistDataTime(RefHolder<HistData> source, const HistTimeInterval &window);

/// View point i is source point indexes[i], with its name and format. An
/// empty index list, a repeated index or one outside the source's points
/// gives an EmptyHistData.
HistData *CreateHistDataPoints(const HistData *source, const std::vector<int32_t> &indexes);
HistData *CreateHistDataPoints(RefHolder<HistData> source, const std::vector<int32_t> &indexes);

/// Each segment averaged in blocks of f records, f = (dt + d - 1) / d for
/// the segment's spacing d (1 when that is not above 0; a spacing of 0 or
/// less counts as 1 s). A block's record is the mean time, the mean value,
/// the lowest min and the highest max; a point the segment lacks finishes
/// as value 0, min 3.40282347e38, max -1e37. Blocks are averaged on first
/// read and kept, so one such view must not be read from two threads at once.
HistData *CreateHistDataDT(const HistData *source, int32_t dt);
HistData *CreateHistDataDT(RefHolder<HistData> source, int32_t dt);

/// Each segment read at the coarsest level whose spacing is at most 2 x dt
/// (level 0 when none is). A segment without levels whose spacing x 9 is
/// below dt is left out; the view's intervals are those of the source
/// segments it keeps.
HistData *CreateHistDataLevel(const LeveledHistData *source, int32_t dt);
HistData *CreateHistDataLevel(RefHolder<LeveledHistData> source, int32_t dt);
