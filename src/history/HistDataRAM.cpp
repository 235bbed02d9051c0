// HistDataRAM: the in-memory leveled history of one recorded device.
#include "history/HistDataRecord.h"
#include "history/HistFile.h"

#include "base/FileTime.h"

#include <cmath>
#include <deque>
#include <memory>
#include <vector>

// Refreshes time_ on each call and hands out its address, so a pointer kept from an earlier call
// shows the newer time too.
HistTime *HistDataRecordBlank::Time() {
  time_ = HistTime(static_cast<int64_t>(UtcFileTimeNow()));
  return &time_;
}

namespace {

/// The records of one segment at one level, with the accumulator of the
/// block of up to 10 records that becomes the next level's next record.
/// The level-0 store owns the chain of coarser levels.
class HistRAMSegment {
public:
  HistRAMSegment(int32_t points, int32_t level)
      : points_(points), level_(level), sums_(static_cast<size_t>(points < 0 ? 0 : points)) {}

  // Copies points_ values, so the caller may reuse its buffer. Record r owns the entries of
  // values_ from r * points_ on, and ValueAt relies on that stride.
  void AddRecord(HistTime time, const HistValue *values) {
    times_.push_back(time);
    values_.insert(values_.end(), values, values + points_);
    time_.AccumulateFrom(time);
    for (int32_t p = 0; p < points_; ++p)
      sums_[static_cast<size_t>(p)].Accumulate(values[p]);
    // The tenth record raises accumulated_ to 10 and closes the block. The push may complete a
    // block one level down as well: the 100th record yields the tenth level-1 record and with it
    // the first level-2 record.
    if (++accumulated_ > 9)
      Flush();
  }

  /// Pushes the partial blocks down from this level until a level has none.
  void Finish() {
    // A level without next_ ends the walk, so a segment of fewer than ten records keeps a single
    // level. With 25 records the five left over become a third level-1 record, and level 1 has no
    // coarser store to push to. A second call finds nothing to flush at level 0 and stops there.
    for (HistRAMSegment *level = this; level->next_ && level->accumulated_ > 0; level = level->next_.get())
      level->Flush();
  }

  // Trims each level by its own times. A coarse record carries the average time of its block: one
  // averaging raw times 10 to 100 sits at 55 and outlives a cut at 40, which drops raw records 10,
  // 20 and 30. Times must ascend, as the scan stops at the first record kept.
  void DiscardBefore(HistTime time) {
    for (HistRAMSegment *level = this; level; level = level->next_.get()) {
      while (!level->times_.empty() && level->times_.front() < time) {
        level->times_.pop_front();
        // One whole record goes with the time just popped; otherwise ValueAt would read shifted
        // entries.
        level->values_.erase(level->values_.begin(), level->values_.begin() + level->points_);
      }
    }
  }

  /// The store of level, or the coarsest one when level goes beyond it.
  const HistRAMSegment *Level(int32_t level) const {
    const HistRAMSegment *at = this;
    while (at->level_ < level && at->next_)
      at = at->next_.get();
    return at;
  }
  int32_t LevelCount() const {
    int32_t n = 1;
    for (const HistRAMSegment *at = this; at->next_; at = at->next_.get())
      ++n;
    return n;
  }
  int32_t Count() const { return static_cast<int32_t>(times_.size()); }
  bool InRange(int32_t rec) const { return rec >= 0 && rec < Count(); }
  HistTime TimeAt(int32_t rec) const { return times_[static_cast<size_t>(rec)]; }
  const HistValue &ValueAt(int32_t rec, int32_t point) const {
    return values_[static_cast<size_t>(rec) * static_cast<size_t>(points_) + static_cast<size_t>(point)];
  }
  int32_t LevelNumber() const { return level_; }
  /// Index of the first record at or after time, or 0 when none.
  int32_t FirstAtOrAfter(HistTime time) const {
    for (size_t i = 0; i < times_.size(); ++i)
      if (times_[i] >= time)
        return static_cast<int32_t>(i);
    return 0;
  }

private:
  void ResetAccumulator() {
    time_ = HistTime(0);
    for (HistAverage &sum : sums_)
      sum.Reset();
    accumulated_ = 0;
  }

