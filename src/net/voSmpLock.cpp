/*
 * Provides a lock its holder may take again; each Lock needs its own Unlock. The name is ignored.
 */
#include "net/voSmpLock.h"

#include <mutex>

namespace {

class voSmpLockImpl : public voSmpLock {
public:
  bool Lock() override {
    mutex_.lock();
    return true;
  }
  void Unlock() override { mutex_.unlock(); }

private:
  std::recursive_mutex mutex_;
};

} // namespace

voSmpLock *CreatevoSmpLock(const char *) { return new voSmpLockImpl; }
