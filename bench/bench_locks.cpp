// Uncontended lock/unlock of the system's locks and a set/wait round trip of
// its events, beside the standard library's mutex in the same run.
#include "base/EventFlag.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "net/voEventFlagGroup.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

static void BM_StdMutexLockUnlock(benchmark::State &state) {
  std::mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdMutexLockUnlock);

static void BM_SmpLockLockUnlock(benchmark::State &state) {
  RefHolder<SmpLock> lock(CreateSmpLock());
  for (auto _ : state) {
    lock->Lock();
    lock->Unlock();
  }
}
BENCHMARK(BM_SmpLockLockUnlock);

static void BM_SmpLockTimeOutLockUnlock(benchmark::State &state) {
  RefHolder<SmpLock> lock(CreateSmpLockTimeOut(1000));
  for (auto _ : state) {
    lock->Lock();
    lock->Unlock();
  }
}
BENCHMARK(BM_SmpLockTimeOutLockUnlock);

// Set then wait on one thread: the cost of the event itself.
static void BM_EventFlagSetWait(benchmark::State &state) {
  RefHolder<EventFlag> flag(CreateEventFlag(false, false));
  for (auto _ : state) {
    flag->Set();
    benchmark::DoNotOptimize(WaitEventFlag(flag.get(), 0));
  }
}
BENCHMARK(BM_EventFlagSetWait);

static void BM_EventFlagWaitAnyOfFour(benchmark::State &state) {
  std::vector<RefHolder<EventFlag>> flags;
  for (int i = 0; i < 4; ++i)
    flags.emplace_back(CreateEventFlag(false, false));
  for (auto _ : state) {
    flags[3]->Set();
    benchmark::DoNotOptimize(WaitAnyEventFlag(flags, false, 0));
  }
}
BENCHMARK(BM_EventFlagWaitAnyOfFour);

static void BM_voGroupFlagSetWait(benchmark::State &state) {
  std::unique_ptr<voEventFlagGroup> group(CreatevoEventFlagGroup("bench"));
  voGrpEventFlag *flag = group->CreateFlag(false, false);
  for (auto _ : state) {
    flag->Set();
    benchmark::DoNotOptimize(group->Wait(flag, 0));
  }
}
BENCHMARK(BM_voGroupFlagSetWait);

// A ping-pong between two threads: one round trip is two sets and two waits.
static void BM_EventRoundTripBetweenThreads(benchmark::State &state) {
  OsEvent ping(false, false), pong(false, false);
  std::atomic<bool> done{false};
  std::thread echo([&] {
    while (ping.Wait(kWaitForever) && !done)
      pong.Set();
  });
  for (auto _ : state) {
    ping.Set();
    pong.Wait(kWaitForever);
  }
  done = true;
  ping.Set();
  echo.join();
}
BENCHMARK(BM_EventRoundTripBetweenThreads)->UseRealTime();

// The same round trip with a plain mutex and condition variable.
static void BM_StdCondVarRoundTripBetweenThreads(benchmark::State &state) {
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0; // 1: echo's turn, 2: back
  bool done = false;
  std::thread echo([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return turn == 1 || done; });
      if (done)
        return;
      turn = 2;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    turn = 1;
    changed.notify_all();
    changed.wait(lock, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
  }
  changed.notify_all();
  echo.join();
}
BENCHMARK(BM_StdCondVarRoundTripBetweenThreads)->UseRealTime();
