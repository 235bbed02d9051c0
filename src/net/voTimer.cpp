#include "net/voTimer.h"

#include "base/ConsoleMsgs.h"
#include "base/ExceptionBarrier.h"
#include "base/TextHelpers.h"
#include "net/voEventFlagGroup.h"
#include "net/voThread.h"
#include "net/voTime.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

class voTimerImpl;

// One row per armed (or fired) timer, in the order the timers were added.
struct TimerEntry {
  voTimerImpl *timer;
  int32_t intervalMs;
  voTimerCB *callback;
  int64_t startMs; // monotonic clock
  bool fired;
  uint64_t arming; // grows with every Start of the timer
};

class TimerMonitor : public voThreadParent {
public:
  static constexpr int32_t kPeriodMs = 100;
  static constexpr int32_t kIdleDueMs = 100000;

  TimerMonitor()
      : group_(CreatevoEventFlagGroup("TimerMonitor")), changed_(group_->CreateFlag(false, false)),
        thread_(CreatevoThread("TimerMonitor_TH", 4096, 1, 0)) {
    thread_->Start(this, kPeriodMs);
  }

  void Add(voTimerImpl *timer, voTimerCB *callback, int32_t intervalMs) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      int64_t now = voMonotonicMilliseconds();
      TimerEntry *row = Find(timer);
      if (row) {
        row->callback = callback;
        row->intervalMs = intervalMs;
        row->startMs = now;
        row->fired = false;
        row->arming = ++armings_;
      } else {
        table_.push_back({timer, intervalMs, callback, now, false, ++armings_});
      }
    }
    changed_->Set();
  }

  void Remove(voTimerImpl *timer) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto it = table_.begin(); it != table_.end(); ++it)
      if (it->timer == timer) {
        table_.erase(it);
        break;
      }
    if (std::this_thread::get_id() != monitorThread_)
      callbackDone_.wait(lock, [&] { return running_ != timer; });
  }

  bool Step() override {
    group_->Wait(changed_, nextDueMs_ + 10);
    struct Due {
      voTimerImpl *timer;
      uint64_t arming;
    };
    std::vector<Due> due;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      monitorThread_ = std::this_thread::get_id();
      nextDueMs_ = kIdleDueMs;
      int64_t now = voMonotonicMilliseconds();
      for (TimerEntry &row : table_) {
        if (row.fired)
          continue;
        int64_t remaining = row.intervalMs - (now - row.startMs);
        if (remaining <= 0) {
          row.fired = true;
          if (row.callback)
            due.push_back({row.timer, row.arming});
        } else if (remaining < nextDueMs_) {
          nextDueMs_ = static_cast<int32_t>(remaining);
        }
      }
    }
    // Each callback runs outside the lock, and only while its timer still
    // has the arming that fell due: a timer cancelled or started again in
    // the meantime is skipped.
    for (const Due &d : due) {
      voTimerCB *callback = nullptr;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        TimerEntry *row = Find(d.timer);
        if (!row || row->arming != d.arming)
          continue;
        callback = row->callback;
        running_ = d.timer;
      }
      RunGuarded("TimerMonitor", "running a timer callback", [callback] { callback->OnTimer(); });
      {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = nullptr;
      }
      callbackDone_.notify_all();
    }
    return true;
  }

private:
  TimerEntry *Find(voTimerImpl *timer) {
    for (TimerEntry &row : table_)
      if (row.timer == timer)
        return &row;
    return nullptr;
  }

  std::mutex mutex_; // guards the table, running_ and monitorThread_
  std::condition_variable callbackDone_;
  std::vector<TimerEntry> table_;
  uint64_t armings_ = 0;
  voTimerImpl *running_ = nullptr; // the timer whose callback runs now
  std::thread::id monitorThread_;
  int32_t nextDueMs_ = kIdleDueMs; // used on the monitor thread only
  std::unique_ptr<voEventFlagGroup> group_;
  voGrpEventFlag *changed_;
  std::unique_ptr<voThread> thread_;
};

TimerMonitor &Monitor() {
  static TimerMonitor *monitor = new TimerMonitor; // runs until the process ends
  return *monitor;
}

class voTimerImpl : public voTimer, public ConsoleMsgs {
public:
  voTimerImpl(TimerMonitor &monitor, const char *name) : ConsoleMsgs("voTimer"), monitor_(monitor) {
    SafeStrCopy(name_, name, sizeof name_);
  }
  ~voTimerImpl() override { Cancel(); }

  bool Start(voTimerCB *callback, int32_t intervalMs) override {
    monitor_.Add(this, callback, intervalMs);
    return true;
  }

  // Logged after the removal, which waits out a running callback: the
  // callback may cancel the timer too, and both log through this object.
  void Cancel() override {
    monitor_.Remove(this);
    Printf(kConsoleDebug, "Timer(%s) Canceled().", name_);
  }

  const char *GetName() override { return name_; }

private:
  TimerMonitor &monitor_;
  char name_[64];
};

} // namespace

voTimer *CreatevoTimer(const char *name) {
  TimerMonitor &monitor = Monitor();
  return new (std::nothrow) voTimerImpl(monitor, name);
}
