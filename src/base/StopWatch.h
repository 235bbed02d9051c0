// StopWatch: elapsed time on the monotonic clock, cheap enough to bracket
// every step of a worker thread.
#pragma once

#include <cstdint>

class StopWatch {
public:
  /// Reads the clock's frequency and starts.
  StopWatch();

  /// Starts again from now.
  void Restart();
  /// Clock counts since the start; restart makes now the new start.
  int64_t Ticks(bool restart = false);
  double Seconds(bool restart = false);
  int32_t Milliseconds(bool restart = false);
  int32_t Microseconds(bool restart = false);
  int32_t WholeSeconds(bool restart = false);
  int32_t Minutes(bool restart = false);
  double TicksToSeconds(int64_t ticks) const { return static_cast<double>(ticks) * reciprocal_; }
  /// Counts per second (0 when the platform has no such clock).
  int64_t Frequency() const { return frequency_; }

private:
  static int64_t Now();

  int64_t start_ = 0;
  int64_t frequency_ = 0;
  double reciprocal_ = 0.0;
};
