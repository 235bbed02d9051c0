// voWatchdog: a one-shot alarm on the process timer. Each Kick arms it
// afresh; when a whole interval passes without a Kick, its parent's
// OnExpired runs once on the timer thread. The watchdog also keeps a short
// text that its owner updates to say what it was doing last.
#pragma once

#include <cstdint>

class voWatchdogParent {
public:
  virtual void OnExpired() = 0;

protected:
  ~voWatchdogParent() = default;
};

class voWatchdog {
public:
  static constexpr int32_t kTextSize = 256;

  /// Cancels the timer; a running OnExpired finishes first.
  virtual ~voWatchdog() = default;
  /// Arms the timer, or restarts its interval.
  virtual void Kick() = 0;
  /// Disarms it; a running OnExpired finishes first.
  virtual void Stop() = 0;
  /// A copy of the text (empty until the owner set one), valid until the next
  /// GetName.
  virtual const char *GetName() = 0;
  /// Replaces the text (cut to 255 characters); callable from any thread.
  virtual void SetName(const char *text) = 0;
};

/// Not armed until the first Kick. Null when memory runs out.
voWatchdog *CreatevoWatchdog(voWatchdogParent *parent, int32_t intervalMs);

/// Writes "<source>:<line>: " and the formatted text into buffer, cut so that
/// the whole and its terminator fit size; an empty text without a format.
/// Returns buffer.
char *voFormatStatusText(char *buffer, int32_t size, const char *source, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));
