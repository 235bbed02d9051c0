// MultiReaderLock: up to N concurrent holders over N named mutexes
// (name + "_" + i), or one holder of all of them. Every object, in any
// process of this user, that uses the same name shares the mutexes.
#pragma once

#include <cstdint>

class MultiReaderLock {
public:
  static constexpr int kMaxCount = 64;

  virtual ~MultiReaderLock() = default;
  /// Waits without limit until any one mutex is free and takes it (the
  /// lowest free index wins). Returns its index, or -1 when the wait failed.
  virtual int LockAny() = 0;
  /// Releases the mutex of index i; false, releasing nothing, when the index
  /// is out of range or the calling thread does not hold that mutex.
  virtual bool Release(int index) = 0;
  /// Takes every mutex, waiting without limit; false (holding none of them)
  /// when a wait failed.
  virtual bool LockAll() = 0;
  /// Releases each mutex once where the calling thread holds it.
  virtual void ReleaseAll() = 0;
  virtual int Count() const = 0;
};

/// count mutexes named "%s_%d" for i from 0 to count - 1, each created or
/// opened unowned. Null when count is outside 1..64 or a mutex cannot be made.
MultiReaderLock *CreateMultiReaderLock(const char *name, int count);
