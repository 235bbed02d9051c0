// RTClock: the one clock of the run-time threads. "Now" (UTC and local),
// the stop watches and the timed waits of the recorder, scanners and
// simulations read it, so that tests can run hours of run time on a manual
// clock without sleeping. The system clock serves until a test installs
// another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class OsEvent;
class SyncMonitor;

class RTClock {
public:
  virtual ~RTClock() = default;
  /// The current UTC time as a FILETIME.
  virtual int64_t UtcNow() = 0;
  /// The current local time as a FILETIME.
  virtual int64_t LocalNow() = 0;
  /// Milliseconds of a monotonic count (only differences mean anything).
  virtual int64_t Milliseconds() = 0;
  /// Waits at most ms of this clock's time for a signal. signalled (ms) is
  /// the real wait on the signal: it waits at most ms real milliseconds and
  /// answers true when the signal came. True when the signal came.
  virtual bool Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) = 0;

  /// Wait on the monitor's request.
  bool WaitRequest(SyncMonitor &monitor, int32_t ms);
  /// Wait on the event.
  bool WaitEvent(OsEvent &event, int32_t ms);
};

/// The installed clock (the system clock unless a test set another).
RTClock &GetRTClock();
/// Installs clock (not owned; null puts the system clock back).
void SetRTClock(RTClock *clock);

/// A stop watch on the run-time clock.
class RTStopWatch {
public:
  RTStopWatch() { Restart(); }
  void Restart();
  /// Milliseconds since the start (restart makes now the new start).
  int64_t Milliseconds(bool restart = false);

private:
  int64_t start_ = 0;
};

/// A clock that moves only when told to. Its waits end when their signal
/// comes or when Advance has moved the clock past their end; a thread's
/// progress is seen through the count of waits begun, so a test advances
/// once and then waits until the thread is back in its next wait.
class ManualRTClock final : public RTClock {
public:
  /// Starts at utc (a FILETIME); local time is utc plus localOffsetSeconds.
  /// Installs itself as the run-time clock for its lifetime when install is
  /// set.
  ManualRTClock(bool install, int64_t utc, int32_t localOffsetSeconds = 0);
  ~ManualRTClock() override;
  ManualRTClock(const ManualRTClock &) = delete;
  ManualRTClock &operator=(const ManualRTClock &) = delete;

  int64_t UtcNow() override;
  int64_t LocalNow() override;
  int64_t Milliseconds() override;
  bool Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) override;

  /// Moves the clock on by ms and wakes the waits that have ended.
  void Advance(int64_t ms);
  /// The number of waits begun so far.
  int64_t WaitsBegun();
  /// Waits (really) until more than count waits were begun; false when that
  /// has not happened within limitMs.
  bool WaitForWaitsBegun(int64_t count, int32_t limitMs = 30000);
  /// One step of a thread that waits once per step and is in its wait now:
  /// advances by ms and waits until the thread has begun its next wait.
  /// False when it did not come back within limitMs.
  bool Step(int64_t ms, int32_t limitMs = 30000);

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int64_t utc_;
  int64_t ms_ = 0;
  int32_t localOffsetSeconds_;
  int64_t waitsBegun_ = 0;
  bool installed_ = false;
};
