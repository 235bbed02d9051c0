// VNodeClock: the time the virtual-node layer reads (the UTC now of the pair
// states) and the timers its keep-alives run on. The system clock and the
// process timers serve unless a test installs a clock of its own, so that
// keep-alive intervals and the 300 s of silence pass without sleeping.
#pragma once

#include "base/FileTime.h"

class voTimer;

class VNodeClock {
public:
  virtual ~VNodeClock() = default;
  virtual FILETIME UtcNow() = 0;
  /// A new one-shot timer (CreatevoTimer on the system clock).
  virtual voTimer *CreateTimer(const char *name) = 0;
};

/// The installed clock: never null.
VNodeClock &GetVNodeClock();
/// Installs clock (not owned; null puts the system clock back).
void SetVNodeClock(VNodeClock *clock);
