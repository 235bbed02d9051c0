// The process-local configuration lock: re-entrant shared and exclusive use,
// at most five sharers, exclusive use all or nothing.
#include "runtime/CommRTConfigLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Exercises the lock through its interface and its scope guards, with real threads wherever
// ownership matters, since the lock tells holders apart by thread. Promises, futures and a latch
// put the threads in the needed order instead of sleeps. Each test makes its own lock, so counts
// left by one cannot disturb another; the process-wide lock is only asked for its count. In most
// tests a lock that never lets a waiter in shows as a hang, not as a failed expectation.
std::unique_ptr<MultiReaderLock> NewFiveMemberLock() {
  return std::unique_ptr<MultiReaderLock>(CreateLocalMultiReaderLock(kCommRTConfigMembers));
}

TEST(CommRTConfigLock, CountsOutsideOneToSixtyFourMakeNoLock) {
  for (int count : {0, -1, 65}) {
    std::unique_ptr<MultiReaderLock> lock(CreateLocalMultiReaderLock(count));
    EXPECT_FALSE(lock) << count;
  }
  std::unique_ptr<MultiReaderLock> lock(CreateLocalMultiReaderLock(64));
  ASSERT_TRUE(lock);
  EXPECT_EQ(lock->Count(), 64);
  EXPECT_EQ(CommRTConfigLock().Count(), 5);
}

TEST(CommRTConfigLock, SharedUseIsReentrantAndOnlyTheHolderReleases) {
  auto lock = NewFiveMemberLock();
  const int first = lock->LockAny();
  EXPECT_EQ(lock->LockAny(), first) << "a holder gets its own member again";
  EXPECT_FALSE(lock->Release(-1));
  EXPECT_FALSE(lock->Release(5));
  // The attempt must come from another thread while this one holds the member twice; get() waits
  // for it to end before the real releases start.
  std::async(std::launch::async, [&] { EXPECT_FALSE(lock->Release(first)); }).get();
  EXPECT_TRUE(lock->Release(first));
  EXPECT_TRUE(lock->Release(first));
  EXPECT_FALSE(lock->Release(first)) << "released as often as taken";
}

TEST(CommRTConfigLock, ASixthSharerGetsTheMemberReleasedFirst) {
  auto lock = NewFiveMemberLock();
  std::vector<std::promise<void>> release(5);
  std::vector<std::promise<int>> taken(5);
  std::vector<std::thread> holders;
  // Each holder keeps its member until its own promise is set, so the test chooses which member
  // comes free and when.
  for (int i = 0; i < 5; ++i)
    holders.emplace_back([&, i] {
      const int member = lock->LockAny();
      taken[static_cast<size_t>(i)].set_value(member);
      release[static_cast<size_t>(i)].get_future().wait();
      lock->Release(member);
    });
  std::set<int> members;
  std::vector<int> memberOf;
  for (auto &t : taken)
    memberOf.push_back(t.get_future().get());
  members.insert(memberOf.begin(), memberOf.end());
  EXPECT_EQ(members.size(), 5u) << "five sharers hold five members";

  auto sixth = std::async(std::launch::async, [&] {
    const int member = lock->LockAny();
    lock->Release(member);
    return member;
  });
  // Thread 3 need not hold member 3, as the threads start in any order; hence the comparison with
  // memberOf[3]. The result is the same whether the sixth sharer is already waiting or asks only
  // after the release, because just one member is free.
  release[3].set_value();
  EXPECT_EQ(sixth.get(), memberOf[3]) << "every other member stayed held";
  for (int i : {0, 1, 2, 4})
    release[static_cast<size_t>(i)].set_value();
  for (auto &holder : holders)
    holder.join();
}

TEST(CommRTConfigLock, ExclusiveUseWaitsForEverySharer) {
  auto lock = NewFiveMemberLock();
  std::promise<void> held, release;
  std::atomic<bool> released{false};
  std::thread sharer([&] {
    const int member = lock->LockAny();
    held.set_value();
    release.get_future().wait();
    // Set before the release, so a writer that got all members while the sharer still held one
    // would read false here.
    released = true;
    lock->Release(member);
  });
  held.get_future().wait();
  auto writer = std::async(std::launch::async, [&] {
    const bool all = lock->LockAll();
    const bool sawRelease = released.load();
    lock->ReleaseAll();
    return all && sawRelease;
  });
  // While the writer waits it holds nothing: a new sharer still gets in.
  std::async(std::launch::async, [&] {
    const int member = lock->LockAny();
    EXPECT_GE(member, 0);
    lock->Release(member);
  }).get();
  release.set_value();
  EXPECT_TRUE(writer.get());
  sharer.join();
}

