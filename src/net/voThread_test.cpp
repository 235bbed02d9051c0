/*
 * Checks that a worker steps, stops, restarts and ends by itself, and that the lock is re-entrant
 * yet excludes other threads. The worker counts its steps in an atomic that the test thread polls,
 * with a 60 s bound where it waits for progress.
 */
#include "net/voSmpLock.h"
#include "net/voThread.h"

#include "base/RefHolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Ends itself at step endAfter: with 1, the first step gives n = 1, and 1 < 1 is false. A negative
// value never ends it.
class Stepper : public voThreadParent {
public:
  explicit Stepper(int endAfter = -1) : endAfter_(endAfter) {}
  bool Step() override {
    int n = ++steps;
    return endAfter_ < 0 || n < endAfter_;
  }
  bool WaitFor(int n) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms))
      if (steps >= n)
        return true;
    return false;
  }
  std::atomic<int> steps{0};

private:
  int endAfter_;
};

TEST(voThread, StepsRunUntilStopIsAcknowledged) {
  Stepper parent; // outlives the thread, which steps it until destroyed
  std::unique_ptr<voThread> thread(CreatevoThread("worker", 6144, 4, 0));
  ASSERT_TRUE(thread);
  EXPECT_FALSE(thread->IsRunning());
  ASSERT_TRUE(thread->Start(&parent, 5));
  EXPECT_TRUE(thread->IsRunning());
  ASSERT_TRUE(parent.WaitFor(3));
  testing::internal::CaptureStdout();
  thread->Stop();
  std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("(worker:TH) Stopped thread worker:TH."), std::string::npos) << logged;
  EXPECT_FALSE(thread->IsRunning());
  // The stop was acknowledged, so the count is final; 30 ms is several times the 5 ms period,
  // enough for a stray step to show.
  int after = parent.steps;
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(parent.steps, after);
  // It can be started again.
  ASSERT_TRUE(thread->Start(&parent, 0));
  ASSERT_TRUE(parent.WaitFor(after + 1));
}

TEST(voThread, AStepReturningFalseEndsTheThread) {
  Stepper parent(1);
  std::unique_ptr<voThread> thread(CreatevoThread("once"));
  ASSERT_TRUE(thread->Start(&parent, 0));
  for (auto until = std::chrono::steady_clock::now() + 60s;
       thread->IsRunning() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_EQ(parent.steps, 1);
  thread->Stop(); // does nothing now
  EXPECT_EQ(parent.steps, 1);
}

TEST(voThread, StopEndsTheWaitOfALongPeriod) {
  Stepper parent;
  std::unique_ptr<voThread> thread(CreatevoThread("idle"));
  ASSERT_TRUE(thread->Start(&parent, 3600 * 1000));
  thread.reset(); // hangs for an hour unless the stop ends the wait
  // Zero because the wait for the period comes before the first step.
  EXPECT_EQ(parent.steps, 0);
}

TEST(voSmpLock, IsReentrantAndGuardedLikeSmpLock) {
  RefHolder<voSmpLock> lock(CreatevoSmpLock("lock"));
  std::atomic<bool> got{false};
  std::thread other;
  {
    voSmpLockGuard outer(lock.get());
    voSmpLockGuard inner(lock.get());
    EXPECT_TRUE(inner.IsLocked());
    other = std::thread([&] {
      voSmpLockGuard guard(lock.get());
      got = true;
    });
    // Gives the other thread time to reach the lock; got must stay false while both guards are
    // held.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got);
  }
  // The join comes after the block, because the other thread needs both guards released to finish.
  other.join();
  EXPECT_TRUE(got);
}

} // namespace
