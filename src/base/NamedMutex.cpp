#include "base/NamedMutex.h"

#include "base/NamedObject.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace {

using Clock = std::chrono::steady_clock;

// Waits that poll another process's hold look again after at most this long.
constexpr std::chrono::milliseconds kMaxPoll(10);

// Every release in this process advances the generation, so that waits on
// several mutexes wake at once instead of at their next poll.
struct ReleaseNews {
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t generation = 0;
};

ReleaseNews &News() {
  static ReleaseNews *news = new ReleaseNews; // lives until the process ends
  return *news;
}

void AnnounceRelease() {
  ReleaseNews &news = News();
  {
    std::lock_guard<std::mutex> lock(news.mutex);
    ++news.generation;
  }
  news.changed.notify_all();
}

Clock::time_point Deadline(int32_t ms) {
  return ms < 0 ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(ms);
}

int32_t MillisecondsLeft(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max())
    return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int32_t>(left.count()) : 0;
}

} // namespace

std::unique_ptr<NamedMutex> NamedMutex::Open(const char *name, bool initialOwner, bool *created,
                                             std::string &error) {
  bool made = false;
  auto takeAtOnce = [initialOwner](NamedObject &object, std::string &why) {
    if (!initialOwner)
      return true;
    // Nobody else has the object yet, so neither lock can be busy.
    if (!object.Local().Wait(0) || !object.LockProcess(false)) {
      why = "cannot take a new mutex";
      return false;
    }
    return true;
  };
  auto object = NamedObject::Open(NamedObject::Kind::Mutex, name, 0, takeAtOnce, &made, error);
  if (created)
    *created = made;
  if (!object)
    return nullptr;
  return std::unique_ptr<NamedMutex>(new NamedMutex(std::move(object)));
}

NamedMutex::~NamedMutex() = default;

bool NamedMutex::HeldByCaller() const { return object_->Local().Depth() > 0; }

bool NamedMutex::Wait(int32_t ms) {
  const auto deadline = Deadline(ms);
  OsMutex &local = object_->Local();
  if (!local.Wait(ms))
    return false;
  if (local.Depth() > 1)
    return true; // this process already holds the cross-process lock
  if (ms < 0) {
    if (object_->LockProcess(true))
      return true;
  } else {
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      if (object_->LockProcess(false))
        return true;
      int32_t left = MillisecondsLeft(deadline);
      if (left == 0)
        break;
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
          pause, std::chrono::milliseconds(left)));
      pause = std::min(pause * 2, kMaxPoll);
    }
  }
  local.Release(); // only this thread's claim: nothing was held
  return false;
}

bool NamedMutex::Release() {
  OsMutex &local = object_->Local();
  int depth = local.Depth();
  if (depth == 0)
    return false;
  if (depth == 1)
    object_->UnlockProcess();
  local.Release();
  if (depth == 1)
    AnnounceRelease();
  return true;
}

int NamedMutex::WaitAny(NamedMutex *const *list, int count, int32_t ms) {
  if (!list || count <= 0)
    return -1;
  const auto deadline = Deadline(ms);
  ReleaseNews &news = News();
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    uint64_t seen;
    {
      std::lock_guard<std::mutex> lock(news.mutex);
      seen = news.generation;
    }
    for (int i = 0; i < count; ++i)
      if (list[i] && list[i]->Wait(0))
        return i;
    int32_t left = MillisecondsLeft(deadline);
    if (left == 0)
      return -1;
    // Wake on a release in this process, or poll for one in another.
    auto step = left < 0 ? pause : std::min<std::chrono::milliseconds>(pause, std::chrono::milliseconds(left));
    std::unique_lock<std::mutex> lock(news.mutex);
    news.changed.wait_for(lock, step, [&] { return news.generation != seen; });
    pause = std::min(pause * 2, kMaxPoll);
  }
}
