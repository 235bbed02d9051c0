#include "base/CThread.h"

#include "base/ConsoleMsgs.h"
#include "base/ExceptionBarrier.h"
#include "base/StopWatch.h"
#include "base/TextHelpers.h"

#include <pthread.h>

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <system_error>

namespace {

constexpr const char *kThreadLogSource = "CThread";
constexpr int32_t kFailedStepPauseMs = 100;

} // namespace

CThread::CThread() = default;

CThread::~CThread() {
  // The owner stops the thread in its own destructor: by now the derived
  // parts that its steps use are gone. A thread that ended by itself only
  // remains to be collected.
  assert(!active_.load(std::memory_order_acquire) && "CThread destroyed while its thread runs; stop it first");
  StopThread();
}

bool CThread::StartThread(const char *name, int32_t periodMs) {
  StopThread();
  SafeStrCopy(name_, name, sizeof name_);
  period_ = periodMs < 0 ? 0 : periodMs;
  stopEvent_.Reset();
  startedEvent_.Reset();
  endedEvent_.Reset(); // set again only by the thread's own end
  active_.store(true, std::memory_order_release);
  launch_.store(kLaunching, std::memory_order_release);
  try {
    thread_ = std::thread(&CThread::Body, this);
  } catch (const std::system_error &) {
    active_.store(false, std::memory_order_release);
    endedEvent_.Set();
    return false;
  }
  if (startedEvent_.Wait(startWaitMs_))
    return true;
  // The thread has not come up in time: it must not start working later
  // unseen. Either it comes up right now (and the start counts after all) or
  // it is given up: it then ends before its first step and StopThread, the
  // next StartThread or the destructor collects it.
  int expected = kLaunching;
  if (!launch_.compare_exchange_strong(expected, kGivenUp, std::memory_order_acq_rel))
    return true;
  active_.store(false, std::memory_order_release);
  stopEvent_.Set();
  return false;
}

void CThread::StopThread() {
  if (!thread_.joinable())
    return;
  active_.store(false, std::memory_order_release);
  stopEvent_.Set();
  if (thread_.get_id() == std::this_thread::get_id()) {
    // Called from the step itself: the thread ends after this step and is
    // collected by the owner's next StartThread, StopThread or destructor.
    return;
  }
  if (!endedEvent_.Wait(stopWaitMs_)) {
    AppPrintf(kConsoleWarning, "CThread(%s): thread did not stop within %d ms; waiting for it",
              name_, stopWaitMs_);
    endedEvent_.Wait(kWaitForever);
  }
  thread_.join();
}

void CThread::Body() {
  if (name_[0]) {
    char shortName[16]; // the system keeps 15 characters
    SafeStrCopy(shortName, name_, sizeof shortName);
    pthread_setname_np(pthread_self(), shortName);
  }
  ThreadStarting();
  int expected = kLaunching;
  if (!launch_.compare_exchange_strong(expected, kRunning, std::memory_order_acq_rel)) {
    endedEvent_.Set(); // the owner gave this thread up
    return;
  }
  StopWatch watch;
  char doing[96];
  std::snprintf(doing, sizeof doing, "running a step of thread %s", name_[0] ? name_ : "(unnamed)");
  startedEvent_.Set();
  // The sleeps wait on the stop event, so a stop ends them at once.
  if (period_ > 0)
    stopEvent_.Wait(period_);
  while (active_.load(std::memory_order_acquire)) {
    watch.Restart();
    if (!active_.load(std::memory_order_acquire))
      break;
    // A step that throws is logged and the thread goes on with its next
    // step; a thread without a period then pauses a little, so that a step
    // failing again and again does not fill the log at full speed.
    bool more = true;
    const bool stepped = RunGuarded(kThreadLogSource, doing, [&] { more = threadloop(); });
    if (!more) {
      active_.store(false, std::memory_order_release);
      break;
    }
    int32_t spent = watch.Milliseconds();
    const int32_t pause = stepped ? period_ : std::max(period_, kFailedStepPauseMs);
    if (spent < pause)
      stopEvent_.Wait(pause - spent);
  }
  endedEvent_.Set();
}
