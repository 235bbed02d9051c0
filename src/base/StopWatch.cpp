/*
 * Measures time as nanosecond counts of CLOCK_MONOTONIC, which setting the wall clock does not
 * move. Every unit is derived from Ticks, and a frequency of 0 marks a missing clock and makes all
 * results 0.
 */
#include "base/StopWatch.h"

#include <ctime>

namespace {
constexpr int64_t kNanosecondsPerSecond = 1000000000;
} // namespace

int64_t StopWatch::Now() {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
    return 0;
  return static_cast<int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

StopWatch::StopWatch() {
  timespec resolution{};
  if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0) {
    frequency_ = kNanosecondsPerSecond;
    reciprocal_ = 1.0 / static_cast<double>(frequency_);
  }
  Restart();
}

void StopWatch::Restart() {
  if (frequency_)
    start_ = Now();
}

int64_t StopWatch::Ticks(bool restart) {
  if (!frequency_)
    return 0;
  int64_t now = Now();
  // The same reading ends this interval and starts the next, so successive calls with restart lose
  // no time between them.
  int64_t ticks = now - start_;
  if (restart)
    start_ = now;
  return ticks;
}

double StopWatch::Seconds(bool restart) { return TicksToSeconds(Ticks(restart)); }

int32_t StopWatch::Milliseconds(bool restart) {
  int64_t ticks = Ticks(restart);
  return frequency_ ? static_cast<int32_t>(ticks * 1000 / frequency_) : 0;
}

int32_t StopWatch::Microseconds(bool restart) {
  int64_t ticks = Ticks(restart);
  // Dividing by counts per microsecond, here 1000, turns 2,500,000 ticks into 2500.
  return frequency_ ? static_cast<int32_t>(ticks / (frequency_ / 1000000)) : 0;
}

int32_t StopWatch::WholeSeconds(bool restart) {
  int64_t ticks = Ticks(restart);
  return frequency_ ? static_cast<int32_t>(ticks / frequency_) : 0;
}

int32_t StopWatch::Minutes(bool restart) {
  int64_t ticks = Ticks(restart);
  return frequency_ ? static_cast<int32_t>(ticks / 60 / frequency_) : 0;
}
