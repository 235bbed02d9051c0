/*
 * Runs each lock from several threads and checks both halves of its promise: a waiter is kept out
 * while the lock is held, and gets in once it is released. A wait that must block is shown by a
 * future still not ready after a few milliseconds, or by a time-out lock returning false. A wait
 * that must end gets a generous limit, which costs nothing when it ends early. Named locks take
 * their names from UniqueName, so tests do not meet on one system-wide object. The SyncLockTest
 * cases run on both readers-writer locks through two holders that reach the same lock.
 */
#include "base/MultiReaderLock.h"
#include "base/NamedMutexGuard.h"
#include "base/OsMutex.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/StopWatch.h"
#include "base/SyncLock.h"
#include "base/SyncMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// A name no other test process uses at the same time.
std::string UniqueName(const char *what) {
  // The process id separates test processes and the counter separates calls within one, giving
  // names such as test_mrlk_4711_0 and then test_mrlk_4711_1.
  static std::atomic<int> counter{0};
  return std::string("test_") + what + "_" + std::to_string(getpid()) + "_" +
         std::to_string(counter++);
}

// True when fn finishes within the time (it keeps running otherwise).
template <typename F> bool FinishesWithin(std::future<F> &f, std::chrono::milliseconds ms) {
  // F is the future's result type. The futures here come from std::async with launch::async, whose
  // destructor waits for the thread, so a test cannot return while its lambda still uses the
  // locals.
  return f.wait_for(ms) == std::future_status::ready;
}

TEST(SmpLock, IsReentrantAndExcludesOtherThreads) {
  RefHolder<SmpLock> lock(CreateSmpLock());
  ASSERT_TRUE(lock->Lock());
  ASSERT_TRUE(lock->Lock());
  std::atomic<bool> got{false};
  // The lambda blocks in Lock until both takes of the main thread are undone, so got turns true
  // only after the second Unlock.
  std::thread other([&] {
    lock->Lock();
    got = true;
    lock->Unlock();
  });
  lock->Unlock();
  // Gives the other thread time to get in if the lock were wrongly free. A thread that starts late
  // can only hide an error, not cause a false failure.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(got) << "one Unlock of two released the lock";
  lock->Unlock();
  other.join();
  EXPECT_TRUE(got);
}