  void Flush() {
    if (accumulated_ == 0)
      return;
    // Both results must be taken before ResetAccumulator clears the sums they come from.
    const HistTime time = time_.FinishAccumulate(accumulated_);
    const std::vector<HistValue> values = FinishAverages(sums_, accumulated_);
    if (!next_)
      next_ = std::make_unique<HistRAMSegment>(points_, level_ + 1);
    // Reset before the push: the next level may cascade, but never back here.
    ResetAccumulator();
    next_->AddRecord(time, values.data());
  }

  int32_t points_;
  int32_t level_;
  std::deque<HistTime> times_;
  std::deque<HistValue> values_; // points_ values per record, in record order
  // The block being averaged: its times (as offsets from the empty time) and
  // one sum per point, accumulated_ records so far.
  HistTime time_{0};
  std::vector<HistAverage> sums_;
  int32_t accumulated_ = 0;
  std::unique_ptr<HistRAMSegment> next_;
};

class HistDataRAM final : public HistFile {
public:
  // Works on a copy of points, so a later change to the caller's list cannot alter the number of
  // values per record.
  HistDataRAM(const HistDeviceCord &cord, const QNPointDefList &points)
      : cord_(cord), points_(CreateQNPointDefListCopy(points)), names_(points_.get()),
        pointCount_(points_->Count()) {}
  ~HistDataRAM() override { EndAllSegments(); }

  using LeveledHistData::RecordCount;
  using LeveledHistData::RecordTime;
  using LeveledHistData::RecordValue;
  using LeveledHistData::SegmentDt;

  // HistDataWriter
  void EndSegment() override {
    // Once closed, the segment takes no more records: the next AddRecord opens a new one. A second
    // call finds open_ false and does nothing.
    if (open_ && !IsEmpty() && !segments_.empty())
      segments_.back()->Finish();
    open_ = false;
  }
  void AddRecord(HistTime time, const HistValue *values) override {
    if (!values)
      return;
    if (!open_ || segments_.empty()) {
      segments_.push_back(std::make_unique<HistRAMSegment>(pointCount_, 0));
      open_ = true;
    }
    segments_.back()->AddRecord(time, values);
  }
  void DiscardBefore(HistTime time) override {
    while (!segments_.empty()) {
      // Works from the oldest segment and stops at the first that keeps a level-0 record, so
      // segments must follow one another in time.
      segments_.front()->DiscardBefore(time);
      if (segments_.front()->Count() > 0)
        break;
      segments_.pop_front();
    }
    if (segments_.empty())
      open_ = false;
  }
  int64_t SizeSince(HistTime time) const override {
    // A segment with no record at or after time counts in full, since FirstAtOrAfter answers 0 for
    // it. Four records at 0 to 3 s and a time of 2 s count 4 - 2 = 2 records.
    int64_t total = 0;
    for (const auto &segment : segments_)
      total += int64_t{segment->Count() - segment->FirstAtOrAfter(time)} * RecordSize();
    return total;
  }
  int64_t Size() const override {
    int64_t total = 0;
    for (const auto &segment : segments_)
      total += int64_t{segment->Count()} * RecordSize();
    return total;
  }
  void EndAllSegments() override {
    for (auto &segment : segments_)
      segment->Finish();
    open_ = false;
  }
  void SetDevice(const HistDeviceCord &cord) override { cord_ = cord; }

  // HistData
  const HistDeviceCord *Device() const override { return &cord_; }
  const NameList *PointNames() const override { return &names_; }
  const QNPointDefList *PointDefs() const override { return points_.get(); }
  int32_t SegmentCount() const override { return static_cast<int32_t>(segments_.size()); }
  bool HasPoint(int32_t, int32_t) const override { return true; }