TEST(CommRTConfigLock, ExclusiveUseIsReentrantAndCoversSharedUse) {
  auto lock = NewFiveMemberLock();
  const int shared = lock->LockAny();
  ASSERT_TRUE(lock->LockAll()) << "a sharer alone may take all five";
  ASSERT_TRUE(lock->LockAll());
  // The thread now holds every member, and LockAny returns the first one it owns. On a new lock
  // the first call took member 0, so both answers are 0.
  EXPECT_EQ(lock->LockAny(), shared);
  lock->Release(shared);
  // The shared member has counted 1, 2, 3, 4 through the four takings and 3 after Release; this
  // brings it to 2 and the others to 1, so another thread still cannot get in.
  lock->ReleaseAll();
  bool otherGotIn = false;
  std::thread other;
  {
    std::promise<void> done;
    auto finished = done.get_future();
    other = std::thread([&] {
      const int member = lock->LockAny();
      otherGotIn = member >= 0;
      lock->Release(member);
      done.set_value();
    });
    // The other members drop from 1 to 0 here, which lets the other thread in; the shared member
    // keeps its first hold until the Release below.
    lock->ReleaseAll();
    lock->Release(shared);
    finished.wait();
  }
  other.join();
  EXPECT_TRUE(otherGotIn);
}

TEST(CommRTConfigLock, TwoSharersAskingForEverythingBothGetIt) {
  // The threads hold the lock themselves: should they wait for each other
  // for ever, the test fails at the deadline and leaves them to it.
  std::shared_ptr<MultiReaderLock> lock(CreateLocalMultiReaderLock(kCommRTConfigMembers));
  struct Outcome {
    bool all = false;
    bool ownMemberBack = false; // its shared member is still its own after ReleaseAll
    bool releasedOnce = false;  // and is released as often as it was taken
  };
  // Neither thread asks for everything before both hold a member, so the first to ask always finds
  // the other's member held and has to give up its own.
  auto bothHold = std::make_shared<std::latch>(2);
  std::vector<std::future<Outcome>> done;
  for (int i = 0; i < 2; ++i) {
    // A packaged_task on a detached thread is used because the future of std::async would block in
    // its destructor, and a deadlock would then hang the test past its deadline. The lock and the
    // latch are captured as shared pointers, so they outlive the test body if a thread is still
    // stuck.
    std::packaged_task<Outcome()> task([lock, bothHold, nested = i == 1] {
      Outcome outcome;
      const int member = lock->LockAny();
      if (nested)
        lock->LockAny();
      bothHold->arrive_and_wait();
      outcome.all = lock->LockAll();
      lock->ReleaseAll();
      outcome.ownMemberBack = lock->Release(member);
      // The nested thread took its member twice: after ReleaseAll the count is 2, the release
      // above makes it 1, the next one 0, and a third must fail. The other thread's count is
      // already 0 after the release above.
      outcome.releasedOnce = nested ? lock->Release(member) && !lock->Release(member) : !lock->Release(member);
      return outcome;
    });
    done.push_back(task.get_future());
    std::thread(std::move(task)).detach();
  }
  for (auto &future : done) {
    ASSERT_EQ(future.wait_for(60s), std::future_status::ready) << "the two sharers wait for each other";
    const Outcome outcome = future.get();
    EXPECT_TRUE(outcome.all);
    EXPECT_TRUE(outcome.ownMemberBack);
    EXPECT_TRUE(outcome.releasedOnce);
  }
  // Nothing is left held.
  EXPECT_TRUE(std::async(std::launch::async, [&] {
                const bool all = lock->LockAll();
                lock->ReleaseAll();
                return all;
              }).get());
}

TEST(CommRTConfigLock, ScopedUses) {
  auto lock = NewFiveMemberLock();
  {
    // The guards end in reverse order: shared takes its member from 2 to 1, then exclusive brings
    // every member to 0.
    ExclusiveConfigUse exclusive(*lock);
    SharedConfigUse shared(*lock);
    EXPECT_GE(shared.Member(), 0);
  }
  // Another thread has to ask, since a hold left behind by this thread would not stop this thread
  // itself from taking everything again.
  std::async(std::launch::async, [&] {
    ExclusiveConfigUse exclusive(*lock);
  }).get();
}

} // namespace
