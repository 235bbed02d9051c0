// What the block classes share beyond the base: reading a parameter from a
// definition that may be missing, the time units of time parameters, the
// stop watch on the run-time clock through which a block measures the time
// between its passes, and a limit that also tames a NaN.
#pragma once

#include "blocks/BlkInput.h"
#include "runtime/RTClock.h"
#include "simulator/SimBlk.h"

#include <cstdint>
#include <type_traits>

/// A field of a block definition, or, without the definition, a value that
/// reads as nothing: an input linked to "--none--" (never readable), an
/// empty name, a zero number.
template <class Def, class Field> const Field &SimParam(const Def *def, Field Def::*field) {
  static const Field none = [] {
    Field f{};
    if constexpr (std::is_base_of_v<BlkInput, Field>) {
      f.Source = kNoneSource;
      f.Dyn = 1;
    }
    return f;
  }();
  return def ? def->*field : none;
}

/// A time parameter in seconds by its unit code: 0 hours, 1 minutes, any
/// other code seconds.
inline float SimTimeSeconds(float value, int32_t unit) {
  if (unit == BlkTimeInput::kHours)
    return value * 3600.0f;
  if (unit == BlkTimeInput::kMinutes)
    return value * 60.0f;
  return value;
}

/// Seconds on the run-time clock since the watch was made or restarted (a
/// test's manual clock sets every pass interval).
class SimStopWatch {
public:
  void Restart() { watch_.Restart(); }
  /// The seconds since the start; restart makes now the new start.
  double Seconds(bool restart = false) { return static_cast<double>(watch_.Milliseconds(restart)) / 1000.0; }

private:
  RTStopWatch watch_;
};

/// value held within lo..hi; a NaN gives lo.
inline float SimLimit(float value, float lo, float hi) {
  if (!(value >= lo))
    return lo;
  return value > hi ? hi : value;
}

/// The entry of block index in values (the block's own value before it
/// stores a new one); the no-value marker outside the array.
inline float SimEntry(SimValues values, int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < values.size() ? values[static_cast<size_t>(index)] : kSimNoValue;
}
