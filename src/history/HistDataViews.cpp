// The history views: cut, point subset, averaging and level choice.
#include "history/HistDataViews.h"

#include <algorithm>
#include <memory>

HistData *CreateHistDataAccessor(const HistData *source) { return new HistDataAccessor(source); }

namespace {

// ---- HistDataTime ----

struct TimeCut {
  int32_t segment;
  int32_t first;
  int32_t last;
  // A first beyond last means an empty cut. Records at 0, 10 and 20 under a window from 12 to 18
  // give first 2 and last 1, hence 0.
  int32_t Count() const { return last >= first ? last - first + 1 : 0; }
};

/// Bisects the records of seg for t: a record at t gives its index;
/// otherwise the last index met later than t (after) or earlier than t (not
/// after), the last record when none was met.
int32_t BisectRecords(const HistData &data, int32_t seg, HistTime t, bool after) {
  // The times must ascend. With times 10, 20, 30, 40 and t = 25, mid 1 (20) is too early and mid 2
  // (30) too late: the result is 2 with after set and 1 without. For a segment of no records hi
  // starts at -1, the loop does not run and -1 comes back.
  int32_t lo = 0, hi = data.RecordCount(seg) - 1, found = hi;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const HistTime at = data.RecordTime(seg, mid);
    if (at == t)
      return mid;
    if (at < t) {
      lo = mid + 1;
      if (!after)
        found = mid;
    } else {
      hi = mid - 1;
      if (after)
        found = mid;
    }
  }
  return found;
}

/// The first record of seg at or after t (0 when record 0 is).
int32_t FirstIndexAtOrAfter(const HistData &data, int32_t seg, HistTime t) {
  if (data.RecordCount(seg) <= 0 || data.RecordTime(seg, 0) >= t)
    return 0;
  return BisectRecords(data, seg, t, true);
}

/// The last record of seg at or before t (the last record when it is).
int32_t LastIndexAtOrBefore(const HistData &data, int32_t seg, HistTime t) {
  const int32_t n = data.RecordCount(seg);
  // A segment of no records gives -1, which together with a first index of 0 makes an empty cut.
  if (n <= 0 || data.RecordTime(seg, n - 1) <= t)
    return n - 1;
  return BisectRecords(data, seg, t, false);
}

/// How window lies against the segment's records; a segment without
/// records lies against no window.
int SegmentRelation(const HistData &data, int32_t seg, const HistTimeInterval &window) {
  if (data.RecordCount(seg) <= 0)
    return 0;
  return data.SegmentInterval(seg).Relation(window);
}

// Presents the part of the source inside a time window. View segments are the entries of cuts_; a
// read adds the cut's first index to the record number and goes to the source, so no records are
// copied. Point numbers pass through unchanged.
class HistDataTime final : public HistDataAccessor {
public:
  HistDataTime(const HistData *source, RefHolder<HistData> owner, const HistTimeInterval &window,
               std::vector<TimeCut> cuts)
      : HistDataAccessor(source, std::move(owner)), window_(window), cuts_(std::move(cuts)) {}

  int32_t SegmentCount() const override { return static_cast<int32_t>(cuts_.size()); }
  int32_t RecordCount(int32_t seg) const override { return InRange(seg) ? Cut(seg).Count() : 0; }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    // Checked against the cut, not the source: a number past the cut would otherwise reach source
    // records outside the window.
    if (!InRange(seg, rec))
      return HistTime(0);
    return source_->RecordTime(Cut(seg).segment, Cut(seg).first + rec);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    if (!InRange(seg, rec))
      return HistValue::Unset();
    return source_->RecordValue(Cut(seg).segment, Cut(seg).first + rec, point);
  }
  bool HasPoint(int32_t seg, int32_t point) const override {
    return InRange(seg) && source_->HasPoint(Cut(seg).segment, point);
  }
  // A cut without records has the empty interval, as any segment without
  // records; the view's interval spans the cuts that hold records, and is
  // the window when none does.
  HistTimeInterval SegmentInterval(int32_t seg) const override {
    if (!InRange(seg) || Cut(seg).Count() == 0)
      return {};
    const TimeCut &c = Cut(seg);
    return {source_->RecordTime(c.segment, c.first), source_->RecordTime(c.segment, c.last)};
  }
  HistTimeInterval TimeInterval() const override {
    HistTimeInterval all;
    for (int32_t s = 0; s < SegmentCount(); ++s)
      all.Union(SegmentInterval(s));
    return all.IsEmpty() ? window_ : all;
  }
  int32_t SegmentDt(int32_t seg) const override { return InRange(seg) ? source_->SegmentDt(Cut(seg).segment) : 1; }

