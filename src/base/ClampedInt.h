// Whole numbers of floating-point values read from files, devices and
// servers, which may hold any value: never an undefined conversion.
#pragma once

#include <cstdint>

/// The value cut toward zero, held within the int32 range; NaN gives 0.
constexpr int32_t ClampedInt32(double value) {
  if (!(value == value))
    return 0;
  if (value <= -2147483648.0)
    return INT32_MIN;
  if (value >= 2147483647.0)
    return INT32_MAX;
  return static_cast<int32_t>(value);
}
