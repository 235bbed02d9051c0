// The device lock of the simulated comms.
#include "simulator/SimDeviceLock.h"

namespace {

thread_local int theSimPassDepth = 0;

} // namespace

bool SimDeviceLock::Lock() {
  if (!SimPassScope::Active()) {
    mutex_.lock();
    return true;
  }
  return mutex_.try_lock_for(std::chrono::milliseconds(kPassWaitMs));
}

SimPassScope::SimPassScope() { ++theSimPassDepth; }
SimPassScope::~SimPassScope() { --theSimPassDepth; }
bool SimPassScope::Active() { return theSimPassDepth > 0; }
