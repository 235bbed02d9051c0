// voTimer: one-shot timers, all served by one process-wide monitor thread
// ("TimerMonitor_TH") that calls each due timer's callback on its thread.
#pragma once

#include <cstdint>

/// The client of a timer.
class voTimerCB {
public:
  virtual void OnTimer() = 0;

protected:
  ~voTimerCB() = default;
};

class voTimer {
public:
  /// Cancels the timer.
  virtual ~voTimer() = default;
  /// Arms the timer: the callback runs once, on the monitor thread, when at
  /// least intervalMs have passed on the monotonic clock. Starting an armed
  /// or fired timer again restarts its interval from now. Returns true.
  virtual bool Start(voTimerCB *callback, int32_t intervalMs) = 0;
  /// Disarms the timer. When its callback is running on the monitor thread,
  /// waits until it has returned (unless called from that callback), so that
  /// no callback of this timer runs once Cancel has returned. Do not cancel
  /// while holding a lock that the callback takes.
  virtual void Cancel() = 0;
  virtual const char *GetName() = 0;
};

/// A new timer named name (63 characters kept); the first call also starts
/// the monitor thread, which runs until the process ends.
voTimer *CreatevoTimer(const char *name);
