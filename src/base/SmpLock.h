// SmpLock: the plain lock of the base library, in a re-entrant form and in a
// form whose wait has a limit, with its scoped guard.
#pragma once

#include <cstdint>

class SmpLock {
public:
  virtual ~SmpLock() = default;
  /// True when the calling thread holds the lock afterwards; the holder may
  /// lock again, and each Lock that returned true needs its Unlock.
  virtual bool Lock() = 0;
  virtual void Unlock() = 0;
};

/// A re-entrant lock; Lock always succeeds.
SmpLock *CreateSmpLock();
/// A re-entrant lock whose Lock waits at most ms and returns false on
/// time-out. Unlock by a thread that does not hold it releases nothing.
SmpLock *CreateSmpLockTimeOut(int32_t ms);

/// Locks for a scope. Unlocks at the end only when the Lock succeeded.
class SmpLockGuard {
public:
  explicit SmpLockGuard(SmpLock *lock) : lock_(lock), locked_(lock && lock->Lock()) {}
  ~SmpLockGuard() {
    if (locked_)
      lock_->Unlock();
  }
  SmpLockGuard(const SmpLockGuard &) = delete;
  SmpLockGuard &operator=(const SmpLockGuard &) = delete;

  /// False when the lock's wait timed out or failed.
  bool IsLocked() const { return locked_; }

private:
  SmpLock *lock_;
  bool locked_;
};
