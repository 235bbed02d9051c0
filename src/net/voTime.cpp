/*
 * Sleeps and reads clocks: the system clock for UTC time, the steady clock for short waits and
 * ages.
 */
#include "net/voTime.h"

#include <chrono>
#include <thread>

namespace {
// Microseconds from 1601-01-01 to 1970-01-01.
constexpr uint64_t kEpochDifferenceUs = 11644473600ULL * 1000000ULL;
} // namespace

void voSleepMicroseconds(uint32_t us) {
  // 1999 sleeps for 1 ms; 999 spins for the full time.
  if (us >= 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(us / 1000));
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(us);
  while (std::chrono::steady_clock::now() < until) {
  }
}

uint64_t voUtcMicroseconds() {
  auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  return static_cast<uint64_t>(since1970.count()) + kEpochDifferenceUs;
}

float voElapsedSeconds(uint64_t startUs, uint64_t nowUs) {
  // The unsigned difference is read as signed, so a start later than now gives a negative time:
  // start 5000000 and now 3000000 give -2.0.
  auto difference = static_cast<int64_t>(nowUs - startUs);
  return static_cast<float>(static_cast<double>(difference) / 1000000.0);
}

int64_t voMonotonicMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
