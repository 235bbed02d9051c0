/*
 * Holds the slot bytes of one day and edits them by range or by dragging one end of a run.
 * SetRange and ClearRange clamp to the 130 stored slots and raise changed_ when a slot really
 * switches; SetDefault and DragTo lower it first, so their result covers one call. BeginDrag picks
 * the fixed end (anchor_) and the moving end (edge_), and DragTo then works from the edge left by
 * the step before.
 */
#include "blocks/DaySchedule.h"

#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <algorithm>
#include <cstring>

namespace {
int ClampSlot(int slot) { return std::clamp(slot, 0, DaySchedule::kStoredSlots - 1); }
int ClampBoundary(int boundary) { return std::clamp(boundary, 0, DaySchedule::kSlotsPerDay); }
} // namespace

void DaySchedule::ReadRaw(bStream *stream) {
  if (stream)
    stream->Read(slots_, kStoredSlots);
}

void DaySchedule::WriteRaw(bStream *stream) const {
  if (stream)
    stream->Write(slots_, kStoredSlots);
}

void DaySchedule::Write(pStreamW &writer) const {
  writer.Write(slots_, kStoredSlots);
  writer.PutByte(changed_);
  writer.PutInt32(anchor_);
  writer.PutInt32(edge_);
}

void DaySchedule::Read(pStreamReader &reader) {
  reader.Read(slots_, kStoredSlots);
  reader.GetByte(&changed_);
  reader.GetInt32(&anchor_);
  reader.GetInt32(&edge_);
  // A record may carry other values; clamping to 0 … 96 keeps a resumed drag inside the day.
  anchor_ = ClampBoundary(anchor_);
  edge_ = ClampBoundary(edge_);
}

void DaySchedule::SetRange(int first, int last) {
  for (int i = ClampSlot(first); i <= ClampSlot(last); ++i) {
    if (!slots_[i])
      changed_ = 1;
    slots_[i] = 1;
  }
}

void DaySchedule::ClearRange(int first, int last) {
  for (int i = ClampSlot(first); i <= ClampSlot(last); ++i) {
    if (slots_[i])
      changed_ = 1;
    slots_[i] = 0;
  }
}

int DaySchedule::SetDefault() {
  changed_ = 0;
  ClearRange(0, 35);
  SetRange(36, 49);
  ClearRange(50, 51);
  SetRange(52, 68);
  ClearRange(69, 95);
  return changed_;
}

int32_t DaySchedule::OnCount() const {
  return static_cast<int32_t>(std::count_if(slots_, slots_ + kSlotsPerDay, [](uint8_t s) { return s != 0; }));
}

SlotRange DaySchedule::Run(int n) const {
  if (n < 1)
    return {};
  int found = 0;
  for (int i = 0; i < kSlotsPerDay;) {
    if (!On(i)) {
      ++i;
      continue;
    }
    int end = i;
    // On() is false from slot 96 on, which ends a run that lasts to the end of the day.
    while (On(end))
      ++end;
    if (++found == n)
      return {i, end};
    i = end;
  }
  return {};
}

// Compares all 130 slots byte by byte; the changed flag and the drag state do not count.
bool DaySchedule::Equals(const DaySchedule &other) const {
  return std::memcmp(slots_, other.slots_, kStoredSlots) == 0;
}

int DaySchedule::BeginDrag(int p) {
  p = ClampBoundary(p);
  if (!On(p) && !On(p - 1)) {
    anchor_ = edge_ = p;
    changed_ = 0;
    return 0;
  }
  // The run ends at the first off slot from p on; a drag from the end of a
  // run never reaches across the off slot into the next one.
  int end = On(p) ? p + 1 : p;
  while (On(end))
    ++end;
  int start = p - 1;
  while (On(start))
    --start;
  start += 1;
  // The end nearer to p moves. With slots 10 to 19 on and p = 18, start is 10, end 20 and mid 15,
  // so 10 becomes the anchor and DragTo clears 18 and 19.
  const int mid = (start + end) / 2;
  if (p >= mid) {
    anchor_ = start;
    edge_ = end;
  } else {
    anchor_ = end;
    edge_ = start;
  }
  return DragTo(p);
}

int DaySchedule::DragTo(int p) {
  p = ClampBoundary(p);
  const int a = anchor_, e = edge_;
  changed_ = 0;
  // Crossing the anchor takes both steps: with anchor 40 and edge 44, p = 38 clears 40 to 43 here,
  // then sets 38 and 39 below.
  if (e > a && p < e)
    ClearRange(std::max(a, p), e - 1);
  else if (e < a && p > e)
    ClearRange(e, std::min(a, p) - 1);
  if (p > a && p > e)
    SetRange(std::max(a, e), p - 1);
  else if (p < a && p < e)
    SetRange(p, a - 1);
  edge_ = p;
  return changed_;
}
