/*
 * Keeps the owner and a count of takes under an internal mutex held only briefly; waiting threads
 * sleep on a condition variable until the count is 0.
 */
#include "base/OsMutex.h"

#include <chrono>

bool OsMutex::Wait(int32_t ms) {
  const auto self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  if (depth_ > 0 && owner_ == self) {
    ++depth_;
    return true;
  }
  auto isFree = [this] { return depth_ == 0; };
  if (ms < 0)
    freed_.wait(lock, isFree);
  else if (!freed_.wait_for(lock, std::chrono::milliseconds(ms), isFree))
    return false;
  owner_ = self;
  depth_ = 1;
  return true;
}

bool OsMutex::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (depth_ == 0 || owner_ != std::this_thread::get_id())
      return false;
    if (--depth_ > 0)
      return true;
    owner_ = std::thread::id();
  }
  // One wake-up is enough, as only one waiter can take it; unlocking first spares that thread
  // blocking on mutex_.
  freed_.notify_one();
  return true;
}

int OsMutex::Depth() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return depth_ > 0 && owner_ == std::this_thread::get_id() ? depth_ : 0;
}
