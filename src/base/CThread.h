// CThread: the base of every worker thread. A derived class implements one
// step of work in threadloop; the base runs it again and again on its own
// thread, at most once per period, until the step returns false or the owner
// stops the thread.
#pragma once

#include "base/OsEvent.h"

#include <atomic>
#include <cstdint>
#include <thread>

class CThread {
public:
  static constexpr int32_t kStartWaitMs = 6000;
  static constexpr int32_t kStopWaitMs = 5000;

  CThread();
  /// Collects a thread that has ended. The owner must have stopped the
  /// thread before (debug builds assert it): a derived class stops it in its
  /// own destructor, while the members its steps use still exist.
  virtual ~CThread();
  CThread(const CThread &) = delete;
  CThread &operator=(const CThread &) = delete;

  /// Stops a thread still running, then starts a new one that sleeps one
  /// period and then calls threadloop, at most once per period (0: back to
  /// back). True when the thread reported that it runs within 6000 ms; when
  /// it did not, the thread is told to stop before its first step, and a
  /// later StopThread or the destructor waits for it. The name shows in
  /// diagnostics only.
  bool StartThread(const char *name, int32_t periodMs);
  /// The same; the second and fourth arguments are not used.
  bool StartThread(const char *name, int32_t, int32_t periodMs, int32_t) {
    return StartThread(name, periodMs);
  }
  /// Tells the thread to stop (clears the active flag, sets the stop event)
  /// and waits until it has ended. Threads are never killed: one that has
  /// not ended after 5000 ms is logged as a warning and waited for. Called
  /// from the step itself it only tells the thread to stop after this step
  /// (the object must not be destroyed from its own step).
  void StopThread();

  /// One step of work; false ends the thread.
  virtual bool threadloop() { return false; }

  /// True from a successful StartThread until the thread ends or is stopped.
  bool IsActive() const { return active_.load(std::memory_order_acquire); }
  const char *ThreadName() const { return name_; }

protected:
  /// Set by StopThread; a step that waits on events includes this one, so
  /// that a stop ends the wait.
  OsEvent &StopEvent() { return stopEvent_; }
  /// Runs on the new thread before it reports that it runs.
  virtual void ThreadStarting() {}
  /// Replaces the 6000 ms start wait and the 5000 ms stop wait (after which
  /// a stuck thread is reported) for this object.
  void SetWaitLimits(int32_t startMs, int32_t stopMs) {
    startWaitMs_ = startMs;
    stopWaitMs_ = stopMs;
  }

private:
  void Body();

  std::thread thread_;
  enum { kLaunching, kRunning, kGivenUp };
  std::atomic<bool> active_{false};
  std::atomic<int> launch_{kLaunching};
  int32_t period_ = 0;
  int32_t startWaitMs_ = kStartWaitMs;
  int32_t stopWaitMs_ = kStopWaitMs;
  OsEvent stopEvent_{true, false};
  OsEvent startedEvent_{true, false};
  OsEvent endedEvent_{true, true};
  char name_[64] = {};
};
