// The joining views, ConcatHistData and CombineHistDataBlobs.
#include "history/HistDataConcat.h"

#include "history/HistDataBlob.h"
#include "history/HistDataViews.h"

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Segment indexes below a's count go to a, and the rest are shifted down by that count: with 2
// segments in a, index 3 reads segment 1 of b. Point indexes pass through unchanged, so both
// histories must list their points in the same order, which ConcatHistData arranges before
// building this view.
class HistDataCatSeg final : public HistDataAccessor {
public:
  // The base is initialised before the members, so it takes the raw pointer while a still holds
  // it; a_ then keeps that object alive.
  HistDataCatSeg(RefHolder<HistData> a, RefHolder<HistData> b)
      : HistDataAccessor(a.get()), a_(std::move(a)), b_(std::move(b)) {}

  int32_t SegmentCount() const override { return a_->SegmentCount() + b_->SegmentCount(); }
  int32_t RecordCount(int32_t seg) const override { return InA(seg) ? a_->RecordCount(seg) : b_->RecordCount(B(seg)); }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    return InA(seg) ? a_->RecordTime(seg, rec) : b_->RecordTime(B(seg), rec);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    return InA(seg) ? a_->RecordValue(seg, rec, point) : b_->RecordValue(B(seg), rec, point);
  }
  bool HasPoint(int32_t seg, int32_t point) const override {
    return InA(seg) ? a_->HasPoint(seg, point) : b_->HasPoint(B(seg), point);
  }
  // Takes the outer ends without scanning, which relies on a starting first and b ending last;
  // nothing here checks that order.
  HistTimeInterval TimeInterval() const override { return {a_->TimeInterval().Start(), b_->TimeInterval().End()}; }
  HistTimeInterval SegmentInterval(int32_t seg) const override {
    return InA(seg) ? a_->SegmentInterval(seg) : b_->SegmentInterval(B(seg));
  }
  int32_t SegmentDt(int32_t seg) const override { return InA(seg) ? a_->SegmentDt(seg) : b_->SegmentDt(B(seg)); }

private:
  // A negative index also counts as a's, leaving a to answer for it.
  bool InA(int32_t seg) const { return seg < a_->SegmentCount(); }
  int32_t B(int32_t seg) const { return seg - a_->SegmentCount(); }

  RefHolder<HistData> a_, b_;
};

// Lengthens a's last segment with the records of b's segment sb_ from fb_ on; b's other segments
// are not shown. With 5 records in a's last segment and fb_ = 1, record 5 of the joined segment is
// record 1 of b's.
class HistDataCatExt final : public HistDataAccessor {
public:
  HistDataCatExt(RefHolder<HistData> a, RefHolder<HistData> b, int32_t segmentOfB, int32_t firstOfB)
      : HistDataAccessor(a.get()), a_(std::move(a)), b_(std::move(b)), sb_(segmentOfB), fb_(firstOfB),
        last_(a_->SegmentCount() - 1) {}

  int32_t RecordCount(int32_t seg) const override {
    if (seg != last_)
      return a_->RecordCount(seg);
    // With 5 records on each side and fb_ = 1 this gives 5 + 5 - 1 = 9.
    return a_->RecordCount(last_) + b_->RecordCount(sb_) - fb_;
  }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    // Segments other than the last, and records before the seam, are a's own and need no index
    // change.
    if (seg != last_ || rec < a_->RecordCount(last_))
      return a_->RecordTime(seg, rec);
    return b_->RecordTime(sb_, rec - a_->RecordCount(last_) + fb_);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    if (seg != last_ || rec < a_->RecordCount(last_))
      return a_->RecordValue(seg, rec, point);
    return b_->RecordValue(sb_, rec - a_->RecordCount(last_) + fb_, point);
  }
  bool HasPoint(int32_t seg, int32_t point) const override {
    if (seg != last_)
      return a_->HasPoint(seg, point);
    // One answer covers the whole joined segment, so a point missing from either part counts as
    // absent, although RecordValue still returns the values of the part that has it.
    return a_->HasPoint(last_, point) && b_->HasPoint(sb_, point);
  }
  HistTimeInterval TimeInterval() const override {
    // Ends with segment sb_ and not with b itself, whose later segments lie outside this view.
    return {a_->TimeInterval().Start(), b_->SegmentInterval(sb_).End()};
  }
  HistTimeInterval SegmentInterval(int32_t seg) const override {
    if (seg != last_)
      return a_->SegmentInterval(seg);
    return {a_->SegmentInterval(last_).Start(), b_->SegmentInterval(sb_).End()};
  }

private:
  RefHolder<HistData> a_, b_;
  // last_ must stay declared after a_: members are initialised in declaration order, and its
  // initialiser asks a_ for the segment count.
  int32_t sb_, fb_, last_;
};

// A window on the source, inclusive at both ends: segment 0 starts at first_.record, the last
// segment stops at last_.record, and those between are whole.
class HistDataHix final : public HistDataAccessor {
public:
  // Without an owner the caller must keep data alive; ConcatHistData passes one because its window
  // reads a view that nothing else may be holding.
  HistDataHix(const HistData *data, HistRecordPos first, HistRecordPos last, RefHolder<HistData> owner = {})
      : HistDataAccessor(data, std::move(owner)), first_(first), last_(last) {}

