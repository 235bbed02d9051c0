// CommDefStamps: the definition stamps a comm run time keeps from its last
// synchronisation, and the stamp sum every comm run time answers.
#pragma once

#include "defs/DefStamps.h"

#include <cstdint>
#include <mutex>

/// The comm's stamps behind a mutex of their own, taken last: it may be taken
/// while a comm holds its device lock, never the other way round.
class CommDefStamps {
public:
  CommDefStamps() = default;
  explicit CommDefStamps(const DefStamps &stamps) : stamps_(stamps) {}

  DefStamps Get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return stamps_;
  }
  void Set(const DefStamps &stamps) {
    std::lock_guard<std::mutex> hold(lock_);
    stamps_ = stamps;
  }
  /// When the second stamp equals oldStamp it becomes newStamp (true);
  /// otherwise nothing changes (false).
  bool UpdateSecond(int64_t oldStamp, int64_t newStamp) {
    std::lock_guard<std::mutex> hold(lock_);
    if (stamps_.Second() != oldStamp)
      return false;
    stamps_.SetSecond(newStamp);
    return true;
  }
  /// Both stamps plus devices (the sum of the devices' second stamps),
  /// wrapping at 64 bits.
  int64_t SumWith(uint64_t devices) const {
    std::lock_guard<std::mutex> hold(lock_);
    return static_cast<int64_t>(static_cast<uint64_t>(stamps_.First()) + static_cast<uint64_t>(stamps_.Second()) +
                                devices);
  }

private:
  mutable std::mutex lock_;
  DefStamps stamps_;
};
