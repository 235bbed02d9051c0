// When a device's history page asks for history again: the window it asked
// for last and the rule that a new window must differ by more than 1 % of
// its span, so that a trailing window following the clock does not ask on
// every step.
#pragma once

#include "base/FileTime.h"

/// The window last asked for, and whether the next step asks whatever the
/// window did.
struct HistRequestState {
  bool force = true;
  FILETIME lastStart = 0;
  FILETIME lastEnd = 0;
};

/// True when forced; when start is earlier than the last start; when the
/// span (end - start, in whole seconds) differs from the last span by more
/// than 1 % of the new span (truncated to whole seconds); or when end is
/// later than the last end by more than that step.
bool HistNeedsRequest(const HistRequestState &last, FILETIME start, FILETIME end);
