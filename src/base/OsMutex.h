// OsMutex: an in-process mutex owned by the thread that took it: re-entrant,
// with a time limit on the wait, and a release by any other thread refused.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class OsMutex {
public:
  OsMutex() = default;
  OsMutex(const OsMutex &) = delete;
  OsMutex &operator=(const OsMutex &) = delete;

  /// Takes the mutex, waiting at most ms (negative: without limit; 0: only
  /// tries). True when the calling thread holds it afterwards; the owner may
  /// take it again, and each take needs its release.
  bool Wait(int32_t ms);
  /// Gives back one take. False, changing nothing, when the calling thread
  /// does not hold the mutex.
  bool Release();
  /// How many takes the calling thread holds (0 when it is not the owner).
  int Depth() const;

private:
  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::thread::id owner_;
  int depth_ = 0;
};