private:
  bool InRange(int32_t seg) const { return seg >= 0 && seg < SegmentCount(); }
  bool InRange(int32_t seg, int32_t rec) const { return InRange(seg) && rec >= 0 && rec < Cut(seg).Count(); }
  const TimeCut &Cut(int32_t seg) const { return cuts_[static_cast<size_t>(seg)]; }

  HistTimeInterval window_;
  std::vector<TimeCut> cuts_;
};

HistData *MakeHistDataTime(const HistData *source, RefHolder<HistData> owner, const HistTimeInterval &window) {
  // On the paths that return EmptyHistData, owner is destroyed on return and lets go of its hold
  // on the source, which the result does not use.
  if (source->IsEmpty())
    return new EmptyHistData();
  const int relation = source->TimeInterval().Relation(window);
  if (relation == 0)
    return new EmptyHistData();
  // Here the window takes in the whole source, which is passed through without cuts.
  if (relation == 4)
    return new HistDataAccessor(source, std::move(owner));

  std::vector<TimeCut> cuts;
  const int32_t count = source->SegmentCount();
  int32_t i = 0;
  // Relations 1 and 3 are handled as a window that starts inside the source: segments before it
  // are skipped, and the first one it meets is cut at the front as well as at the end.
  if (relation == 1 || relation == 3) {
    while (i < count && SegmentRelation(*source, i, window) == 0)
      ++i;
    if (i < count) {
      cuts.push_back({i, FirstIndexAtOrAfter(*source, i, window.Start()), LastIndexAtOrBefore(*source, i, window.End())});
      ++i;
    }
  }
  // Segments without records neither join the view nor end it.
  for (; i < count; ++i) {
    if (source->RecordCount(i) <= 0)
      continue;
    // Segments follow one another in time, so the first one with records that lies outside the
    // window ends the walk.
    if (SegmentRelation(*source, i, window) == 0)
      break;
    // These segments begin after the window's start, so the cut begins at record 0 and just its
    // end is searched.
    cuts.push_back({i, 0, LastIndexAtOrBefore(*source, i, window.End())});
  }
  // The cuts may be empty, as when the window falls in a gap between two segments; TimeInterval
  // then answers with the window.
  return new HistDataTime(source, std::move(owner), window, std::move(cuts));
}

// ---- HistDataPoints ----

class HistDataPoints final : public HistDataAccessor {
public:
  // Presents chosen points in a chosen order: with indexes {2, 0}, view point 0 reads source point
  // 2 and view point 1 reads source point 0. Segments and records keep the source's numbers.
  HistDataPoints(const HistData *source, RefHolder<HistData> owner, std::vector<int32_t> indexes)
      : HistDataAccessor(source, std::move(owner)), indexes_(std::move(indexes)),
        defs_(*source->PointDefs(), indexes_), names_(&defs_) {}

  const NameList *PointNames() const override { return &names_; }
  const QNPointDefList *PointDefs() const override { return &defs_; }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    if (!InRange(point))
      return HistValue::Unset();
    return source_->RecordValue(seg, rec, indexes_[static_cast<size_t>(point)]);
  }
  bool HasPoint(int32_t seg, int32_t point) const override {
    return InRange(point) && source_->HasPoint(seg, indexes_[static_cast<size_t>(point)]);
  }

private:
  bool InRange(int32_t point) const { return point >= 0 && static_cast<size_t>(point) < indexes_.size(); }

  // The declaration order matters: defs_ is built from this member, and names_ is built on the
  // address of defs_.
  std::vector<int32_t> indexes_;
  HistPointList defs_; // one entry per index: source points of one name stay apart
  QNPointDefListNameListImpl names_;
};

