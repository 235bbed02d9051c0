/*
 * Decides whether a history window has moved or changed enough since the last request to be asked
 * for again.
 */
#include "nodepagescore/HistRequest.h"

#include <cmath>
#include <cstdint>

namespace {
constexpr double kTicksPerSecond = 10000000.0;

// The signed cast makes a reversed window negative.
double Seconds(FILETIME from, FILETIME to) {
  return static_cast<double>(static_cast<int64_t>(to - from)) / kTicksPerSecond;
}
} // namespace

bool HistNeedsRequest(const HistRequestState &last, FILETIME start, FILETIME end) {
  if (last.force)
    return true;
  if (start < last.lastStart)
    return true;
  const double span = Seconds(start, end);
  const double lastSpan = Seconds(last.lastStart, last.lastEnd);
  // A span of 3637 s gives a step of 36 s; under 100 s the step is 0.
  const auto step = static_cast<int64_t>(span / 100.0);
  if (static_cast<int64_t>(std::fabs(span - lastSpan)) > step)
    return true;
  return static_cast<int64_t>(end) > static_cast<int64_t>(last.lastEnd) + step * static_cast<int64_t>(kTicksPerSecond);
}
