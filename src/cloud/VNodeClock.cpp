// The virtual-node layer's clock.
#include "cloud/VNodeClock.h"

#include "net/voTimer.h"

#include <atomic>

namespace {

// Keeps one process-wide clock pointer that starts at the system clock and can be swapped.
class SystemVNodeClock final : public VNodeClock {
public:
  FILETIME UtcNow() override { return UtcFileTimeNow(); }
  voTimer *CreateTimer(const char *name) override { return CreatevoTimer(name); }
};

SystemVNodeClock systemVNodeClock;
std::atomic<VNodeClock *> installedVNodeClock{&systemVNodeClock};

} // namespace

// Acquire pairs with the release in SetVNodeClock, so a thread that sees a new clock also sees it
// fully built.
VNodeClock &GetVNodeClock() { return *installedVNodeClock.load(std::memory_order_acquire); }

void SetVNodeClock(VNodeClock *clock) {
  installedVNodeClock.store(clock ? clock : &systemVNodeClock, std::memory_order_release);
}
