/*
 * Puts a one-shot timer behind the watchdog interface: Kick starts it with the fixed interval, and
 * its expiry is passed to the parent on the timer's thread. The parent is not owned and must
 * outlive the watchdog.
 */
#include "net/voWatchdog.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "net/voTimer.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

class voWatchdogImpl : public voWatchdog, public voTimerCB {
public:
  voWatchdogImpl(voWatchdogParent *parent, int32_t intervalMs)
      : parent_(parent), intervalMs_(intervalMs), timer_(CreatevoTimer("voWatchdogImpl")) {}
  // Done here, while the object is still whole, because a timer callback may be running.
  ~voWatchdogImpl() override { timer_.reset(); }

  void Kick() override {
    if (timer_)
      timer_->Start(this, intervalMs_);
  }
  void Stop() override {
    if (timer_)
      timer_->Cancel();
  }
  const char *GetName() override {
    std::lock_guard<std::mutex> guard(lock_);
    // The copy lets the caller read the text after the lock is released, while SetName may already
    // be replacing it.
    SafeStrCopy(snapshot_, text_, kTextSize);
    return snapshot_;
  }
  void SetName(const char *text) override {
    std::lock_guard<std::mutex> guard(lock_);
    SafeStrCopy(text_, text ? text : "", kTextSize);
  }

  void OnTimer() override {
    if (parent_)
      parent_->OnExpired();
  }

private:
  voWatchdogParent *parent_;
  int32_t intervalMs_;
  std::mutex lock_; // guards text_
  char text_[kTextSize] = {};
  char snapshot_[kTextSize] = {};
  RefHolder<voTimer> timer_;
};

} // namespace

voWatchdog *CreatevoWatchdog(voWatchdogParent *parent, int32_t intervalMs) {
  return new (std::nothrow) voWatchdogImpl(parent, intervalMs);
}

char *voFormatStatusText(char *buffer, int32_t size, const char *source, int line, const char *format, ...) {
  if (!buffer || size <= 0)
    return buffer;
  buffer[0] = 0;
  if (!format)
    return buffer;
  int used = std::snprintf(buffer, static_cast<size_t>(size), "%s:%d: ", source ? source : "", line);
  // The prefix alone filled the buffer, so no room is left for the text.
  if (used < 0 || used >= size)
    return buffer;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, static_cast<size_t>(size - used), format, args);
  va_end(args);
  return buffer;
}
