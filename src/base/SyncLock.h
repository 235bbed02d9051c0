// SyncLock: readers-writer locks. Readers share the lock and are preferred:
// while any reader holds it new readers get in and a writer waits. The first
// reader takes the writer token for all readers and the last gives it back,
// on whichever thread (or process) that is. CSSyncLock works inside one
// process, MTXSyncLock across the processes that use the same name.
#pragma once

#include "base/ErrorHandler.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class NamedMutex;
class NamedSemaphore;

class SyncLock {
public:
  virtual ~SyncLock() = default;
  /// True when the caller holds the read side afterwards.
  virtual bool ReadLock() = 0;
  virtual void ReadUnlock() = 0;
  /// True when the caller holds the write side afterwards.
  virtual bool WriteLock() = 0;
  /// Gives back a write lock taken through this object; otherwise nothing.
  virtual void WriteUnlock() = 0;
};

class CSSyncLock : public SyncLock {
public:
  bool ReadLock() override;
  void ReadUnlock() override;
  bool WriteLock() override;
  void WriteUnlock() override;

private:
  /// The one token readers (as a group) and writers take turns holding. It
  /// may be given back by another thread than the one that took it (the
  /// last reader out), so it is not a mutex; a mutex and condition stand in
  /// for std::binary_semaphore, whose libstdc++ 12 wait can miss a release
  /// and sleep for ever.
  class Token {
  public:
    void acquire() {
      std::unique_lock<std::mutex> lock(mutex_);
      free_.wait(lock, [this] { return !taken_; });
      taken_ = true;
    }
    void release() {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        taken_ = false;
      }
      free_.notify_one();
    }

  private:
    std::mutex mutex_;
    std::condition_variable free_;
    bool taken_ = false;
  };

  std::mutex countGuard_;
  Token writerToken_;
  int32_t readers_ = 0;
  std::atomic<bool> writer_{false}; // a WriteLock holds the token
};

/// Shared by name: the count guard is the named mutex name + "_R", the writer
/// token the named semaphore name + "_W" (maximum 1), and the reader count a
/// 4-byte block of the shared memory area named name. A lock whose parts
/// could not be made refuses every Lock (ErrorText tells why).
class MTXSyncLock : public SyncLock, public ErrorHandler {
public:
  static constexpr int kMaxName = 253;

  explicit MTXSyncLock(const char *name);
  ~MTXSyncLock() override;

  bool IsValid() const { return readers_ != nullptr; }
  bool ReadLock() override;
  void ReadUnlock() override;
  bool WriteLock() override;
  void WriteUnlock() override;

private:
  std::unique_ptr<NamedMutex> countGuard_;
  std::unique_ptr<NamedSemaphore> writerToken_;
  int32_t *readers_ = nullptr;
  std::atomic<bool> writer_{false}; // a WriteLock of this object holds the token
};