  int32_t SegmentCount() const override {
    const int32_t n = last_.segment - first_.segment + 1;
    return n > 0 ? n : 0;
  }
  int32_t RecordCount(int32_t seg) const override {
    if (seg < 0 || seg >= SegmentCount())
      return 0;
    int32_t n = source_->RecordCount(first_.segment + seg);
    // The end is cut before the start is subtracted, so a range inside one segment gets both cuts:
    // {1, 3} to {1, 5} gives 6 - 3 = 3 records.
    if (first_.segment + seg == last_.segment)
      n = last_.record + 1;
    if (seg == 0)
      n -= first_.record;
    return n > 0 ? n : 0;
  }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    if (!InRange(seg, rec))
      return HistTime(0);
    // The offset applies to segment 0 alone; later segments start at their own record 0.
    return source_->RecordTime(first_.segment + seg, seg == 0 ? rec + first_.record : rec);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    if (!InRange(seg, rec))
      return HistValue::Unset();
    return source_->RecordValue(first_.segment + seg, seg == 0 ? rec + first_.record : rec, point);
  }
  bool HasPoint(int32_t seg, int32_t point) const override { return source_->HasPoint(first_.segment + seg, point); }
  // Calls the HistData implementation by name so that the interval comes from the records in the
  // window; the source may reach beyond it on both sides.
  HistTimeInterval TimeInterval() const override { return HistData::TimeInterval(); }
  HistTimeInterval SegmentInterval(int32_t seg) const override { return HistData::SegmentInterval(seg); }
  int32_t SegmentDt(int32_t seg) const override { return source_->SegmentDt(first_.segment + seg); }

private:
  // RecordCount is 0 for a segment outside the window, so this one test covers both indexes.
  // Without it the shifted index could reach source records that the window leaves out.
  bool InRange(int32_t seg, int32_t rec) const { return rec >= 0 && rec < RecordCount(seg); }

  HistRecordPos first_, last_;
};

// indexes_ maps each place in the list to a point of data, with a negative entry where data lacks
// it. The list is copied, so the caller's may go away first, as the local merged list in
// ConcatHistData does.
class HistDataPointsList final : public HistDataAccessor {
public:
  HistDataPointsList(const HistData *data, const QNPointDefList *points)
      : HistDataAccessor(data), defs_(CreateQNPointDefListCopy(*points)), names_(defs_.get()) {
    // The n-th point of a name in the list is the n-th point of that name in
    // data: where data repeats a name, each of its points keeps its values.
    const QNPointDefList *own = data->PointDefs();
    for (int32_t i = 0; i < defs_->Count(); ++i)
      indexes_.push_back(FindPointOccurrence(*own, defs_->Name(i), PointOccurrence(*defs_, i)));
  }

  const NameList *PointNames() const override { return &names_; }
  const QNPointDefList *PointDefs() const override { return defs_.get(); }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    const int32_t index = IndexOf(point);
    return index < 0 ? HistValue::Unset() : source_->RecordValue(seg, rec, index);
  }
  bool HasPoint(int32_t, int32_t point) const override { return IndexOf(point) >= 0; }

private:
  int32_t IndexOf(int32_t point) const {
    return point >= 0 && static_cast<size_t>(point) < indexes_.size() ? indexes_[static_cast<size_t>(point)] : -1;
  }

  // Must stay declared before names_, which is built on the pointer held here.
  std::unique_ptr<QNPointDefList> defs_;
  QNPointDefListNameListImpl names_;
  std::vector<int32_t> indexes_;
};

/// a's points in order, then b's points that a lacks; a name that b
/// repeats more often than a is added again for each further point, so
/// every point of either keeps a place of its own.
HistPointList MergePoints(const QNPointDefList &a, const QNPointDefList &b) {
  HistPointList merged(a);
  PointValueFormat format;
  for (int32_t j = 0; j < b.Count(); ++j) {
    // Searches merged and not a, so points added earlier in the loop count as well. With a = {P}
    // and b = {P, P}, b's first P is found, its second is not and is appended, giving {P, P}.
    if (FindPointOccurrence(merged, b.Name(j), PointOccurrence(b, j)) < 0) {
      b.Format(format, j);
      merged.Append(b.Name(j), format);
    }
  }
  return merged;
}

// Names are compared by position and case; formats are not compared. The same names in another
// order count as different and take the remapping path.
bool SamePointNames(const NameList &a, const NameList &b) {
  if (a.Count() != b.Count())
    return false;
  for (int32_t i = 0; i < a.Count(); ++i)
    if (std::strcmp(a.Name(i), b.Name(i)) != 0)
      return false;
  return true;
}

/// A new blob of data, or null when it cannot be written.
Blob *WriteCombined(const HistData *data) {
  if (data)
    return WriteHistDataBlob(*data);
  EmptyHistData empty;
  return WriteHistDataBlob(empty);
}

} // namespace

