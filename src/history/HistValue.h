// HistValue: the {value, min, max} float triple of one point in one history
// record, and HistAverage, the accumulator that averages such triples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
  /// The three floats little-endian: value, min, max.
  void Store(uint8_t out[12]) const;
  static HistValue Load(const uint8_t in[12]);
};
static_assert(sizeof(HistValue) == 12);

/// {sum, running min, running max} of the triples averaged into one record.
/// The sum is a double and is rounded to a float only when finished, so a
/// constant averages to itself exactly and the mean of finite floats stays
/// finite; the records themselves keep their three floats.
struct HistAverage {
  double sum = 0.0;
  float min = HistValue::kLargest;
  float max = HistValue::kUnset;

  void Reset() { *this = HistAverage(); }
  /// Adds v's value to the sum, lowers min to v.min, raises max to v.max.
  void Accumulate(const HistValue &v) {
    sum += v.value;
    min = v.min < min ? v.min : min;
    max = v.max > max ? v.max : max;
  }
  /// A raw sample: value, min and max all v.
  void Accumulate(float v) { Accumulate(HistValue{v, v, v}); }
  /// {sum / n, min, max}; n is the number of triples accumulated (at least 1).
  HistValue Finish(int32_t n) const { return {static_cast<float>(sum / n), min, max}; }
};

/// The record of the sums, one per point, each finished over n.
inline std::vector<HistValue> FinishAverages(const std::vector<HistAverage> &sums, int32_t n) {
  std::vector<HistValue> record(sums.size());
  for (std::size_t p = 0; p < sums.size(); ++p)
    record[p] = sums[p].Finish(n);
  return record;
}

/// {segment, record}; {-1, -1} is no position.
struct HistRecordPos {
  int32_t segment = -1;
  int32_t record = -1;
  bool IsValid() const { return segment >= 0 && record >= 0; }
  friend bool operator==(const HistRecordPos &, const HistRecordPos &) = default;
};
