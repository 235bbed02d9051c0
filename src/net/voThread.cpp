/*
 * Runs an owner's step function on a thread until a stop is requested or the step declines to go
 * on. Start, Stop and the loop share stopMonitor_ and running_: Stop posts a request and waits for
 * an acknowledgement, and the loop acknowledges before it ends. Ending the underlying thread is a
 * separate step, done by the next Start or by the destructor.
 */
#include "net/voThread.h"

#include "base/CThread.h"
#include "base/ConsoleMsgs.h"
#include "base/RefHolder.h"
#include "base/SyncMonitor.h"
#include "base/TextHelpers.h"

#include <atomic>
#include <cstdio>
#include <new>
#include <string>

namespace {

// "<name>:TH" cut to 31 characters.
std::string ThreadLogName(const char *name) {
  char full[300];
  std::snprintf(full, sizeof full, "%.250s:TH", name ? name : "");
  full[31] = 0;
  return full;
}

class voThreadImpl : public CThread, public voThread, public ConsoleMsgs {
public:
  explicit voThreadImpl(const char *name)
      : ConsoleMsgs(ThreadLogName(name).c_str()), stopMonitor_(CreateSyncMonitor()) {
    SafeStrCopy(threadName_, ThreadLogName(name).c_str(), sizeof threadName_);
  }

  ~voThreadImpl() override {
    Stop();
    StopThread(); // before the members the loop uses go
  }

  bool Start(voThreadParent *parent, int32_t periodMs) override {
    StopThread(); // a thread that was told to stop ends before the monitor is reset
    parent_ = parent;
    period_ = periodMs < 0 ? 0 : periodMs;
    stopMonitor_->Reset();
    // Set before the thread exists: a first step that ends at once clears it, and a later store
    // here would bring it back to true.
    running_.store(true, std::memory_order_release);
    if (StartThread(threadName_, 0))
      return true;
    running_.store(false, std::memory_order_release);
    return false;
  }

  void Stop() override {
    if (!running_.load(std::memory_order_acquire))
      return;
    stopMonitor_->SetRequest();
    if (stopMonitor_->WaitAck(kStopWaitMs))
      Printf(kConsoleInfo, "Stopped thread %s.", threadName_);
    else
      Printf(kConsoleWarning, "Timed out waiting to stop thread %s.", threadName_);
    running_.store(false, std::memory_order_release);
  }

  bool IsRunning() const override { return running_.load(std::memory_order_acquire); }

  bool threadloop() override {
    // Serves as both the pause between steps and the stop check, so a request cuts a long period
    // short.
    if (stopMonitor_->WaitRequest(period_)) {
      stopMonitor_->SetAck();
      return false;
    }
    if (parent_ && parent_->Step())
      return true;
    // A Stop that is already waiting is released here too, although the loop has not read its
    // request.
    stopMonitor_->SetAck();
    running_.store(false, std::memory_order_release);
    return false;
  }

private:
  RefHolder<SyncMonitor> stopMonitor_;
  voThreadParent *parent_ = nullptr;
  int32_t period_ = 0;
  std::atomic<bool> running_{false};
  char threadName_[64];
};

} // namespace

voThread *CreatevoThread(const char *name, int32_t, int32_t, int32_t) {
  return new (std::nothrow) voThreadImpl(name);
}
