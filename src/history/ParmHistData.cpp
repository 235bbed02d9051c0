// The graph's copy of a parameter's history and its cursor look-ups.
#include "history/ParmHistData.h"

namespace {

// Record returns its address for bad indexes, so it has to outlive every call.
const ParmHistRecord kBlankParmRecord{HistTime(0), HistValue::Unset()};

} // namespace

int32_t ParmHistData::SegmentAt(HistTime t) const {
  int32_t found = 0;
  for (int32_t seg = 0; seg < SegmentCount(); ++seg) {
    if (RecordCount(seg) <= 0)
      continue;
    // Stopping here relies on segments being in ascending time order.
    if (Record(seg, 0)->time > t)
      break;
    found = seg;
  }
  return found;
}

HistRecordPos ParmHistData::NearestRecord(HistTime t) const {
  if (SegmentCount() <= 0)
    return {};
  const int32_t seg = SegmentAt(t);
  const int32_t count = RecordCount(seg);
  // SegmentAt also answers 0 when nothing qualifies, so the segment may still be empty or start
  // after t.
  if (count <= 0 || Record(seg, 0)->time > t)
    return {};
  for (int32_t rec = 1; rec < count; ++rec) {
    const HistTime later = Record(seg, rec)->time;
    if (later <= t)
      continue;
    // With records at 0 s and 60 s, t = 30 s is a tie and gives record 0, while t = 31 s gives
    // record 1.
    const HistTime earlier = Record(seg, rec - 1)->time;
    // Distances in ticks: later - t and t - earlier are both positive here.
    return later.Ticks() - t.Ticks() < t.Ticks() - earlier.Ticks() ? HistRecordPos{seg, rec}
                                                                   : HistRecordPos{seg, rec - 1};
  }
  return {seg, count - 1};
}

ParmHistDataImpl::ParmHistDataImpl(const HistData &source) {
  for (int32_t seg = 0; seg < source.SegmentCount(); ++seg) {
    // Skipping a segment shifts the later ones down, so segment numbers here can differ from the
    // source's.
    if (!source.HasPoint(seg, 0))
      continue;
    const int32_t count = source.RecordCount(seg);
    std::vector<ParmHistRecord> records;
    records.reserve(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t rec = 0; rec < count; ++rec)
      records.push_back({source.RecordTime(seg, rec), source.RecordValue(seg, rec, 0)});
    segments_.push_back(std::move(records));
  }
}

int32_t ParmHistDataImpl::RecordCount(int32_t seg) const {
  return seg >= 0 && seg < SegmentCount() ? static_cast<int32_t>(segments_[static_cast<size_t>(seg)].size()) : 0;
}

const ParmHistRecord *ParmHistDataImpl::Record(int32_t seg, int32_t rec) const {
  // RecordCount is 0 for a bad segment, so this test covers both indexes.
  if (rec < 0 || rec >= RecordCount(seg))
    return &kBlankParmRecord;
  return &segments_[static_cast<size_t>(seg)][static_cast<size_t>(rec)];
}