HistData *CreateHistDataCatSeg(RefHolder<HistData> a, RefHolder<HistData> b) {
  return new HistDataCatSeg(std::move(a), std::move(b));
}

HistData *CreateHistDataCatExt(RefHolder<HistData> a, RefHolder<HistData> b, int32_t segmentOfB,
                               int32_t firstRecordOfB) {
  // Both holders are taken by value, so a null result drops these references and leaves the
  // caller's own holders usable; ConcatHistData relies on that when it falls back to a.
  if (a->SegmentCount() <= 0 || segmentOfB < 0 || segmentOfB >= b->SegmentCount() || firstRecordOfB < 0 ||
      firstRecordOfB >= b->RecordCount(segmentOfB))
    return nullptr;
  return new HistDataCatExt(std::move(a), std::move(b), segmentOfB, firstRecordOfB);
}

HistData *CreateHistDataHix(const HistData *data, HistRecordPos first, HistRecordPos last) {
  return new HistDataHix(data, first, last);
}

HistData *CreateHistDataPointsList(const HistData *data, const QNPointDefList *points) {
  return new HistDataPointsList(data, points);
}

HistData *ConcatHistData(const HistData *first, const HistData *second) {
  if (!first->Device()->Equals(*second->Device()))
    return nullptr;
  if (!(second->TimeInterval().End() > first->TimeInterval().End()))
    return nullptr;

  // The holders own thin views made here, not the arguments, which stay the caller's and must
  // outlive the result.
  RefHolder<HistData> a, b;
  if (SamePointNames(*first->PointNames(), *second->PointNames())) {
    a.reset(CreateHistDataAccessor(first));
    b.reset(CreateHistDataAccessor(second));
  } else {
    const HistPointList merged = MergePoints(*first->PointDefs(), *second->PointDefs());
    a.reset(CreateHistDataPointsList(first, &merged));
    b.reset(CreateHistDataPointsList(second, &merged));
  }

  // The seam is a record of b at exactly a's end time. If a ends at 290 s and b starts at 295 s
  // there is none, and b's segments are stacked whole.
  const HistRecordPos p = b->FindExactRecord(a->TimeInterval().End());
  if (!p.IsValid())
    return CreateHistDataCatSeg(std::move(a), std::move(b));

  // The record at the join is first's. When it is the last of its segment
  // nothing lengthens first's last segment, and second's later segments
  // follow first as they are.
  const HistRecordPos end = b->LastRecordPos();
  // Passes copies of both holders because a and b are needed again below; p.record + 1 skips the
  // record that both histories have.
  RefHolder<HistData> joined(CreateHistDataCatExt(a, b, p.segment, p.record + 1));
  if (!joined)
    joined = a;
  // The function returns a plain pointer that the caller deletes, while joined is shared, so an
  // accessor holding a reference is returned in its place.
  if (!end.IsValid() || end.segment <= p.segment)
    return new HistDataAccessor(joined.get(), joined);
  // The rest shares b, which it reads.
  RefHolder<HistData> rest(new HistDataHix(b.get(), {p.segment + 1, 0}, end, b));
  // For first 0 to 90 s and second 50 to 90, 300 to 320 and 500 to 510 s, p is segment 0, record
  // 4. There is no record 5, so joined is a alone, and rest shows segments 1 and 2 of b.
  return new HistDataCatSeg(std::move(joined), std::move(rest));
}

Blob *CombineHistDataBlobs(Blob *older, Blob *newer) {
  if (!older && !newer)
    return WriteCombined(nullptr);
  if (!older)
    return newer;
  if (!newer)
    return older;

  std::unique_ptr<HistData> oldData(ReadHistDataBlob(older));
  std::unique_ptr<HistData> newData(ReadHistDataBlob(newer));
  // Tested before the older side, so two blobs that both read as empty give back the older one.
  if (newData->IsEmpty()) {
    newData.reset();
    delete newer;
    return older;
  }
  if (oldData->IsEmpty()) {
    oldData.reset();
    delete older;
    return newer;
  }

  // The window ends at the newer's start, and an older record at exactly that time stays in the
  // cut. It is the record ConcatHistData looks for to join the segments.
  const HistTimeInterval window(oldData->TimeInterval().Start(), newData->TimeInterval().Start());
  std::unique_ptr<HistData> cut(CreateHistDataTime(oldData.get(), window));
  std::unique_ptr<HistData> joined(ConcatHistData(cut.get(), newData.get()));
  // Histories that cannot be joined (another device, no later end, or
  // records out of time order that leave nothing to join) leave the newer
  // one, which the controller has just read.
  Blob *result = joined && !joined->IsEmpty() ? WriteCombined(joined.get()) : nullptr;
  // Released from the outside in: joined refers to cut and newData without owning them, and cut
  // refers to oldData. The blobs are deleted after the histories read from them.
  joined.reset();
  cut.reset();
  oldData.reset();
  newData.reset();
  delete older;
  // newer is deleted only once a result exists, since it is what the caller gets otherwise.
  if (!result)
    return newer;
  delete newer;
  return result;
}
