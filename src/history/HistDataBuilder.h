// HistDataBuilder: the history of one device accumulated from successive
// reads. Each read is appended behind what the builder holds and old records
// are discarded from the front; the builder keeps references to ranges of
// the appended histories, never copies of their records, and keeps each
// appended history alive while a range refers to it.
//
// The builder takes no lock: its one user serialises every call.
#pragma once

#include "base/RefHolder.h"
#include "history/HistData.h"

class HistDataBuilder : public HistData {
public:
  /// Appends data (taking a reference to it). With no segment held, any
  /// data is taken and sets the device and points. Otherwise it is refused,
  /// leaving the builder unchanged, with the static text "not same device",
  /// "not same points" (names and their order) or "no new data" (its last
  /// record is not later than the builder's). Data continuing the last
  /// segment within that segment's spacing lengthens it, leaving out the
  /// data's first record at or after the builder's last time; other data
  /// adds its segments.
  virtual bool Append(RefHolder<HistData> data, const char **error) = 0;
  /// Drops every record earlier than t; a record at exactly t stays.
  virtual void DiscardBefore(HistTime t) = 0;
};

/// A new empty builder owned by the caller. Segment indexes outside the
/// builder read a segment of no records; record indexes outside a segment
/// read the empty time and the unset value.
HistDataBuilder *CreateHDBuilder();