HistData *MakeHistDataPoints(const HistData *source, RefHolder<HistData> owner, const std::vector<int32_t> &indexes) {
  if (source->IsEmpty() || indexes.empty())
    return new EmptyHistData();
  // Each index must name a distinct point of both the names and the
  // definitions, so view point i stays source point indexes[i].
  const int32_t count = std::min(source->PointCount(), source->PointDefs()->Count());
  std::vector<bool> used(static_cast<size_t>(count));
  for (int32_t index : indexes) {
    // A negative, too large or repeated index makes the whole result empty. Dropping just that
    // point would shift the numbers of the points after it.
    if (index < 0 || index >= count || used[static_cast<size_t>(index)])
      return new EmptyHistData();
    used[static_cast<size_t>(index)] = true;
  }
  return new HistDataPoints(source, std::move(owner), indexes);
}

// ---- HistDataDT ----

/// One source segment averaged in blocks of factor records; each block is
/// computed on its first read.
class DTSegment {
public:
  // Rounds the number of blocks up so that a short last one counts: 8 records with factor 3 give
  // (8 + 2) / 3 = 3. The sum is 64-bit, since it may pass the 32-bit range, and factor must be at
  // least 1.
  DTSegment(int32_t segment, int32_t factor, int32_t dt, int32_t sourceRecords)
      : segment_(segment), factor_(factor), dt_(dt), sourceRecords_(sourceRecords),
        buckets_(static_cast<int32_t>((int64_t{sourceRecords} + factor - 1) / factor)) {}

  int32_t Buckets() const { return buckets_; }
  int32_t Dt() const { return dt_; }
  HistTime Time(const HistData &source, int32_t b) const {
    Compute(source, b);
    return times_[static_cast<size_t>(b)];
  }
  HistValue Value(const HistData &source, int32_t b, int32_t point) const {
    Compute(source, b);
    return values_[static_cast<size_t>(b) * static_cast<size_t>(points_) + static_cast<size_t>(point)];
  }

private:
  // Computes block b once and keeps it. The const readers fill this cache through mutable members,
  // so concurrent reads of one view write shared state and need a lock outside. The caller must
  // keep b below Buckets().
  void Compute(const HistData &source, int32_t b) const {
    // The tables are sized on the first read of the segment, not in the constructor, so a segment
    // that is not read allocates none.
    if (done_.empty()) {
      points_ = source.PointCount();
      done_.assign(static_cast<size_t>(buckets_), false);
      times_.assign(static_cast<size_t>(buckets_), HistTime::Empty());
      values_.resize(static_cast<size_t>(buckets_) * static_cast<size_t>(points_));
      has_.resize(static_cast<size_t>(points_));
      for (int32_t j = 0; j < points_; ++j)
        has_[static_cast<size_t>(j)] = source.HasPoint(segment_, j);
    }
    if (done_[static_cast<size_t>(b)])
      return;
    // With factor 3 and 8 records, block 2 covers records 6 and 7. The averages below are finished
    // with the true count n, 2 here, and not with factor_.
    const int32_t from = b * factor_;
    const int32_t to = std::min(from + factor_, sourceRecords_);
    HistTime time(0);
    sums_.assign(static_cast<size_t>(points_), HistAverage());
    for (int32_t rec = from; rec < to; ++rec) {
      for (int32_t j = 0; j < points_; ++j)
        if (has_[static_cast<size_t>(j)])
          sums_[static_cast<size_t>(j)].Accumulate(source.RecordValue(segment_, rec, j));
      time.AccumulateFrom(source.RecordTime(segment_, rec));
    }
    const int32_t n = to - from;
    times_[static_cast<size_t>(b)] = time.FinishAccumulate(n);
    const std::vector<HistValue> record = FinishAverages(sums_, n);
    std::copy(record.begin(), record.end(), values_.begin() + static_cast<ptrdiff_t>(b) * points_);
    // Set last, so a block counts as done once both its time and its values are stored.
    done_[static_cast<size_t>(b)] = true;
  }

  int32_t segment_, factor_, dt_, sourceRecords_, buckets_;
  mutable int32_t points_ = 0;
  mutable std::vector<bool> done_, has_;
  mutable std::vector<HistTime> times_;
  mutable std::vector<HistValue> values_;
  mutable std::vector<HistAverage> sums_; // the block being averaged
};

