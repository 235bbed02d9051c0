// The time line: the clock editor's drawn control (kTimeline) that shows one day
// schedule on a scale of quarter hours, its on periods as labelled bands,
// with a pointer arrow and a floating time label that follow the mouse. With
// the left button the user draws a new period or drags an edge of one; every
// change goes to the owner (TimelineCtrlParent) and to the dialog as the
// day's on time in hours.
#pragma once

#include "blocks/DaySchedule.h"
#include "forms/AppSetItem.h"

#include <cstdint>
#include <string>

/// The owner's callback.
class TimelineCtrlParent : public FormControlParent {
public:
  virtual void ScheduleChanged(int32_t controlId, const DaySchedule &schedule) = 0;
};

/// The control as its owner drives it; reached through Form::getcontrol
/// with the owner as parent.
class TimelineCtrl : public FormControl {
public:
  /// Draws the scale and bands anew.
  virtual void Redraw() = 0;
  /// Copies the schedule and tells the parent; no redraw.
  virtual bool SetSchedule(const DaySchedule &schedule) = 0;
  /// The first visible slot, clamped to 0 … 72 into out; false when it is
  /// the current one. No redraw.
  virtual bool SetFirstSlot(int32_t &out, int32_t slot) = 0;
  /// The zoom factor (pixels per slot = character width × factor); false,
  /// keeping the old factor, when the pixels per slot stay the same.
  virtual bool SetZoom(double &out, double factor) = 0;
  virtual void SetEditable(bool editable) = 0;

  // ---- what tests read ----
  virtual const DaySchedule &Schedule() const = 0;
  virtual int32_t FirstSlot() const = 0;
  virtual int32_t PixelsPerSlot() const = 0;
  /// The x of a slot's left edge and the slot boundary nearest to an x.
  virtual int32_t XOf(int32_t slot) const = 0;
  virtual int32_t SlotAt(int32_t x) const = 0;
  /// The control's drawing as it is now.
  virtual const class QImage &Picture() const = 0;
};

/// Registers the time line's factory for the ids; only the first call of a
/// run registers.
void RegisterTimelineCtrlFactory(const int32_t *ids, int32_t count);

/// "7", "7:30", "7:30am" … for a slot: minutes always when asked or when the
/// slot is not a whole hour, am/pm when asked.
std::string TimelineTimeText(int32_t slot, bool minutes, bool ampm);
