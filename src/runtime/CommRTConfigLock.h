// The configuration lock of the hosted run times: one lock of five members
// for every hosted controller and comm run time of this process. Shared use
// (an operation on a comm, a scanner step) takes any one free member;
// exclusive use (a change of a comm set or of a comm's devices) takes all
// five at once, all or nothing. Both are re-entrant for the thread that
// holds them: a thread holding a member gets it again at once, and a thread
// holding all five may take them all again. A thread that holds members and
// asks for all five while others hold some lets its own go while it waits
// and gets them back with the rest, so two such threads never wait for each
// other; what it looked up under its member may have changed by then.
//
// The lock belongs to this process alone: another program, or one that
// crashed while holding it, can never stall the scanners here.
#pragma once

#include "base/MultiReaderLock.h"

/// The members of the configuration lock.
inline constexpr int kCommRTConfigMembers = 5;

/// The process-wide configuration lock.
MultiReaderLock &CommRTConfigLock();

/// A new process-local lock of count members (1 to 64) with the semantics
/// above, owned by the caller; null for another count.
MultiReaderLock *CreateLocalMultiReaderLock(int count);

/// Shared use of a lock for a scope: one member, released at the end.
class SharedConfigUse {
public:
  explicit SharedConfigUse(MultiReaderLock &lock) : lock_(lock), member_(lock.LockAny()) {}
  ~SharedConfigUse() {
    if (member_ >= 0)
      lock_.Release(member_);
  }
  SharedConfigUse(const SharedConfigUse &) = delete;
  SharedConfigUse &operator=(const SharedConfigUse &) = delete;
  int Member() const { return member_; }

private:
  MultiReaderLock &lock_;
  int member_;
};

/// Exclusive use of a lock for a scope: every member, released at the end.
class ExclusiveConfigUse {
public:
  explicit ExclusiveConfigUse(MultiReaderLock &lock) : lock_(lock), held_(lock.LockAll()) {}
  ~ExclusiveConfigUse() {
    if (held_)
      lock_.ReleaseAll();
  }
  ExclusiveConfigUse(const ExclusiveConfigUse &) = delete;
  ExclusiveConfigUse &operator=(const ExclusiveConfigUse &) = delete;

private:
  MultiReaderLock &lock_;
  bool held_;
};
