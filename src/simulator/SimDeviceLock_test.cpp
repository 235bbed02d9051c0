// The device lock: re-entrant, unbounded for ordinary callers, bounded for a
// thread inside a simulation pass.
#include "simulator/SimDeviceLock.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace simdevicelocktests {

TEST(SimDeviceLock, IsReentrantForItsHolderAlsoInsideAPass) {
  SimDeviceLock lock;
  SimPassScope pass;
  SimDeviceGuard outer(lock);
  ASSERT_TRUE(outer.IsLocked());
  SimDeviceGuard inner(lock);
  EXPECT_TRUE(inner.IsLocked());
}

TEST(SimDeviceLock, APassGivesUpOnALockAnotherThreadHolds) {
  SimDeviceLock lock;
  std::promise<void> taken;
  std::promise<void> release;
  std::thread holder([&] {
    SimDeviceGuard hold(lock);
    taken.set_value();
    release.get_future().wait();
  });
  // The pass thread may start only once the holder has the lock; otherwise its attempt could
  // succeed.
  taken.get_future().wait();
  bool inPass = true;
  std::thread passThread([&] {
    SimPassScope pass;
    inPass = SimPassScope::Active();
    SimDeviceGuard attempt(lock);
    EXPECT_FALSE(attempt.IsLocked());
  });
  // Joining before release is set proves that the attempt ended by its own time limit, not because
  // the lock came free.
  passThread.join();
  EXPECT_TRUE(inPass);
  EXPECT_FALSE(SimPassScope::Active());

  // An ordinary caller waits for the holder, however long it takes.
  auto waiter = std::async(std::launch::async, [&] {
    SimDeviceGuard attempt(lock);
    return attempt.IsLocked();
  });
  // The waiter may or may not be blocked by now; in either order it ends up with the lock.
  release.set_value();
  holder.join();
  EXPECT_TRUE(waiter.get());
}

TEST(SimDeviceLock, AnUnlockByAnotherThreadReleasesNothing) {
  SimDeviceLock lock;
  ASSERT_TRUE(lock.Lock());
  std::thread([&] { lock.Unlock(); }).join();
  // The probe needs its own thread, as this one would re-enter at once, and a pass scope, as an
  // ordinary caller would wait here for ever.
  std::thread([&] {
    SimPassScope pass;
    EXPECT_FALSE(lock.Lock());
  }).join();
  lock.Unlock();
  std::thread([&] {
    SimPassScope pass;
    EXPECT_TRUE(lock.Lock());
    lock.Unlock();
  }).join();
}

} // namespace simdevicelocktests