  // LeveledHistData
  int32_t LevelCount(int32_t seg) const override { return Segment(seg) ? Segment(seg)->LevelCount() : 1; }
  int32_t SegmentDt(int32_t seg, int32_t level) const override {
    // Scales the mean spacing of level 0 by ten per level, whether or not that level exists: 25
    // records over 240 s give 240 / 24 = 10, and so 100 at level 1. With fewer than two records
    // there is no gap to measure, and 1 second is used.
    const HistRAMSegment *segment = Segment(seg);
    const int32_t n = segment ? segment->Count() : 0;
    const double c = n > 1 ? FileTimeDiffSeconds(static_cast<FILETIME>(segment->TimeAt(0).Ticks()),
                                                 static_cast<FILETIME>(segment->TimeAt(n - 1).Ticks())) /
                                 (n - 1)
                           : 1.0;
    return RoundDt(std::pow(10.0, level) * c);
  }
  int32_t RecordCount(int32_t seg, int32_t level) const override {
    const HistRAMSegment *segment = Segment(seg);
    if (!segment || level < 0)
      return 0;
    // Level falls back to the coarsest store, so its number must be checked, or a level past the
    // end would repeat the coarsest count. RecordTime and RecordValue make no such check and do
    // read from the coarsest.
    const HistRAMSegment *at = segment->Level(level);
    return at->LevelNumber() == level ? at->Count() : 0;
  }
  HistTime RecordTime(int32_t seg, int32_t level, int32_t rec) const override {
    const HistRAMSegment *at = Segment(seg) ? Segment(seg)->Level(level) : nullptr;
    return at && at->InRange(rec) ? at->TimeAt(rec) : HistTime(0);
  }
  HistValue RecordValue(int32_t seg, int32_t level, int32_t rec, int32_t point) const override {
    const HistRAMSegment *at = Segment(seg) ? Segment(seg)->Level(level) : nullptr;
    if (!at || !at->InRange(rec) || point < 0 || point >= pointCount_)
      return HistValue::Unset();
    return at->ValueAt(rec, point);
  }

private:
  // Three points give 12 * 3 + 8 = 44. Size and SizeSince multiply it by level-0 counts and leave
  // the averaged levels out.
  int64_t RecordSize() const { return 12 * int64_t{pointCount_} + 8; }
  const HistRAMSegment *Segment(int32_t seg) const {
    return seg >= 0 && static_cast<size_t>(seg) < segments_.size() ? segments_[static_cast<size_t>(seg)].get()
                                                                   : nullptr;
  }

  HistDeviceCord cord_;
  // Declared ahead of names_ and pointCount_, whose initializers read it; members are initialized
  // in declaration order.
  std::unique_ptr<QNPointDefList> points_;
  QNPointDefListNameListImpl names_;
  int32_t pointCount_;
  std::deque<std::unique_ptr<HistRAMSegment>> segments_;
  bool open_ = false;
};

} // namespace

HistFile *CreateHistDataRAM(const HistDeviceCord &cord, const QNPointDefList &points) {
  return new HistDataRAM(cord, points);
}

HistFile *CreateHistDataRAMFrom(const HistDeviceCord &cord, const QNPointDefList &points, const HistData &source) {
  auto made = std::make_unique<HistDataRAM>(cord, points);
  const QNPointDefList *from = source.PointDefs();
  const int32_t count = points.Count();
  if (count <= 0)
    return made.release();
  // The source column for each new point, -1 for none. Matching by occurrence keeps repeated names
  // apart: the second A takes the values of the source's second A.
  std::vector<int32_t> columns(static_cast<size_t>(count), -1);
  for (int32_t p = 0; p < count && from; ++p)
    columns[static_cast<size_t>(p)] = FindPointOccurrence(*from, points.Name(p), PointOccurrence(points, p));
  std::vector<HistValue> record(static_cast<size_t>(count));
  for (int32_t seg = 0; seg < source.SegmentCount(); ++seg) {
    const int32_t records = source.RecordCount(seg);
    // Replays the raw records through AddRecord, which rebuilds the coarser levels instead of
    // copying them.
    for (int32_t rec = 0; rec < records; ++rec) {
      for (size_t p = 0; p < record.size(); ++p)
        record[p] = columns[p] < 0 ? HistValue::Unset() : source.RecordValue(seg, rec, columns[p]);
      made->AddRecord(source.RecordTime(seg, rec), record.data());
    }
    // Keeps the source's segment borders and pushes out the partial block. A source segment
    // without records has opened nothing, so it gets no segment here.
    made->EndSegment();
  }
  return made.release();
}
