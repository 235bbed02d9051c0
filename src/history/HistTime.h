// Time values of recorded history: HistTime (100-ns units since 1601, UTC),
// the inclusive interval HistTimeInterval, and the day numbering HistDay.
#pragma once

#include <compare>
#include <cstdint>

class HistTime {
public:
  /// 2000-01-01 00:00:00 UTC: the missing time, the epoch of day numbers and
  /// the origin of time averaging.
  static constexpr int64_t kEmpty = 0x01BF53EB256D4000;
  static constexpr int64_t kTicksPerSecond = 10000000;
  static constexpr int64_t kTicksPerDay = 864000000000;

  constexpr HistTime() = default;
  constexpr explicit HistTime(int64_t ticks) : ticks_(ticks) {}
  constexpr HistTime(uint32_t low, uint32_t high)
      : ticks_(static_cast<int64_t>(static_cast<uint64_t>(high) << 32 | low)) {}
  static constexpr HistTime Empty() { return HistTime(kEmpty); }

  void Set(uint32_t low, uint32_t high) { *this = HistTime(low, high); }
  constexpr int64_t Ticks() const { return ticks_; }
  constexpr uint32_t Low() const { return static_cast<uint32_t>(static_cast<uint64_t>(ticks_)); }
  constexpr uint32_t High() const { return static_cast<uint32_t>(static_cast<uint64_t>(ticks_) >> 32); }
  constexpr bool IsEmpty() const { return ticks_ == kEmpty; }

  /// t + seconds x 10,000,000.
  HistTime AddSeconds(int32_t seconds) const { return HistTime(ticks_ + int64_t{seconds} * kTicksPerSecond); }

  // Time accumulator: start at 0, add each record time, divide by the count.
  void AccumulateFrom(HistTime t) { ticks_ += t.ticks_ - kEmpty; }
  /// accumulated / n + empty time (truncating); n must be above 0.
  HistTime FinishAccumulate(int32_t n) const { return HistTime(ticks_ / n + kEmpty); }

  friend constexpr bool operator==(HistTime a, HistTime b) { return a.ticks_ == b.ticks_; }
  friend constexpr auto operator<=>(HistTime a, HistTime b) { return a.ticks_ <=> b.ticks_; }

  /// Stores the two halves, low first.
  void Store(uint8_t out[8]) const;
  static HistTime Load(const uint8_t in[8]);

private:
  int64_t ticks_ = 0;
};

/// Whole days since 2000-01-01 00:00 UTC, truncated toward zero.
using HistDay = int32_t;
inline HistDay HistDayOf(HistTime t) {
  return static_cast<HistDay>((t.Ticks() - HistTime::kEmpty) / HistTime::kTicksPerDay);
}

/// Start and end, both inclusive. Empty when the start is the empty time.
class HistTimeInterval {
public:
  HistTimeInterval() = default;
  HistTimeInterval(HistTime start, HistTime end) : start_(start), end_(end) {}
  HistTimeInterval(uint32_t startLow, uint32_t startHigh, uint32_t endLow, uint32_t endHigh)
      : start_(startLow, startHigh), end_(endLow, endHigh) {}

  HistTime Start() const { return start_; }
  HistTime End() const { return end_; }
  bool IsEmpty() const { return start_.IsEmpty(); }
  /// (end - start) in seconds.
  double Seconds() const;
  /// 0 when t is before the start, 2 after the end, else 1.
  int Classify(HistTime t) const;
  /// How window lies against this interval (the data): 0 disjoint, 1 starts
  /// inside and ends after, 2 starts before and ends inside, 3 inside, 4
  /// covers all of it.
  int Relation(const HistTimeInterval &window) const;
  /// Widens this interval by other (an empty one adopts other).
  void Union(const HistTimeInterval &other);
  /// "Empty Time Interval", or "%s -> %s" of the local date and time texts.
  char *ToText(char *buffer, int size) const;

private:
  HistTime start_ = HistTime::Empty();
  HistTime end_ = HistTime::Empty();
};
