#include "base/CThread.h"
#include "base/CapturedAppLog_test.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/StopWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A number per thread that is never reused (system thread ids may be).
int ThreadNumber() {
  static std::atomic<int> next{1};
  thread_local int number = next++;
  return number;
}

// An hour: a wait this long that is not cut short hangs the test.
constexpr int32_t kHourMs = 3600 * 1000;

// Counts its steps and remembers when and on which thread each began.
class CountingThread : public CThread {
public:
  explicit CountingThread(int stepsBeforeEnd = -1) : stepsBeforeEnd_(stepsBeforeEnd) {}
  /// A stop that is not answered at once is not reported for an hour.
  void PatientStop() { SetWaitLimits(kStartWaitMs, kHourMs); }
  ~CountingThread() override { StopThread(); }

  bool threadloop() override {
    // Taken before the lock: a test thread polling the counts must not
    // delay the stamp and shorten the next gap.
    auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    starts_.push_back(now);
    threads_.push_back(ThreadNumber());
    int done = ++steps_;
    return stepsBeforeEnd_ < 0 || done < stepsBeforeEnd_;
  }

  int Steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    return steps_;
  }
  std::vector<Clock::time_point> Starts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return starts_;
  }
  std::vector<int> Threads() {
    std::lock_guard<std::mutex> lock(mutex_);
    return threads_;
  }
  bool WaitForSteps(int n) {
    for (auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(1ms))
      if (Steps() >= n)
        return true;
    return false;
  }

private:
  std::mutex mutex_;
  int stepsBeforeEnd_;
  int steps_ = 0;
  std::vector<Clock::time_point> starts_;
  std::vector<int> threads_;
};

TEST(CThread, StepsFollowEachOtherAtMostOncePerPeriod) {
  CountingThread worker;
  auto started = Clock::now();
  ASSERT_TRUE(worker.StartThread("period", 20));
  ASSERT_TRUE(worker.WaitForSteps(5));
  worker.StopThread();
  auto starts = worker.Starts();
  // The first step comes after one period, each further one a period later.
  EXPECT_GE(starts[0] - started, 19ms);
  for (size_t i = 1; i < starts.size(); ++i)
    EXPECT_GE(starts[i] - starts[i - 1], 19ms) << "step " << i;
}

TEST(CThread, PeriodZeroRunsStepsBackToBack) {
  CountingThread worker;
  ASSERT_TRUE(worker.StartThread("busy", 0));
  EXPECT_TRUE(worker.WaitForSteps(2000));
  worker.StopThread();
  EXPECT_FALSE(worker.IsActive());
}