TEST(SmpLock, TimeOutFormReportsATimedOutWaitAsFailure) {
  RefHolder<SmpLock> lock(CreateSmpLockTimeOut(100));
  ASSERT_TRUE(lock->Lock());
  EXPECT_TRUE(lock->Lock()); // the holder takes it again
  // Started before the thread, so starting and joining it can only lengthen the measured time. The
  // limit of 95 leaves 5 ms of slack below the 100 ms time-out.
  StopWatch watch;
  bool otherGot = true;
  std::thread([&] { otherGot = lock->Lock(); }).join();
  EXPECT_FALSE(otherGot);
  EXPECT_GE(watch.Milliseconds(), 95);
  lock->Unlock();
  lock->Unlock();
  // After two unlocks for two takes the lock is free, so the same kind of attempt that timed out
  // above now succeeds.
  std::thread([&] {
    otherGot = lock->Lock();
    lock->Unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

TEST(SmpLock, UnlockByAThreadThatDoesNotHoldItReleasesNothing) {
  RefHolder<SmpLock> lock(CreateSmpLockTimeOut(50));
  ASSERT_TRUE(lock->Lock());
  // Had this foreign Unlock worked, the next thread would get the lock at once. Instead it must
  // run into its 50 ms time-out.
  std::thread([&] { lock->Unlock(); }).join();
  bool otherGot = true;
  std::thread([&] { otherGot = lock->Lock(); }).join();
  EXPECT_FALSE(otherGot);
  lock->Unlock();
}

TEST(SmpLock, GuardUnlocksOnlyWhatItLocked) {
  RefHolder<SmpLock> lock(CreateSmpLockTimeOut(50));
  ASSERT_TRUE(lock->Lock());
  std::thread([&] {
    // The guard's Lock times out here, and its destructor runs at the end of this lambda while the
    // main thread still holds the lock.
    SmpLockGuard guard(lock.get());
    EXPECT_FALSE(guard.IsLocked());
  }).join();
  // The failed guard did not unlock the holder's lock.
  bool otherGot = true;
  std::thread([&] { otherGot = lock->Lock(); }).join();
  EXPECT_FALSE(otherGot);
  lock->Unlock();
  {
    // A guard that did lock must unlock at the end of this block. The thread below can take the
    // lock only if it did.
    SmpLockGuard guard(lock.get());
    EXPECT_TRUE(guard.IsLocked());
  }
  std::thread([&] {
    otherGot = lock->Lock();
    lock->Unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

// Depth answers for the calling thread: after two waits the owner reads 2 while another thread
// reads 0 and can neither release nor take the mutex. The owner's first two releases succeed and
// the third, with nothing left to release, returns false.
TEST(SmpLock, OsMutexCountsTakesPerOwner) {
  OsMutex mutex;
  EXPECT_EQ(mutex.Depth(), 0);
  EXPECT_FALSE(mutex.Release());
  ASSERT_TRUE(mutex.Wait(0));
  ASSERT_TRUE(mutex.Wait(-1));
  EXPECT_EQ(mutex.Depth(), 2);
  std::thread([&] {
    EXPECT_EQ(mutex.Depth(), 0);
    EXPECT_FALSE(mutex.Release());
    EXPECT_FALSE(mutex.Wait(0));
  }).join();
  EXPECT_TRUE(mutex.Release());
  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
}

// Both readers-writer locks follow one algorithm; the tests run on each.
class SyncLockTest : public testing::TestWithParam<bool> {
protected:
  // The parameter picks the lock: true for the named MTXSyncLock, false for CSSyncLock.
  void SetUp() override {
    if (GetParam()) {
      name_ = UniqueName("mtx");
      auto *first = new MTXSyncLock(name_.c_str());
      auto *second = new MTXSyncLock(name_.c_str());
      ASSERT_TRUE(first->IsValid()) << first->ErrorText();
      ASSERT_TRUE(second->IsValid()) << second->ErrorText();
      a_.reset(first);
      b_.reset(second); // a second object of the same name shares the lock
    } else {
      a_.reset(new CSSyncLock);
      // CSSyncLock is created without a name, so a second object would be a separate lock. Both
      // holders must refer to this one object for the tests to mean the same in both runs.
      b_ = a_;
    }
  }
  std::string name_;
  RefHolder<SyncLock> a_;
  RefHolder<SyncLock> b_;
};

TEST_P(SyncLockTest, ReadersShareAndAWriterWaitsForTheLastOne) {
  ASSERT_TRUE(a_->ReadLock());
  ASSERT_TRUE(b_->ReadLock()); // a second reader gets in at once
  // Waits behind two readers. Releasing one of them must not let it in, which the second 50 ms
  // check shows, and only the last release does.
  auto writer = std::async(std::launch::async, [&] {
    EXPECT_TRUE(b_->WriteLock());
    b_->WriteUnlock();
  });
  EXPECT_FALSE(FinishesWithin(writer, 50ms));
  a_->ReadUnlock();
  EXPECT_FALSE(FinishesWithin(writer, 50ms));
  // The last reader may run on another thread than the first.
  std::thread([&] { b_->ReadUnlock(); }).join();
  EXPECT_TRUE(FinishesWithin(writer, 60s));
}

TEST_P(SyncLockTest, AWriterExcludesReadersAndOtherWriters) {
  ASSERT_TRUE(a_->WriteLock());
  auto reader = std::async(std::launch::async, [&] {
    EXPECT_TRUE(b_->ReadLock());
    b_->ReadUnlock();
  });
  auto writer = std::async(std::launch::async, [&] {
    EXPECT_TRUE(b_->WriteLock());
    b_->WriteUnlock();
  });
  EXPECT_FALSE(FinishesWithin(reader, 50ms));
  // 1 ms is enough, because the writer already had the 50 ms of the check above to get in wrongly.
  EXPECT_FALSE(FinishesWithin(writer, 1ms));
  a_->WriteUnlock();
  // Which of the two gets in first is left open. Each unlocks straight after locking, so both
  // finish in either order.
  EXPECT_TRUE(FinishesWithin(reader, 60s));
  EXPECT_TRUE(FinishesWithin(writer, 60s));
}

TEST_P(SyncLockTest, UnlocksWithoutALockGiveNothingAway) {
  // Unlocks before anything is locked must change no state. If one lowered a count or freed the
  // lock a second time, the writer below could get in beside the reader.
  a_->WriteUnlock();
  a_->ReadUnlock();
  ASSERT_TRUE(a_->ReadLock());
  b_->WriteUnlock(); // not write-locked through b: must not free the token
  auto writer = std::async(std::launch::async, [&] {
    EXPECT_TRUE(b_->WriteLock());
    b_->WriteUnlock();
  });
  EXPECT_FALSE(FinishesWithin(writer, 50ms));
  a_->ReadUnlock();
  EXPECT_TRUE(FinishesWithin(writer, 60s));
}

TEST_P(SyncLockTest, ManyThreadsKeepTheCountConsistent) {
  // A plain int on purpose: only the write lock protects the increments, so a lock that let two
  // writers in could lose some and miss the total below.
  int shared = 0;
  std::atomic<int> readersInside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Odd threads go through a_ and even ones through b_, so in the named case two objects
      // contend for one lock.
      SyncLock *lock = (t % 2) ? a_.get() : b_.get();
      for (int i = 0; i < 200; ++i) {
        if (i % 4 == 0) {
          ASSERT_TRUE(lock->WriteLock());
          // Readers raise readersInside after getting the lock and lower it before giving it back,
          // so a writer that sees it above 0 shares the lock with a reader.
          if (readersInside != 0)
            overlap = true;
          ++shared;
          lock->WriteUnlock();
        } else {
          ASSERT_TRUE(lock->ReadLock());
          ++readersInside;
          // The volatile target keeps the compiler from dropping the otherwise unused read of
          // shared.
          volatile int seen = shared;
          (void)seen;
          --readersInside;
          lock->ReadUnlock();
        }
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_FALSE(overlap);
  // Each thread writes when i is 0, 4, up to 196, which is 50 times, so four threads make 200.
  EXPECT_EQ(shared, 4 * 50);
}

INSTANTIATE_TEST_SUITE_P(Both, SyncLockTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) {
                           // The names become part of the test names, where GoogleTest accepts
                           // only letters, digits and underscores.
                           return info.param ? std::string("AcrossProcesses")
                                             : std::string("InProcess");
                         });

TEST(SyncLock, MTXSyncLockRefusesANameTheMemoryAreaCannotStore) {
  // The 60 added characters alone make the name too long, whatever the process id. The object is
  // still constructed, and its lock calls then fail instead of waiting.
  std::string name = UniqueName("long") + std::string(60, 'x');
  MTXSyncLock lock(name.c_str());
  EXPECT_FALSE(lock.IsValid());
  EXPECT_FALSE(lock.ReadLock());
  EXPECT_FALSE(lock.WriteLock());
  EXPECT_NE(std::string(lock.ErrorText()).find("name longer"), std::string::npos)
      << lock.ErrorText();
}

TEST(MultiReaderLock, FiveReadersGetFiveIndexesAndASixthWaits) {
  std::string name = UniqueName("mrlk");
  RefHolder<MultiReaderLock> lock(CreateMultiReaderLock(name.c_str(), 5));
  ASSERT_TRUE(lock);
  std::vector<std::thread> readers;
  std::vector<int> indexes(5, -1);
  std::atomic<int> holding{0};
  std::atomic<bool> leave{false};
  for (int r = 0; r < 5; ++r)
    readers.emplace_back([&, r] {
      // Each thread writes its own element, and raises the atomic holding only afterwards, so the
      // main thread may read all five once it has seen the count reach 5.
      indexes[static_cast<size_t>(r)] = lock->LockAny();
      ++holding;
      while (!leave)
        std::this_thread::sleep_for(1ms);
      // Released by the thread that took it, since a mutex held by another thread cannot be
      // released.
      EXPECT_TRUE(lock->Release(indexes[static_cast<size_t>(r)]));
    });
  while (holding < 5)
    std::this_thread::sleep_for(1ms);
  // A set drops duplicates, so it equals 0 to 4 only if no two readers got the same index.
  std::set<int> distinct(indexes.begin(), indexes.end());
  EXPECT_EQ(distinct, (std::set<int>{0, 1, 2, 3, 4}));

  auto sixth = std::async(std::launch::async, [&] {
    int index = lock->LockAny();
    lock->Release(index);
    return index;
  });
  EXPECT_FALSE(FinishesWithin(sixth, 50ms));
  leave = true;
  EXPECT_TRUE(FinishesWithin(sixth, 60s));
  EXPECT_GE(sixth.get(), 0);
  for (auto &t : readers)
    t.join();
}

TEST(MultiReaderLock, LockAllWaitsForEveryReaderAndASecondObjectSharesTheMutexes) {
  std::string name = UniqueName("mrlk");
  RefHolder<MultiReaderLock> first(CreateMultiReaderLock(name.c_str(), 5));
  RefHolder<MultiReaderLock> second(CreateMultiReaderLock(name.c_str(), 5));
  ASSERT_TRUE(first && second);
  int held = first->LockAny();
  // With nothing held, LockAny gives the first index. The writer must then wait for that single
  // mutex although the other four are free.
  ASSERT_EQ(held, 0);
  auto writer = std::async(std::launch::async, [&] {
    EXPECT_TRUE(second->LockAll());
    second->ReleaseAll();
  });
  EXPECT_FALSE(FinishesWithin(writer, 50ms));
  EXPECT_TRUE(first->Release(held));
  EXPECT_TRUE(FinishesWithin(writer, 60s));

  // A writer holding all of them keeps readers of the other object out.
  ASSERT_TRUE(first->LockAll());
  auto reader = std::async(std::launch::async, [&] {
    int index = second->LockAny();
    second->Release(index);
  });
  EXPECT_FALSE(FinishesWithin(reader, 50ms));
  first->ReleaseAll();
  EXPECT_TRUE(FinishesWithin(reader, 60s));
}

TEST(MultiReaderLock, ReleaseOfAnIndexNotHeldReleasesNothing) {
  std::string name = UniqueName("mrlk");
  RefHolder<MultiReaderLock> lock(CreateMultiReaderLock(name.c_str(), 2));
  ASSERT_TRUE(lock);
  EXPECT_FALSE(lock->Release(0));
  EXPECT_FALSE(lock->Release(2));  // out of range: not the last mutex
  EXPECT_FALSE(lock->Release(-1));
  std::atomic<bool> hold{true};
  std::atomic<int> other{-1};
  std::thread holder([&] {
    // Storing the index also tells the main thread, which spins while other is below 0, that the
    // mutex is now held.
    other = lock->LockAny();
    while (hold)
      std::this_thread::sleep_for(1ms);
    lock->Release(other);
  });
  while (other < 0)
    std::this_thread::sleep_for(1ms);
  EXPECT_FALSE(lock->Release(other)); // held by the other thread
  lock->ReleaseAll();                  // releases nothing of the other thread's
  // With two mutexes and one held elsewhere, only the other index is left: if the holder has 0,
  // this gets 1. Had ReleaseAll freed the holder's mutex, the same index could come back.
  int mine = lock->LockAny();
  EXPECT_NE(mine, other.load());
  EXPECT_TRUE(lock->Release(mine));
  hold = false;
  holder.join();
}

// Threads 0 and 1 take all five mutexes while 2 and 3 take one each, 50 times over. A dead lock
// would show as a join that does not return.
TEST(MultiReaderLock, TwoWritersAndReadersNeverDeadLock) {
  std::string name = UniqueName("mrlk");
  RefHolder<MultiReaderLock> lock(CreateMultiReaderLock(name.c_str(), 5));
  ASSERT_TRUE(lock);
  std::atomic<int> writersInside{0};
  std::atomic<bool> overlap{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t < 2) {
          ASSERT_TRUE(lock->LockAll());
          // A count above 1 means two writers are inside together. Readers make the matching check
          // for any writer while they hold their index.
          if (++writersInside > 1)
            overlap = true;
          --writersInside;
          lock->ReleaseAll();
        } else {
          int index = lock->LockAny();
          ASSERT_GE(index, 0);
          if (writersInside > 0)
            overlap = true;
          lock->Release(index);
        }
      }
    });
  for (auto &t : threads)
    t.join();
  EXPECT_FALSE(overlap);
}

// Checks both sides of the limits: 0 and 65 give null, while 64 is accepted under the same name.
TEST(MultiReaderLock, RefusesCountsOutsideOneToSixtyFour) {
  std::string name = UniqueName("mrlk");
  EXPECT_EQ(CreateMultiReaderLock(name.c_str(), 0), nullptr);
  EXPECT_EQ(CreateMultiReaderLock(name.c_str(), 65), nullptr);
  RefHolder<MultiReaderLock> lock(CreateMultiReaderLock(name.c_str(), 64));
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->Count(), 64);
}

TEST(SyncMonitor, RequestAndAcknowledgeStaySetUntilReset) {
  RefHolder<SyncMonitor> monitor(CreateSyncMonitor());
  EXPECT_FALSE(monitor->WaitRequest(0));
  EXPECT_FALSE(monitor->WaitAck(10));
  std::thread worker([&] {
    // The request may be set before this wait begins. It stays set, so the worker still sees it.
    if (monitor->WaitRequest(10000))
      monitor->SetAck();
  });
  monitor->SetRequest();
  EXPECT_TRUE(monitor->WaitAck(10000));
  worker.join();
  // The worker's wait has already succeeded on this request, and so has the main thread's on the
  // acknowledgement. Both still being set shows that waiting does not consume them.
  EXPECT_TRUE(monitor->WaitRequest(0));
  EXPECT_TRUE(monitor->WaitAck(0));
  monitor->Reset();
  EXPECT_FALSE(monitor->WaitRequest(0));
  EXPECT_FALSE(monitor->WaitAck(0));
}

TEST(NamedMutexGuard, HoldsTheMutexForItsScope) {
  std::string name = UniqueName("guard");
  // Held by pointer so that the test can end the guard's life with reset while the second guard is
  // waiting.
  auto guarded = std::make_unique<NamedMutexGuard>(name.c_str(), 3);
  ASSERT_TRUE(guarded->IsLocked());
  auto other = std::async(std::launch::async, [&] {
    NamedMutexGuard second(name.c_str(), 3);
    return second.IsLocked();
  });
  EXPECT_FALSE(FinishesWithin(other, 50ms));
  // Another number is another mutex.
  EXPECT_TRUE(NamedMutexGuard(name.c_str(), 4).IsLocked());
  guarded.reset();
  ASSERT_TRUE(FinishesWithin(other, 60s));
  EXPECT_TRUE(other.get());
}

} // namespace
