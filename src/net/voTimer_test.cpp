#include "net/voTimer.h"

#include "base/CapturedAppLog_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Numbers the callbacks of every timer in the order they ran.
std::atomic<int> callbackSequence{0};

class Counter : public voTimerCB {
public:
  void OnTimer() override {
    firedAt = Clock::now();
    order = ++callbackSequence;
    ++count;
  }
  bool WaitFor(int n, std::chrono::milliseconds limit = 60s) {
    for (auto until = Clock::now() + limit; Clock::now() < until; std::this_thread::sleep_for(1ms))
      if (count >= n)
        return true;
    return false;
  }
  std::atomic<int> count{0};
  std::atomic<Clock::time_point> firedAt{};
  std::atomic<int> order{0};
};

TEST(voTimer, FiresOnceAfterItsIntervalInMilliseconds) {
  std::unique_ptr<voTimer> timer(CreatevoTimer("once"));
  ASSERT_TRUE(timer);
  EXPECT_STREQ(timer->GetName(), "once");
  // Counted in milliseconds: it fires before a witness of a whole second
  // started just ahead of it.
  std::unique_ptr<voTimer> second(CreatevoTimer("second"));
  Counter counter, witness;
  ASSERT_TRUE(second->Start(&witness, 1000));
  auto start = Clock::now();
  ASSERT_TRUE(timer->Start(&counter, 300));
  ASSERT_TRUE(witness.WaitFor(1));
  ASSERT_EQ(counter.count, 1) << "a fired timer stays silent until started again";
  EXPECT_GE(counter.firedAt.load() - start, 300ms);
  EXPECT_LT(counter.order, witness.order);
}

// A callback that throws is logged as an error; the timer can be started
// again and the other timers go on firing.
TEST(voTimer, ACallbackThatThrowsIsLoggedAndTimersGoOn) {
  class Throwing final : public Counter {
  public:
    void OnTimer() override {
      Counter::OnTimer();
      throw std::runtime_error("reply too short");
    }
  };
  ScopedCapturedLog log;
  std::unique_ptr<voTimer> bad(CreatevoTimer("bad")), good(CreatevoTimer("good"));
  Throwing throwing;
  Counter counter;
  ASSERT_TRUE(bad->Start(&throwing, 10));
  ASSERT_TRUE(throwing.WaitFor(1));
  ASSERT_TRUE(good->Start(&counter, 10));
  EXPECT_TRUE(counter.WaitFor(1));
  ASSERT_TRUE(bad->Start(&throwing, 10));
  EXPECT_TRUE(throwing.WaitFor(2));
  bad->Cancel();
  EXPECT_TRUE(log.HasLineEndingWith(":E:TimerMonitor Exception while running a timer callback: reply too short"));
}

TEST(voTimer, StartingAgainRestartsTheInterval) {
  std::unique_ptr<voTimer> timer(CreatevoTimer("again"));
  Counter counter;
  ASSERT_TRUE(timer->Start(&counter, 300));
  std::this_thread::sleep_for(150ms);
  auto restart = Clock::now();
  ASSERT_TRUE(timer->Start(&counter, 300));
  ASSERT_TRUE(counter.WaitFor(1));
  EXPECT_GE(counter.firedAt.load() - restart, 300ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(counter.count, 1);
  // A fired timer fires again once started again.
  ASSERT_TRUE(timer->Start(&counter, 10));
  EXPECT_TRUE(counter.WaitFor(2));
}

TEST(voTimer, ACancelledTimerNeverFires) {
  std::unique_ptr<voTimer> cancelled(CreatevoTimer("cancelled"));
  std::unique_ptr<voTimer> witness(CreatevoTimer("witness"));
  Counter never, always;
  testing::internal::CaptureStdout();
  cancelled->Cancel(); // no row yet: nothing happens but the log line
  std::string logged = testing::internal::GetCapturedStdout();
  EXPECT_NE(logged.find("Timer(cancelled) Canceled()."), std::string::npos) << logged;
  ASSERT_TRUE(cancelled->Start(&never, 50));
  ASSERT_TRUE(witness->Start(&always, 150));
  cancelled->Cancel();
  ASSERT_TRUE(always.WaitFor(1));
  EXPECT_EQ(never.count, 0);
  cancelled->Cancel(); // again: still nothing
}

// A callback that takes a while, to cancel and destroy its timer meanwhile.
class Slow final : public voTimerCB {
public:
  void OnTimer() override {
    entered = true;
    std::this_thread::sleep_for(200ms);
    finished = true;
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> finished{false};
};

TEST(voTimer, CancelWaitsForARunningCallback) {
  std::unique_ptr<voTimer> timer(CreatevoTimer("slow"));
  auto slow = std::make_unique<Slow>();
  ASSERT_TRUE(timer->Start(slow.get(), 1));
  for (auto until = Clock::now() + 60s; !slow->entered && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(slow->entered);
  timer.reset(); // cancels: returns only once the callback has returned
  EXPECT_TRUE(slow->finished);
  slow.reset(); // the callback's object may go now
}

// A callback that cancels (or restarts) its own timer.
class SelfCancel : public voTimerCB {
public:
  void OnTimer() override {
    ++count;
    if (restart)
      timer->Start(this, 10);
    else
      timer->Cancel();
  }
  voTimer *timer = nullptr;
  bool restart = false;
  std::atomic<int> count{0};
};

TEST(voTimer, ACallbackMayCancelOrRestartItsOwnTimer) {
  std::unique_ptr<voTimer> timer(CreatevoTimer("self"));
  SelfCancel callback;
  callback.timer = timer.get();
  ASSERT_TRUE(timer->Start(&callback, 1));
  for (auto until = Clock::now() + 60s; callback.count == 0 && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(callback.count, 1);
  timer->Cancel();

  SelfCancel repeating;
  repeating.timer = timer.get();
  repeating.restart = true;
  ASSERT_TRUE(timer->Start(&repeating, 1));
  for (auto until = Clock::now() + 60s; repeating.count < 3 && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  timer->Cancel();
  int seen = repeating.count;
  EXPECT_GE(seen, 3);
  std::this_thread::sleep_for(250ms);
  EXPECT_EQ(repeating.count, seen) << "fired after Cancel returned";
}

TEST(voTimer, TimersFireInTheirOwnOrder) {
  std::unique_ptr<voTimer> late(CreatevoTimer("late"));
  std::unique_ptr<voTimer> early(CreatevoTimer("early"));
  Counter lateCounter, earlyCounter;
  ASSERT_TRUE(late->Start(&lateCounter, 400));
  ASSERT_TRUE(early->Start(&earlyCounter, 100));
  ASSERT_TRUE(lateCounter.WaitFor(1));
  ASSERT_EQ(earlyCounter.count, 1);
  EXPECT_LT(earlyCounter.order, lateCounter.order);
}

} // namespace
