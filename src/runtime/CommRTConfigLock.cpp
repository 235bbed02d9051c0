// The process-local configuration lock: members with an owning thread and a
// count, guarded by one mutex; waiters sleep on one condition.
#include "runtime/CommRTConfigLock.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Keeps one owning thread and one hold count per member; a member is free when its count is 0,
// whatever owner still says. Holds and owners are touched only under mutex_, and a count that
// falls to 0 wakes the waiters on changed_, which then check again for themselves. LockAny and
// Release move one member's count, LockAll and ReleaseAll the count of every member, so each
// taking needs its own release.
class LocalMultiReaderLock final : public MultiReaderLock {
public:
  explicit LocalMultiReaderLock(int count) : members_(static_cast<size_t>(count)) {}

  int LockAny() override {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    // The thread's own member comes first: a nested call that wanted a free one could wait for
    // ever once all members are held.
    for (size_t i = 0; i < members_.size(); ++i)
      if (members_[i].holds && members_[i].owner == self) {
        ++members_[i].holds;
        return static_cast<int>(i);
      }
    for (;;) {
      for (size_t i = 0; i < members_.size(); ++i)
        if (!members_[i].holds) {
          members_[i].owner = self;
          members_[i].holds = 1;
          return static_cast<int>(i);
        }
      // The wait gives up mutex_ while asleep; the loop searches again because another thread may
      // have taken the freed member first.
      changed_.wait(lock);
    }
  }

  bool Release(int index) override {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || index >= Count())
      return false;
    Member &member = members_[static_cast<size_t>(index)];
    if (!member.holds || member.owner != self)
      return false;
    // Sharers and LockAll callers sleep on the same condition, so all are woken: a single wake
    // could go to a LockAll that still cannot proceed.
    if (--member.holds == 0)
      changed_.notify_all();
    return true;
  }

  bool LockAll() override {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    auto othersHold = [&] {
      for (const Member &member : members_)
        if (member.holds && member.owner != self)
          return true;
      return false;
    };
    // A sharer that has to wait lets its members go meanwhile: two sharers
    // asking for everything at once would otherwise each wait for the
    // other's member for ever. It gets them back with the rest.
    int kept[kMaxCount] = {};
    if (othersHold()) {
      bool gave = false;
      for (size_t i = 0; i < members_.size(); ++i)
        if (members_[i].holds && members_[i].owner == self) {
          kept[i] = members_[i].holds;
          members_[i].holds = 0;
          gave = true;
        }
      if (gave)
        changed_.notify_all();
      // mutex_ is held again when this returns and stays held until the members are taken below,
      // so no other thread gets in between.
      changed_.wait(lock, [&] { return !othersHold(); });
    }
    for (size_t i = 0; i < members_.size(); ++i) {
      members_[i].owner = self;
      // For a thread that held member 2 twice and had to wait, kept[2] is 2: member 2 goes to 0 +
      // 2 + 1 = 3 and the others to 1. ReleaseAll then leaves member 2 at 2 and frees the rest.
      // Without a wait, kept is all zeros and each count just rises by one.
      members_[i].holds += kept[i] + 1;
    }
    return true;
  }

  void ReleaseAll() override {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(mutex_);
    bool freed = false;
    for (Member &member : members_)
      if (member.holds && member.owner == self && --member.holds == 0)
        freed = true;
    if (freed)
      changed_.notify_all();
  }

  int Count() const override { return static_cast<int>(members_.size()); }

private:
  struct Member {
    std::thread::id owner;
    int holds = 0;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Member> members_;
};

} // namespace

MultiReaderLock &CommRTConfigLock() {
  static LocalMultiReaderLock theLock(kCommRTConfigMembers);
  return theLock;
}

MultiReaderLock *CreateLocalMultiReaderLock(int count) {
  // The upper bound also keeps every member index inside LockAll's kept array, which has kMaxCount
  // entries.
  if (count < 1 || count > MultiReaderLock::kMaxCount)
    return nullptr;
  return new LocalMultiReaderLock(count);
}
