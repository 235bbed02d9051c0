// The system run-time clock, the manual clock of the tests and the stop watch.
#include "runtime/RTClock.h"

#include "base/FileTime.h"
#include "base/OsEvent.h"
#include "base/SyncMonitor.h"

#include <atomic>
#include <chrono>

namespace {

// Gives the run-time threads their time and timed waits, either from the system or from a count
// that a test moves by hand. One atomic pointer names the clock in force, and null stands for the
// system clock. WaitRequest and WaitEvent wrap their target in a callable, and the clock's Wait
// chooses the real milliseconds it gets: the system clock passes the full time, the manual clock
// passes 0 and polls.
class SystemRTClock final : public RTClock {
public:
  int64_t UtcNow() override { return static_cast<int64_t>(UtcFileTimeNow()); }
  int64_t LocalNow() override { return static_cast<int64_t>(LocalFileTimeNow()); }
  int64_t Milliseconds() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  bool Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) override { return signalled(ms); }
};

SystemRTClock systemRTClock;
std::atomic<RTClock *> installedRTClock{nullptr};

// How often a manual clock's wait looks at its signal, in real milliseconds.
constexpr int32_t kManualPollMs = 5;
constexpr int64_t kTicksPerMs = 10000;

} // namespace

bool RTClock::WaitRequest(SyncMonitor &monitor, int32_t ms) {
  return Wait([&monitor](int32_t realMs) { return monitor.WaitRequest(realMs); }, ms);
}

bool RTClock::WaitEvent(OsEvent &event, int32_t ms) {
  return Wait([&event](int32_t realMs) { return event.Wait(realMs); }, ms);
}

RTClock &GetRTClock() {
  RTClock *clock = installedRTClock.load(std::memory_order_acquire);
  return clock ? *clock : systemRTClock;
}

void SetRTClock(RTClock *clock) { installedRTClock.store(clock, std::memory_order_release); }

void RTStopWatch::Restart() { start_ = GetRTClock().Milliseconds(); }

int64_t RTStopWatch::Milliseconds(bool restart) {
  const int64_t now = GetRTClock().Milliseconds();
  const int64_t elapsed = now - start_;
  if (restart)
    start_ = now;
  return elapsed;
}

ManualRTClock::ManualRTClock(bool install, int64_t utc, int32_t localOffsetSeconds)
    : utc_(utc), localOffsetSeconds_(localOffsetSeconds) {
  if (install) {
    SetRTClock(this);
    installed_ = true;
  }
}

ManualRTClock::~ManualRTClock() {
  if (installed_)
    SetRTClock(nullptr);
}

int64_t ManualRTClock::UtcNow() {
  std::lock_guard<std::mutex> hold(mutex_);
  return utc_;
}

int64_t ManualRTClock::LocalNow() {
  std::lock_guard<std::mutex> hold(mutex_);
  // The offset is widened first because the product outgrows 32 bits: 3600 s gives 3600 * 1000 *
  // 10000 = 36000000000 ticks.
  return utc_ + int64_t{localOffsetSeconds_} * 1000 * kTicksPerMs;
}

int64_t ManualRTClock::Milliseconds() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ms_;
}

bool ManualRTClock::Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  // With ms zero or negative the end has already come, so the signal is tested once and the wait
  // returns.
  const int64_t end = ms_ + (ms > 0 ? ms : 0);
  ++waitsBegun_;
  changed_.notify_all();
  for (;;) {
    // The signal is tested with the mutex free, so Advance and readings on other threads are not
    // held up.
    lock.unlock();
    if (signalled(0))
      return true;
    lock.lock();
    if (ms_ >= end)
      return false;
    // A signal does not notify changed_, so it is looked for again every 5 ms; Advance wakes the
    // wait sooner.
    changed_.wait_for(lock, std::chrono::milliseconds(kManualPollMs));
  }
}

void ManualRTClock::Advance(int64_t ms) {
  std::lock_guard<std::mutex> hold(mutex_);
  ms_ += ms;
  utc_ += ms * kTicksPerMs;
  changed_.notify_all();
}

int64_t ManualRTClock::WaitsBegun() {
  std::lock_guard<std::mutex> hold(mutex_);
  return waitsBegun_;
}

bool ManualRTClock::WaitForWaitsBegun(int64_t count, int32_t limitMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return waitsBegun_ > count; });
}

bool ManualRTClock::Step(int64_t ms, int32_t limitMs) {
  // Read before the clock moves: a later reading could already count the thread's next wait, and
  // the step would then wait for one more.
  const int64_t before = WaitsBegun();
  Advance(ms);
  return WaitForWaitsBegun(before, limitMs);
}
