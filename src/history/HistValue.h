// HistValue: the {value, min, max} float triple of one point in one history
// record, also used as the averaging accumulator {sum, min, max}.
#pragma once

#include <cstdint>

struct HistValue {
  /// The unset value -1e37 (bits 0xFCF0BDC2).
  static constexpr float kUnset = -1e37f;
  static constexpr float kLargest = 3.40282347e38f;

  float value = kUnset;
  float min = kUnset;
  float max = kUnset;

  static HistValue Unset() { return {}; }
  void Set(float v) { value = min = max = v; }
  void ResetUnset() { *this = HistValue(); }
  void ResetAccumulator() { *this = {0.0f, kLargest, kUnset}; }
  /// Adds v's value to the sum, lowers min to v.min, raises max to v.max.
  void Accumulate(const HistValue &v) {
    value += v.value;
    if (v.min < min)
      min = v.min;
    if (v.max > max)
      max = v.max;
  }
  /// Divides the sum by n (min and max stay).
  void Finish(int32_t n) { value /= static_cast<float>(n); }
  /// The three floats little-endian: value, min, max.
  void Store(uint8_t out[12]) const;
  static HistValue Load(const uint8_t in[12]);
};
static_assert(sizeof(HistValue) == 12);

/// {segment, record}; {-1, -1} is no position.
struct HistRecordPos {
  int32_t segment = -1;
  int32_t record = -1;
  bool IsValid() const { return segment >= 0 && record >= 0; }
  friend bool operator==(const HistRecordPos &, const HistRecordPos &) = default;
};
