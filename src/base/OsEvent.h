// OsEvent: an in-process event object (manual or automatic reset) with waits
// on one event or on a list of them, as the system's event flags expect.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

/// Time-out value that waits without limit; any negative time-out does.
inline constexpr int32_t kWaitForever = -1;

class OsEvent {
public:
  /// A manual-reset event stays set until Reset; an automatic-reset event is
  /// cleared again by the wait that it ends.
  OsEvent(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}
  OsEvent(const OsEvent &) = delete;
  OsEvent &operator=(const OsEvent &) = delete;

  void Set();
  void Reset();
  /// True when the event was (or became) set within ms; an automatic-reset
  /// event is cleared by a successful wait. 0 only looks.
  bool Wait(int32_t ms);
  /// The state without waiting or clearing it.
  bool IsSet() const;

  /// Waits on list[0..count-1]. Any: returns the lowest position that is set.
  /// All: returns 0 once every event is set at the same moment; the automatic
  /// ones among them are then cleared together. Returns -1 on time-out, for an
  /// empty list, and for a wait for all that names an event twice.
  static int WaitMany(OsEvent *const *list, int count, bool waitAll, int32_t ms);

private:
  struct Waiter;

  bool TakeLocked();
  static std::chrono::steady_clock::time_point Deadline(int32_t ms);

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Waiter *> waiters_; // multi-event waits watching this event
  const bool manual_;
  bool set_;
};
