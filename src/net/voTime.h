// Time services of the portable layer: a microsecond sleep and a microsecond
// UTC clock.
#pragma once

#include <cstdint>

/// 1000 us and more: sleeps whole milliseconds (the rest is dropped); less:
/// busy-waits on the monotonic clock without yielding.
void voSleepMicroseconds(uint32_t us);
/// The current UTC time in microseconds since 1601-01-01 00:00 UTC.
uint64_t voUtcMicroseconds();
/// (now - start) in seconds.
float voElapsedSeconds(uint64_t startUs, uint64_t nowUs);
/// Milliseconds on the monotonic clock (for ages that a clock change must
/// not shift).
int64_t voMonotonicMilliseconds();
