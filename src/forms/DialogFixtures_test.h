// Test helpers of the prompt and progress dialogs: a gate a worker waits at
// until the test opens it, the percentage a progress bar shows, and a wait on
// the GUI thread for what a worker reports.
#pragma once

#include "forms/ControlWidgets.h"
#include "forms/Form.h"
#include "forms/testkit/FormHarness.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dialogfixtures {

/// A latch: wait blocks until open is called (or the generous limit, which
/// only a hang reaches, runs out).
class Gate {
public:
  void open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  /// Counts the waiters, so a test can wait until a worker is inside.
  bool wait() {
    std::unique_lock<std::mutex> hold(lock_);
    ++waiting_;
    changed_.notify_all();
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return open_; });
  }
  bool waitForWaiter(int count = 1) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return waiting_ >= count; });
  }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
  int waiting_ = 0;
};

/// The percentage a drawn progress bar shows, as text; "hidden" when it is not shown.
inline std::string BarPercent(FormHarness &harness, Form &form, int32_t id) {
  auto *bar = dynamic_cast<CustomProgressBar *>(harness.widget(form, id));
  if (!bar)
    return "none";
  return std::to_string(static_cast<int>(std::lround(bar->fraction() * 100)));
}

/// Lets the GUI thread deliver what workers post until done answers true;
/// false only when a generous limit ran out.
inline bool SettleUntil(FormHarness &harness, const std::function<bool()> &done) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > limit)
      return false;
    harness.settle();
    std::this_thread::yield();
  }
  return true;
}

} // namespace dialogfixtures
