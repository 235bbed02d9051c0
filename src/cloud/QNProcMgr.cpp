// The keeper of processing objects and its removal thread.
#include "cloud/QNProcMgr.h"

#include "base/AppMsgLog.h"
#include "base/CThread.h"
#include "base/FileTime.h"
#include "base/SmpLock.h"
#include "base/SyncMonitor.h"
#include "runtime/RTClock.h"

#include <memory>
#include <vector>

// Keeps shared processing objects alive in a list and drops the ones that fall idle. An object
// carries its own last-use time, starting at its creation, and a thread waking every 12 s asks the
// objects in list order whether the idle limit has passed. One that says yes hands itself back to
// its manager, which moves its holder to a second list, and the same pass empties that list after
// leaving the lock. One lock guards both lists, while an object's time and manager pointer are
// atomics.
QNProc::QNProc(int32_t type) : type_(type), lastUse_(static_cast<uint64_t>(GetRTClock().UtcNow())) {}

void QNProc::Touch() { lastUse_.store(static_cast<uint64_t>(GetRTClock().UtcNow())); }

bool QNProc::RemoveIfUnused() {
  const auto now = static_cast<int64_t>(GetRTClock().UtcNow());
  const auto idle = now - static_cast<int64_t>(lastUse_.load());
  // FILETIME ticks are 100 ns, so the limit is 36,000,000,000 of them. Exactly one hour still
  // counts as in use, and a last use set in the future gives a negative idle time and stays.
  if (idle <= kQNProcIdleSeconds * static_cast<int64_t>(kFileTimeTicksPerSecond))
    return false;
  AppLogPrintf(kAppLogI, "QNProc", "RemoveIfUnsued type %d", static_cast<int>(type_));
  if (QNProcMgr *manager = Manager())
    manager->DeleteProc(this);
  return true;
}

namespace {

class QNProcMgrImpl final : public CThread, public QNProcMgr {
public:
  // The thread starts in the body because its loop uses the lock, the stop monitor and both lists,
  // which are built by then.
  QNProcMgrImpl() : lock_(CreateSmpLock()), stop_(CreateSyncMonitor()) {
    StartThread("QNProcMgrImpl", 0);
  }

  // The thread ends before the lists go, so that no pass walks them while
  // they are released.
  ~QNProcMgrImpl() override {
    stop_->SetRequest();
    StopThread();
    std::vector<RefHolder<QNProc>> procs, deleted;
    {
      SmpLockGuard guard(lock_.get());
      procs.swap(procs_);
      deleted.swap(deleteProcs_);
    }
  }

  bool threadloop() override {
    if (GetRTClock().WaitRequest(*stop_, kQNProcPassMs)) {
      stop_->SetAck();
      return false;
    }
    std::vector<RefHolder<QNProc>> released;
    {
      SmpLockGuard guard(lock_.get());
      // A copy of the holders: RemoveIfUnused changes the list it came from.
      const std::vector<RefHolder<QNProc>> walk = procs_;
      // DeleteProc takes the lock again on this thread, so the lock must be re-entrant. The walk
      // ends at the first removal: three idle objects take three passes.
      for (const RefHolder<QNProc> &proc : walk)
        if (proc->RemoveIfUnused())
          break;
      released.swap(deleteProcs_);
    }
    // Released outside the lock, so that an object's destructor may use the
    // manager.
    return true;
  }

  int32_t Count() override {
    SmpLockGuard guard(lock_.get());
    return static_cast<int32_t>(procs_.size());
  }

  void TouchAll() override {
    SmpLockGuard guard(lock_.get());
    for (const RefHolder<QNProc> &proc : procs_)
      proc->Touch();
  }

  void Add(RefHolder<QNProc> object) override {
    if (!object)
      return;
    SmpLockGuard guard(lock_.get());
    object->SetManager(this);
    procs_.push_back(std::move(object));
  }

  void DeleteProc(QNProc *object) override {
    SmpLockGuard guard(lock_.get());
    for (auto it = procs_.begin(); it != procs_.end(); ++it)
      if (it->get() == object) {
        // The holder moves before the erase, so the reference is not dropped here. An object added
        // twice loses just its first entry.
        deleteProcs_.push_back(std::move(*it));
        procs_.erase(it);
        return;
      }
    AppLogPrintf(kAppLogE, "diVerereImpl", "DeleteProc(%d) Error proc not found _procs(%d) _deleteprocs(%d)",
                 object ? static_cast<int>(object->Type()) : 0, static_cast<int>(procs_.size()),
                 static_cast<int>(deleteProcs_.size()));
  }

private:
  std::unique_ptr<SmpLock> lock_;
  std::unique_ptr<SyncMonitor> stop_;
  std::vector<RefHolder<QNProc>> procs_;
  std::vector<RefHolder<QNProc>> deleteProcs_;
};

} // namespace

QNProcMgr *QNProcMgrFactory() { return new QNProcMgrImpl; }