class HistDataDT final : public HistDataAccessor {
public:
  HistDataDT(const HistData *source, RefHolder<HistData> owner, int32_t dt)
      : HistDataAccessor(source, std::move(owner)) {
    for (int32_t seg = 0; seg < source->SegmentCount(); ++seg) {
      // Records less than half a second apart read a spacing of 0: they
      // are averaged as if one second apart.
      const int64_t d = std::max(source->SegmentDt(seg), 1);
      // Rounds up, so a block covers at least dt: 60 over a spacing of 25 gives (60 + 24) / 25 = 3
      // records and a segment spacing of 75. A dt of 0 or less gives a factor of 0 or less, which
      // is raised to 1 and leaves one record to a block.
      int64_t factor = (int64_t{dt} + d - 1) / d;
      if (factor <= 0)
        factor = 1;
      // Rounding up can carry the product past INT32_MAX when dt is near it, hence the 64-bit
      // product and the clamp.
      const int64_t segmentDt = std::min<int64_t>(d * factor, INT32_MAX);
      segments_.emplace_back(seg, static_cast<int32_t>(factor), static_cast<int32_t>(segmentDt),
                             std::max(source->RecordCount(seg), 0));
    }
  }

  int32_t SegmentCount() const override { return static_cast<int32_t>(segments_.size()); }
  int32_t RecordCount(int32_t seg) const override { return InRange(seg) ? Segment(seg).Buckets() : 0; }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    return InRange(seg, rec) ? Segment(seg).Time(*source_, rec) : HistTime(0);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    if (!InRange(seg, rec) || point < 0 || point >= PointCount())
      return HistValue::Unset();
    return Segment(seg).Value(*source_, rec, point);
  }
  // This and SegmentInterval name the HistData versions to bypass the accessor's, since averaged
  // records have times other than the source's.
  HistTimeInterval TimeInterval() const override { return HistData::TimeInterval(); }
  HistTimeInterval SegmentInterval(int32_t seg) const override { return HistData::SegmentInterval(seg); }
  int32_t SegmentDt(int32_t seg) const override { return InRange(seg) ? Segment(seg).Dt() : 1; }

private:
  bool InRange(int32_t seg) const { return seg >= 0 && seg < SegmentCount(); }
  bool InRange(int32_t seg, int32_t rec) const { return InRange(seg) && rec >= 0 && rec < Segment(seg).Buckets(); }
  const DTSegment &Segment(int32_t seg) const { return segments_[static_cast<size_t>(seg)]; }

  std::vector<DTSegment> segments_;
};

HistData *MakeHistDataDT(const HistData *source, RefHolder<HistData> owner, int32_t dt) {
  if (source->IsEmpty())
    return new EmptyHistData();
  return new HistDataDT(source, std::move(owner), dt);
}

// ---- HistDataLevel ----

struct LevelChoice {
  int32_t segment;
  int32_t level;
};

/// The level of seg to read for spacing dt; -1 leaves the segment out.
int32_t ChooseLevel(const LeveledHistData &source, int32_t seg, int32_t dt) {
  const int32_t n = source.LevelCount(seg);
  // A segment that reports no levels is kept while dt is at most nine times its spacing: at 10
  // seconds, dt 90 reads level 0 and dt 91 leaves the segment out.
  if (n == 0 && int64_t{source.SegmentDt(seg, 0)} * 9 < dt)
    return -1;
  // Takes the coarsest level whose spacing is at most 2 * dt. With spacings of 10, 100 and 1000,
  // dt 60 allows 120 and picks level 1; dt 40 allows 80 and falls to level 0.
  for (int32_t level = n - 1; level >= 1; --level)
    if (source.SegmentDt(seg, level) <= int64_t{dt} * 2)
      return level;
  return 0;
}

// Presents one level per segment of a leveled source. choices_ maps a view segment to a source
// segment and level; the numbers close up over left-out segments, so they can differ from the
// source's.
class HistDataLevel final : public HistDataAccessor {
public:
  // The base gets the bare pointer; the hold on the source stays in owner_, which keeps the
  // leveled type.
  HistDataLevel(const LeveledHistData *source, RefHolder<LeveledHistData> owner, std::vector<LevelChoice> choices)
      : HistDataAccessor(source), leveled_(source), owner_(std::move(owner)), choices_(std::move(choices)) {}

