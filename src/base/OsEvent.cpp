#include "base/OsEvent.h"

#include <algorithm>

// A wait on several events registers one Waiter with each of them; Set wakes
// the registered waiters, which then look at every event again. Each event
// has its own mutex; the lock order is always event, then waiter.
struct OsEvent::Waiter {
  std::mutex mutex;
  std::condition_variable wake;
  bool notified = false;

  void Notify() {
    std::lock_guard<std::mutex> lock(mutex);
    notified = true;
    wake.notify_one();
  }
  /// Forgets an earlier Notify before the events are looked at again.
  void Rearm() {
    std::lock_guard<std::mutex> lock(mutex);
    notified = false;
  }
  /// Waits for Notify, for ms < 0 without a limit, otherwise until deadline;
  /// true when notified.
  bool Await(int32_t ms, std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    if (ms < 0) {
      wake.wait(lock, [this] { return notified; });
      return true;
    }
    return wake.wait_until(lock, deadline, [this] { return notified; });
  }
};

std::chrono::steady_clock::time_point OsEvent::Deadline(int32_t ms) {
  auto now = std::chrono::steady_clock::now();
  return ms < 0 ? std::chrono::steady_clock::time_point::max() : now + std::chrono::milliseconds(ms);
}

void OsEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  if (manual_)
    changed_.notify_all();
  else
    changed_.notify_one();
  for (Waiter *w : waiters_)
    w->Notify();
}

void OsEvent::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = false;
}

bool OsEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool OsEvent::TakeLocked() {
  if (!set_)
    return false;
  if (!manual_)
    set_ = false;
  return true;
}

bool OsEvent::Wait(int32_t ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (TakeLocked())
    return true;
  if (ms == 0)
    return false;
  if (ms < 0)
    changed_.wait(lock, [this] { return set_; });
  else if (!changed_.wait_until(lock, Deadline(ms), [this] { return set_; }))
    return false;
  return TakeLocked();
}

int OsEvent::WaitMany(OsEvent *const *list, int count, bool waitAll, int32_t ms) {
  if (!list || count <= 0)
    return -1;
  for (int i = 0; i < count; ++i)
    if (!list[i])
      return -1;
  const auto deadline = Deadline(ms);
  Waiter waiter;

  auto unregister = [&](int upTo) {
    for (int i = 0; i < upTo; ++i) {
      std::lock_guard<std::mutex> lock(list[i]->mutex_);
      auto &ws = list[i]->waiters_;
      ws.erase(std::remove(ws.begin(), ws.end(), &waiter), ws.end());
    }
  };

  if (!waitAll) {
    for (;;) {
      waiter.Rearm();
      // Look at the events in list order, registering with each one that is
      // clear, so that a Set after the look still wakes this wait.
      int found = -1;
      int registered = 0;
      for (int i = 0; i < count && found < 0; ++i) {
        std::lock_guard<std::mutex> lock(list[i]->mutex_);
        if (list[i]->TakeLocked()) {
          found = i;
        } else {
          list[i]->waiters_.push_back(&waiter);
          registered = i + 1;
        }
      }
      if (found >= 0) {
        unregister(registered);
        return found;
      }
      const bool woken = waiter.Await(ms, deadline);
      unregister(count);
      if (!woken) {
        // one last look: an event set right at the deadline still counts
        for (int i = 0; i < count; ++i) {
          std::lock_guard<std::mutex> lock(list[i]->mutex_);
          if (list[i]->TakeLocked())
            return i;
        }
        return -1;
      }
    }
  }

  // Wait for all: lock every event (in address order, so two such waits
  // never dead-lock), look at all of them and take them together.
  std::vector<OsEvent *> sorted(list, list + count);
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return -1;
  for (;;) {
    waiter.Rearm();
    for (OsEvent *e : sorted)
      e->mutex_.lock();
    bool all = std::all_of(sorted.begin(), sorted.end(), [](OsEvent *e) { return e->set_; });
    if (all) {
      for (OsEvent *e : sorted)
        e->TakeLocked();
    } else {
      for (OsEvent *e : sorted)
        e->waiters_.push_back(&waiter);
    }
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
      (*it)->mutex_.unlock();
    if (all)
      return 0;
    const bool woken = waiter.Await(ms, deadline);
    unregister(count);
    if (!woken)
      return -1;
  }
}
