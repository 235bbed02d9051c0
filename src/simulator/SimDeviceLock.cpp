// The device lock of the simulated comms.
#include "simulator/SimDeviceLock.h"

#include <chrono>

namespace {

// A count rather than a flag, so that the end of a nested scope leaves the outer pass still
// marked.
thread_local int theSimPassDepth = 0;

} // namespace

bool SimDeviceLock::Lock() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> hold(mutex_);
  auto free = [&] { return holds_ == 0 || owner_ == self; };
  if (!SimPassScope::Active())
    freed_.wait(hold, free);
  else if (!freed_.wait_for(hold, std::chrono::milliseconds(kPassWaitMs), free))
    return false;
  owner_ = self;
  ++holds_;
  return true;
}

void SimDeviceLock::Unlock() {
  std::lock_guard<std::mutex> hold(mutex_);
  // A call from a thread that does not hold the lock is ignored, which keeps holds_ from going
  // below zero and the holder's claim intact.
  if (holds_ == 0 || owner_ != std::this_thread::get_id())
    return;
  if (--holds_ == 0) {
    owner_ = std::thread::id();
    freed_.notify_all();
  }
}

SimPassScope::SimPassScope() { ++theSimPassDepth; }
SimPassScope::~SimPassScope() { --theSimPassDepth; }
bool SimPassScope::Active() { return theSimPassDepth > 0; }