  int32_t SegmentCount() const override { return static_cast<int32_t>(choices_.size()); }
  int32_t RecordCount(int32_t seg) const override {
    return InRange(seg) ? leveled_->RecordCount(Choice(seg).segment, Choice(seg).level) : 0;
  }
  HistTime RecordTime(int32_t seg, int32_t rec) const override {
    if (!InRange(seg))
      return HistTime(0);
    return leveled_->RecordTime(Choice(seg).segment, Choice(seg).level, rec);
  }
  HistValue RecordValue(int32_t seg, int32_t rec, int32_t point) const override {
    if (!InRange(seg))
      return HistValue::Unset();
    return leveled_->RecordValue(Choice(seg).segment, Choice(seg).level, rec, point);
  }
  bool HasPoint(int32_t seg, int32_t point) const override {
    return InRange(seg) && leveled_->HasPoint(Choice(seg).segment, point);
  }
  // The intervals of the source segments kept, so a left-out segment's
  // records do not widen the view.
  HistTimeInterval SegmentInterval(int32_t seg) const override {
    return InRange(seg) ? leveled_->SegmentInterval(Choice(seg).segment) : HistTimeInterval();
  }
  HistTimeInterval TimeInterval() const override {
    HistTimeInterval all;
    for (int32_t s = 0; s < SegmentCount(); ++s)
      all.Union(SegmentInterval(s));
    return all;
  }
  int32_t SegmentDt(int32_t seg) const override {
    return InRange(seg) ? leveled_->SegmentDt(Choice(seg).segment, Choice(seg).level) : 1;
  }

private:
  bool InRange(int32_t seg) const { return seg >= 0 && seg < SegmentCount(); }
  const LevelChoice &Choice(int32_t seg) const { return choices_[static_cast<size_t>(seg)]; }

  const LeveledHistData *leveled_;
  RefHolder<LeveledHistData> owner_;
  std::vector<LevelChoice> choices_;
};

HistData *MakeHistDataLevel(const LeveledHistData *source, RefHolder<LeveledHistData> owner, int32_t dt) {
  if (source->IsEmpty())
    return new EmptyHistData();
  std::vector<LevelChoice> choices;
  for (int32_t seg = 0; seg < source->SegmentCount(); ++seg) {
    const int32_t level = ChooseLevel(*source, seg, dt);
    if (level >= 0)
      choices.push_back({seg, level});
  }
  // The choices may be empty when ChooseLevel leaves out each segment; the view then has no
  // segments.
  return new HistDataLevel(source, std::move(owner), std::move(choices));
}

} // namespace

// Passes no owner, so the source must outlive the result, which reads through it. The RefHolder
// overloads give the view a hold of its own.
HistData *CreateHistDataTime(const HistData *source, const HistTimeInterval &window) {
  return MakeHistDataTime(source, {}, window);
}
HistData *CreateHistDataTime(RefHolder<HistData> source, const HistTimeInterval &window) {
  // The pointer is taken before the move: arguments are evaluated in no fixed order, so a get()
  // inside the call might see an emptied holder. The other RefHolder overloads do the same.
  const HistData *data = source.get();
  return MakeHistDataTime(data, std::move(source), window);
}

HistData *CreateHistDataPoints(const HistData *source, const std::vector<int32_t> &indexes) {
  return MakeHistDataPoints(source, {}, indexes);
}
HistData *CreateHistDataPoints(RefHolder<HistData> source, const std::vector<int32_t> &indexes) {
  const HistData *data = source.get();
  return MakeHistDataPoints(data, std::move(source), indexes);
}

HistData *CreateHistDataDT(const HistData *source, int32_t dt) { return MakeHistDataDT(source, {}, dt); }
HistData *CreateHistDataDT(RefHolder<HistData> source, int32_t dt) {
  const HistData *data = source.get();
  return MakeHistDataDT(data, std::move(source), dt);
}

HistData *CreateHistDataLevel(const LeveledHistData *source, int32_t dt) { return MakeHistDataLevel(source, {}, dt); }
HistData *CreateHistDataLevel(RefHolder<LeveledHistData> source, int32_t dt) {
  const LeveledHistData *data = source.get();
  return MakeHistDataLevel(data, std::move(source), dt);
}