TEST(CThread, StepReturningFalseEndsTheThread) {
  CountingThread worker(1);
  worker.PatientStop(); // stopping an ended thread waits for nothing
  ASSERT_TRUE(worker.StartThread("once", 10));
  ASSERT_TRUE(worker.WaitForSteps(1));
  for (auto until = Clock::now() + 60s; worker.IsActive() && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(worker.IsActive());
  worker.StopThread();
  EXPECT_EQ(worker.Steps(), 1);
}

// A step that throws is logged as an error with the thread's name; the
// thread goes on with its next step, a little later when it has no period.
TEST(CThread, AStepThatThrowsIsLoggedAndTheThreadGoesOn) {
  class Throwing final : public CountingThread {
  public:
    bool threadloop() override {
      CountingThread::threadloop();
      if (Steps() == 1)
        throw std::runtime_error("bad frame length");
      if (Steps() == 2)
        throw 7; // not an exception class
      return true;
    }
  };
  ScopedCapturedLog log;
  for (int period : {0, 5}) {
    SCOPED_TRACE(period);
    Throwing worker;
    ASSERT_TRUE(worker.StartThread("rx thread", period));
    ASSERT_TRUE(worker.WaitForSteps(4));
    EXPECT_TRUE(worker.IsActive());
    worker.StopThread();
    const auto starts = worker.Starts();
    // After a failed step a thread without a period pauses.
    EXPECT_GE(starts[1] - starts[0], 99ms);
  }
  const std::string line = ":E:CThread Exception while running a step of thread rx thread: ";
  EXPECT_TRUE(log.HasLineEndingWith(line + "bad frame length"));
  EXPECT_TRUE(log.HasLineEndingWith(line + "unknown exception"));
}

TEST(CThread, StopEndsTheSleepOfALongPeriodAtOnce) {
  CountingThread worker;
  worker.PatientStop();
  ASSERT_TRUE(worker.StartThread("slow", kHourMs));
  worker.StopThread(); // hangs unless the stop ends the sleep
  EXPECT_EQ(worker.Steps(), 0);
}

TEST(CThread, StartingAgainReplacesTheRunningThread) {
  CountingThread worker;
  ASSERT_TRUE(worker.StartThread("first", 0));
  ASSERT_TRUE(worker.WaitForSteps(1));
  ASSERT_TRUE(worker.StartThread("second", 0));
  int before = worker.Steps();
  ASSERT_TRUE(worker.WaitForSteps(before + 1));
  worker.StopThread();
  auto threads = worker.Threads();
  // Steps of the first thread all come before those of the second.
  auto firstId = threads.front();
  auto secondId = threads.back();
  EXPECT_NE(firstId, secondId);
  size_t i = 0;
  while (i < threads.size() && threads[i] == firstId)
    ++i;
  for (; i < threads.size(); ++i)
    EXPECT_EQ(threads[i], secondId);
}

// An event-driven step: waits on the stop event without a time limit.
class WaitingThread : public CThread {
public:
  WaitingThread() { SetWaitLimits(kStartWaitMs, kHourMs); }
  ~WaitingThread() override { StopThread(); }
  bool threadloop() override {
    StopEvent().Wait(kWaitForever);
    return true;
  }
};

TEST(CThread, StopEventEndsAStepWaitingOnIt) {
  WaitingThread worker;
  ASSERT_TRUE(worker.StartThread("events", 0));
  worker.StopThread(); // hangs unless the stop event ends the wait
  EXPECT_FALSE(worker.IsActive());
}

// A step that ignores the stop request until released from outside.
class StuckThread : public CThread {
public:
  StuckThread() { SetWaitLimits(kStartWaitMs, 50); }
  ~StuckThread() override { StopThread(); }
  bool threadloop() override {
    entered = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
    finished = true;
    return true;
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
};

// Releases a stuck step once the report that it did not stop is logged.
class ReleaseOnReport : public ApplicationMsgMgr {
public:
  explicit ReleaseOnReport(std::atomic<bool> &release) : release_(release) {}
  bool Accept(uint32_t, const char *) override { return true; }
  void Post(LogRecord *record) override {
    if (std::strstr(record->text, "did not stop"))
      release_ = true;
  }

private:
  std::atomic<bool> &release_;
};

TEST(CThread, AThreadThatDoesNotStopIsReportedAndWaitedForNotKilled) {
  StuckThread worker;
  ASSERT_TRUE(worker.StartThread("stuck", 0));
  for (auto until = Clock::now() + 60s; !worker.entered && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(worker.entered);
  ReleaseOnReport releaser(worker.release);
  ApplicationMsgMgr *previous = SetApplicationMsgMgr(&releaser);
  testing::internal::CaptureStdout();
  worker.StopThread();
  std::string report = testing::internal::GetCapturedStdout();
  SetApplicationMsgMgr(previous);
  EXPECT_TRUE(worker.finished) << "StopThread returned while the step still ran";
  EXPECT_NE(report.find("stuck"), std::string::npos) << report;
  EXPECT_NE(report.find("did not stop"), std::string::npos) << report;
}

// A thread that is slow to come up: its start reports only when released.
class LateThread : public CThread {
public:
  LateThread() { SetWaitLimits(100, kStopWaitMs); }
  ~LateThread() override { StopThread(); }
  void ThreadStarting() override {
    while (!release)
      std::this_thread::sleep_for(1ms);
  }
  bool threadloop() override {
    ++steps;
    return true;
  }
  std::atomic<bool> release{false};
  std::atomic<int> steps{0};
};

TEST(CThread, AStartThatTimedOutNeverRunsAStepLater) {
  LateThread worker;
  EXPECT_FALSE(worker.StartThread("late", 0));
  EXPECT_FALSE(worker.IsActive());
  worker.release = true;
  std::this_thread::sleep_for(50ms);
  worker.StopThread(); // collects the late thread
  EXPECT_EQ(worker.steps, 0);
  // The object can be started again afterwards.
  EXPECT_TRUE(worker.StartThread("late", 0));
  for (auto until = Clock::now() + 60s; worker.steps == 0 && Clock::now() < until;)
    std::this_thread::sleep_for(1ms);
  worker.StopThread();
  EXPECT_GT(worker.steps, 0);
}

TEST(CThread, StopWithoutStartAndDestroyWhileRunningAreSafe) {
  {
    CountingThread idle;
    idle.StopThread();
  }
  auto *running = new CountingThread;
  ASSERT_TRUE(running->StartThread("gone", 0));
  delete running; // the destructor stops the thread first
}

// An owner that forgets to stop its thread before its own parts go.
class ForgetfulThread : public CThread {
public:
  bool threadloop() override {
    StopEvent().Wait(kWaitForever);
    return true;
  }
};

#if defined(__SANITIZE_THREAD__)
#define CTHREAD_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CTHREAD_TEST_UNDER_TSAN 1
#endif
#endif

TEST(CThreadDeathTest, DestroyingAThreadThatStillRunsAssertsInDebugBuilds) {
#if defined(CTHREAD_TEST_UNDER_TSAN)
  GTEST_SKIP() << "ThreadSanitizer reports the race of destroying a running thread before the assert can";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEBUG_DEATH(
      {
        auto *worker = new ForgetfulThread;
        worker->StartThread("forgot", 0);
        delete worker;
      },
      "stop it first");
}

TEST(StopWatch, MeasuresElapsedTimeInEveryUnit) {
  StopWatch watch;
  EXPECT_GT(watch.Frequency(), 0);
  std::this_thread::sleep_for(20ms);
  int64_t ticks = watch.Ticks();
  EXPECT_GE(watch.TicksToSeconds(ticks), 0.019);
  EXPECT_GE(watch.Milliseconds(), 19);
  EXPECT_GE(watch.Microseconds(), 19000);
  EXPECT_EQ(watch.WholeSeconds(), 0);
  EXPECT_EQ(watch.Minutes(), 0);
  // Restart makes now the new start: what it reads afterwards is no more
  // than the time around the restart and the read.
  StopWatch around;
  watch.Milliseconds(true);
  int32_t sinceRestart = watch.Milliseconds();
  EXPECT_LE(sinceRestart, around.Milliseconds());
}

} // namespace
