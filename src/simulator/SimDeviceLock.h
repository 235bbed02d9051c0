// SimDeviceLock: the lock of a simulated comm's devices, and the rule that
// keeps simulations from waiting on each other.
//
// A simulation pass holds its own comm's lock while its blocks run, and a
// block may read or write a device of another comm through the controller
// (RTdata), which takes that comm's lock. Two passes doing so in opposite
// directions would wait on each other for ever. So a thread that runs a pass
// (inside a SimPassScope) waits for another comm's lock only a short bound;
// when it cannot have it, that remote read or write fails for this pass.
// Other threads (the windows, the controller) wait as long as it takes. The
// lock is re-entrant: a pass that reaches its own comm gets it at once.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class SimDeviceLock {
public:
  /// The wait of a pass for another comm's lock.
  static constexpr int32_t kPassWaitMs = 50;

  /// Takes the lock: without limit, or within kPassWaitMs inside a pass.
  /// False when the bounded wait ended without it.
  bool Lock();
  /// Releases one Lock of the calling thread.
  void Unlock();

private:
  std::mutex mutex_;
  std::condition_variable freed_;
  std::thread::id owner_;
  int holds_ = 0;
};

/// Holds a SimDeviceLock for a scope, when it could be taken.
class SimDeviceGuard {
public:
  explicit SimDeviceGuard(SimDeviceLock &lock) : lock_(lock), locked_(lock.Lock()) {}
  ~SimDeviceGuard() {
    if (locked_)
      lock_.Unlock();
  }
  SimDeviceGuard(const SimDeviceGuard &) = delete;
  SimDeviceGuard &operator=(const SimDeviceGuard &) = delete;
  bool IsLocked() const { return locked_; }

private:
  SimDeviceLock &lock_;
  bool locked_;
};

/// Marks the calling thread as running a simulation pass for a scope.
class SimPassScope {
public:
  SimPassScope();
  ~SimPassScope();
  SimPassScope(const SimPassScope &) = delete;
  SimPassScope &operator=(const SimPassScope &) = delete;
  /// True inside a pass on this thread.
  static bool Active();
};
