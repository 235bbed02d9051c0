// DaySchedule: the on/off map of one day in quarter hours, as the clock block
// keeps it for each weekday, with the drag editing of the schedule editor.
#pragma once

#include <cstdint>

class bStream;
class pStreamReader;
class pStreamW;

/// A run or interval {first, second} with first <= second.
class SlotRange {
public:
  SlotRange() = default;
  SlotRange(int32_t a, int32_t b) : first_(a < b ? a : b), second_(a < b ? b : a) {}
  int32_t First() const { return first_; }
  int32_t Second() const { return second_; }
  bool Contains(int32_t x) const { return first_ <= x && x <= second_; }
  bool Overlaps(int32_t a, int32_t b) const { return b >= a && a <= second_ && b >= first_; }
  int32_t Length() const { return second_ - first_; }
  bool IsSet() const { return first_ != second_; }
  bool Equals(const SlotRange &other) const { return first_ == other.first_ && second_ == other.second_; }

private:
  int32_t first_ = 0;
  int32_t second_ = 0;
};

class DaySchedule {
public:
  static constexpr int kSlotsPerDay = 96;
  static constexpr int kStoredSlots = 130;
  static constexpr int kStoredSize = kStoredSlots + 1 + 4 + 4;

  DaySchedule() = default;
  /// Reads the 130 slot bytes from the stream; the drag state starts cleared.
  explicit DaySchedule(bStream *stream) { ReadRaw(stream); }

  void ReadRaw(bStream *stream);
  void WriteRaw(bStream *stream) const;
  /// Appends the stored form: slots, changed flag, anchor, edge.
  void Write(pStreamW &writer) const;
  void Read(pStreamReader &reader);

  bool IsEmpty() const { return OnCount() == 0; }
  uint8_t Slot(int index) const { return index >= 0 && index < kStoredSlots ? slots_[index] : 0; }
  void SetRange(int first, int last);
  void ClearRange(int first, int last);
  /// The working-day pattern: on from 09:00 to 12:30 and from 13:00 to 17:15.
  int SetDefault();
  int32_t OnCount() const;
  /// The n-th run (from 1) of on slots as {first slot, last slot + 1}; {0, 0} when none.
  SlotRange Run(int n) const;
  bool Equals(const DaySchedule &other) const;

  /// Starts dragging at a slot boundary (0 … 96); returns the changed flag.
  int BeginDrag(int boundary);
  /// Moves the dragged boundary; returns the changed flag.
  int DragTo(int boundary);

  uint8_t Changed() const { return changed_; }

private:
  bool On(int slot) const { return slot >= 0 && slot < kSlotsPerDay && slots_[slot] != 0; }

  uint8_t slots_[kStoredSlots] = {};
  uint8_t changed_ = 0;
  int32_t anchor_ = 0;
  int32_t edge_ = 0;
};
