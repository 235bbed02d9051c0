/*
 * Puts one lock interface over a std::recursive_mutex, whose wait has no limit, and over an
 * OsMutex, whose wait ends after a fixed number of milliseconds; each factory returns a new
 * object.
 */
#include "base/SmpLock.h"

#include "base/OsMutex.h"

#include <mutex>

namespace {

class SmpLockImpl : public SmpLock {
public:
  bool Lock() override {
    mutex_.lock();
    return true;
  }
  void Unlock() override { mutex_.unlock(); }

private:
  std::recursive_mutex mutex_;
};

class SmpLockTimeOutImpl : public SmpLock {
public:
  explicit SmpLockTimeOutImpl(int32_t ms) : waitMs_(ms) {}

  bool Lock() override { return mutex_.Wait(waitMs_); }
  void Unlock() override { mutex_.Release(); }

private:
  OsMutex mutex_;
  int32_t waitMs_;
};

} // namespace

SmpLock *CreateSmpLock() { return new SmpLockImpl; }

SmpLock *CreateSmpLockTimeOut(int32_t ms) { return new SmpLockTimeOutImpl(ms); }
