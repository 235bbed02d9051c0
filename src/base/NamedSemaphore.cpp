/*
 * Keeps a counting semaphore in the shared data of a NamedObject, as a POSIX sem_t with its
 * maximum beside it. The opener that creates the object fills in both before anyone else can use
 * them; later openers work with what they find, their own counts being checked but not applied.
 * Waiting and releasing act directly on the shared sem_t, so they reach across processes.
 */
#include "base/NamedSemaphore.h"

#include "base/NamedObject.h"

#include <cerrno>
#include <chrono>
#include <ctime>
#include <semaphore.h>

// The layout is shared by every process that opens the object. A sem_t knows no upper limit, so
// the maximum is stored next to it.
struct NamedSemaphore::Shared {
  sem_t semaphore;
  int32_t maximum;
};

NamedSemaphore::NamedSemaphore(std::shared_ptr<NamedObject> object) : object_(std::move(object)) {}
NamedSemaphore::~NamedSemaphore() = default;

NamedSemaphore::Shared *NamedSemaphore::State() const {
  return static_cast<Shared *>(object_->Data());
}

std::unique_ptr<NamedSemaphore> NamedSemaphore::Open(const char *name, int32_t initial,
                                                     int32_t maximum, bool *created,
                                                     std::string &error) {
  if (maximum < 1 || initial < 0 || initial > maximum) {
    error = "bad semaphore counts";
    return nullptr;
  }
  auto init = [initial, maximum](NamedObject &object, std::string &why) {
    auto *shared = static_cast<Shared *>(object.Data());
    // The 1 makes the semaphore usable between processes; with 0 it would serve the threads of one
    // process only.
    if (sem_init(&shared->semaphore, 1, static_cast<unsigned>(initial)) != 0) {
      why = "cannot make a semaphore";
      return false;
    }
    shared->maximum = maximum;
    return true;
  };
  auto object =
      NamedObject::Open(NamedObject::Kind::Semaphore, name, sizeof(Shared), init, created, error);
  if (!object)
    return nullptr;
  return std::unique_ptr<NamedSemaphore>(new NamedSemaphore(std::move(object)));
}

bool NamedSemaphore::Wait(int32_t ms) {
  sem_t *semaphore = &State()->semaphore;
  if (ms < 0) {
    while (sem_wait(semaphore) != 0)
      if (errno != EINTR)
        return false;
    return true;
  }
  if (ms == 0)
    return sem_trywait(semaphore) == 0;
  // sem_timedwait takes a wall-clock deadline; the limit itself is kept on
  // the monotonic clock, so a clock change neither shortens nor stretches it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
      return sem_trywait(semaphore) == 0;
    // A time-out ends only this slice: a wait of 250 ms runs as about 100, 100 and 50.
    auto step = std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(100));
    timespec until{};
    clock_gettime(CLOCK_REALTIME, &until);
    // Carries full seconds over, as sem_timedwait rejects a tv_nsec of 1000000000 or more: 950 ms
    // plus a 100 ms step gives one second and 50000000 ns.
    long long ns = until.tv_nsec + std::chrono::duration_cast<std::chrono::nanoseconds>(step).count();
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    if (sem_timedwait(semaphore, &until) == 0)
      return true;
    if (errno != ETIMEDOUT && errno != EINTR)
      return false;
  }
}

bool NamedSemaphore::Release() {
  Shared *shared = State();
  int value = 0;
  if (sem_getvalue(&shared->semaphore, &value) != 0 || value >= shared->maximum)
    return false;
  return sem_post(&shared->semaphore) == 0;
}

int32_t NamedSemaphore::Count() const {
  int value = 0;
  sem_getvalue(&State()->semaphore, &value);
  return value;
}
