// HistDataRecord: one stored history record (a time and one HistValue per
// point), its owning form HistDataRecordImpl and the blank record.
#pragma once

#include "history/HistTime.h"
#include "history/HistValue.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class HistDataRecord {
public:
  virtual ~HistDataRecord() = default;
  virtual HistTime *Time() = 0;
  /// The point's value; null for a point outside the record.
  virtual HistValue *Value(int32_t point) = 0;
};

class HistDataRecordImpl final : public HistDataRecord {
public:
  /// Time 0 and every value unset.
  explicit HistDataRecordImpl(int32_t points) : values_(static_cast<size_t>(points < 0 ? 0 : points)) {}
  /// The time and a copy of points values.
  HistDataRecordImpl(HistTime time, const HistValue *values, int32_t points)
      : time_(time), values_(values, values + (points < 0 ? 0 : points)) {}

  HistTime *Time() override { return &time_; }
  HistValue *Value(int32_t point) override {
    return point >= 0 && static_cast<size_t>(point) < values_.size() ? &values_[static_cast<size_t>(point)] : nullptr;
  }
  int32_t PointCount() const { return static_cast<int32_t>(values_.size()); }
  const HistValue *Values() const { return values_.data(); }
  HistValue *Values() { return values_.data(); }

private:
  HistTime time_;
  std::vector<HistValue> values_;
};

/// The record of nothing: its time is the time of the call (UTC now), its
/// values unset. Each caller gets its own object.
class HistDataRecordBlank final : public HistDataRecord {
public:
  HistTime *Time() override;
  HistValue *Value(int32_t) override {
    value_ = HistValue::Unset();
    return &value_;
  }

private:
  HistTime time_;
  HistValue value_;
};
