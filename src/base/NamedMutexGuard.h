// NamedMutexGuard: holds the named mutex "lk_<name>" (or "lk_<name>_<n>")
// for a scope, shared by every process of this user.
#pragma once

#include <memory>

class NamedMutex;

class NamedMutexGuard {
public:
  /// Opens the mutex "lk_%s" (n = -1) or "lk_%s_%d" and waits for it
  /// without limit.
  explicit NamedMutexGuard(const char *name, int n = -1);
  ~NamedMutexGuard();
  NamedMutexGuard(const NamedMutexGuard &) = delete;
  NamedMutexGuard &operator=(const NamedMutexGuard &) = delete;

  /// False when the mutex could not be made or taken.
  bool IsLocked() const { return locked_; }

private:
  std::unique_ptr<NamedMutex> mutex_;
  bool locked_ = false;
};
