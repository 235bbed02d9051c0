// HistTimeWindow: the time window of a trend graph or history view (a
// reference time, whether the window ends at it or is centred on it, and a
// span taken from a fixed table of 28 spans), with its record 7000.
#pragma once

#include "base/FileTime.h"

#include <cstdint>

class pStreamW;
class pStreamReader;

/// One row of the span table: count x step x unit seconds. The count is also
/// the number of grid divisions, each one step long.
struct HistSpanRow {
  int32_t count;
  int32_t step;
  int32_t unitSeconds;
  const char *unit; ///< "sec", "min", "hr" or "day"
};

inline constexpr int32_t kHistSpanCount = 28;
/// The span table in its row order. Row 21 (90 days) is longer than row 22
/// (60 days): searching and zooming follow the rows, not the lengths.
extern const HistSpanRow kHistSpanTable[kHistSpanCount];

/// The smallest row i in 0 ... 26 whose next row's span exceeds seconds; 27
/// when there is none.
int32_t FindSpanIndex(double seconds);

class HistTimeWindow {
public:
  static constexpr uint32_t kRecordType = 7000;
  static constexpr uint32_t kRecordVersion = 100;
  static constexpr int32_t kModeCentred = 0;
  static constexpr int32_t kModeEnding = 1;

  /// Ends now, one hour (row 10).
  HistTimeWindow();
  /// Span row = FindSpanIndex(spanSeconds).
  HistTimeWindow(int32_t mode, FILETIME time, double spanSeconds);
  /// Reads the parent's next nested record as record 7000. Fields the record
  /// lacks keep mode 1, now and row 14; a stored row outside the table is
  /// clamped to it.
  explicit HistTimeWindow(pStreamReader &parent);

  /// Nested record 7000 version 100: mode (4 bytes), time (8), row (4).
  void Write(pStreamW &parent) const;

  int32_t GetMode() const { return mode_; }
  /// Changes between ending at and centring on the reference time while the
  /// window keeps covering the same interval.
  void SetMode(int32_t mode);
  FILETIME GetTime() const { return time_; }
  void SetTime(FILETIME time) { time_ = time; }
  int32_t SpanIndex() const { return spanIndex_; }

  FILETIME StartTime() const;
  FILETIME CentreTime() const;
  FILETIME EndTime() const;
  /// StartTime + span x fraction.
  FILETIME TimeAt(double fraction) const;
  /// (time - StartTime) in seconds.
  double SecondsFromStart(FILETIME time) const;

  double SpanSeconds() const;
  /// The row's count: the number of grid divisions.
  int32_t SpanSteps() const;
  /// "%d%s" of i x step and the unit ("15min"). The text lives in a buffer
  /// of the row, per thread, valid until the next StepLabel of that row.
  const char *StepLabel(int32_t i) const;
  void SetSpanSeconds(double seconds) { spanIndex_ = FindSpanIndex(seconds); }

  /// Moves the reference time by seconds.
  void Shift(double seconds);
  /// Shifts by -0.9, -0.1, +0.1 or +0.9 spans for step 0 ... 3; other steps
  /// do nothing.
  void Scroll(int32_t step);
  /// Moves the row by +4, +1, -1 or -4 for step 0 ... 3, kept within the
  /// table; true when the row changed.
  bool Zoom(int32_t step);

private:
  const HistSpanRow &Row() const { return kHistSpanTable[spanIndex_]; }

  int32_t mode_ = kModeEnding;
  FILETIME time_ = 0;
  int32_t spanIndex_ = 10;
};
