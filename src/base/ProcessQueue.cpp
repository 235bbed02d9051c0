#include "base/ProcessQueue.h"

#include "base/CThread.h"
#include "base/ExceptionBarrier.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>

BoolResult &FormatToString(BoolResult &result, const char *format, ...) {
  char text[1024];
  text[0] = 0;
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
  }
  result.ok = false;
  result.text = text;
  return result;
}

namespace {

// One lock guards the ring, the stop and the processor change. The thread
// serves every job it finds in one pass and sleeps only when none is left;
// a producer signals it only then, so a job posted behind others costs no
// wake-up (a thread hand-off is the dearest step of a served request). It
// sleeps without a time-out on a word of its own that every change it waits
// for bumps and wakes (a futex), not on a condition variable: one that
// wakes from a condition variable takes the lock back marked as contended,
// and its next unlock makes a system call for nobody. Not std::atomic's
// wait either: the library spins before it sleeps and yields the processor
// in the spin, about ten more system calls for every served request. A
// served job of a usual size is kept for a later post, which then copies
// into its room instead of allocating.
class ProcessQueueImpl : public ProcessQueue, public CThread {
public:
  explicit ProcessQueueImpl(int32_t syncWaitMs) : syncWaitMs_(syncWaitMs) {}

  ~ProcessQueueImpl() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
      sleeping_ = false;
    }
    Wake();
    StopThread();
  }

  BoolResult &Post(BoolResult &result, std::span<const ProcessItem> items) override {
    return Post(result, nullptr, items);
  }

  BoolResult &Post(BoolResult &result, std::unique_ptr<ProcessWork> work,
                   std::span<const ProcessItem> items) override {
    for (const ProcessItem &item : items)
      if (item.length < 0 || (item.length > 0 && !item.data))
        return FormatToString(result, "Process Queue: bad item length %d", item.length);
    std::unique_ptr<ProcessJob> job;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spares_.empty()) {
        job = std::move(spares_.back());
        spares_.pop_back();
      }
    }
    if (!job)
      job = std::make_unique<ProcessJob>();
    job->Assign(items);
    job->SetWork(std::move(work));
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      const int32_t next = (write_ + 1) % kRingSlots;
      if (next == read_)
        return FormatToString(result, "Process Queue Full"); // the job is freed after the lock
      slots_[write_] = std::move(job);
      write_ = next;
      wake = sleeping_;
      sleeping_ = false; // one producer wakes it
    }
    if (wake)
      Wake();
    result.ok = true;
    result.text.clear();
    return result;
  }

  int Sync(QueueProcessor *processor) override {
    std::lock_guard<std::mutex> serial(syncSerial_);
    std::unique_lock<std::mutex> lock(mutex_);
    requested_ = processor;
    pending_ = true;
    sleeping_ = false;
    Wake();
    if (acked_.wait_for(lock, std::chrono::milliseconds(syncWaitMs_), [this] { return !pending_; }))
      return 0;
    pending_ = false; // withdrawn: the thread must not install it later
    return -1;
  }

  bool threadloop() override {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stop_)
        return false;
      if (pending_) {
        processor_ = requested_;
        pending_ = false;
        acked_.notify_all();
        continue;
      }
      if (processor_ && read_ != write_)
        break;
      // Jobs wait without a processor until a Sync installs one.
      sleeping_ = true;
      const uint32_t seen = wakes_.load(std::memory_order_acquire);
      lock.unlock();
      // A wake between the unlock and the wait has changed the word: the
      // wait then returns at once.
      syscall(SYS_futex, &wakes_, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
      lock.lock();
      sleeping_ = false; // also after a wake-up nobody made
    }
    // Every job waiting is served in this one pass; a stop or a Sync ends
    // the pass between two jobs.
    while (read_ != write_ && !stop_ && !pending_) {
      std::unique_ptr<ProcessJob> job = std::move(slots_[read_]);
      read_ = (read_ + 1) % kRingSlots;
      lock.unlock();
      // A job that throws is logged; the jobs behind it are still served.
      RunGuarded("ProcessQueue", "processing a queued job", [&] { processor_->Process(job.get()); });
      if (job->BlockCapacity() > kSpareJobBytes)
        job.reset();
      else
        job->SetWork(nullptr); // what it holds goes now, not at its reuse
      lock.lock();
      if (job)
        Keep(std::move(job));
    }
    return true;
  }

private:
  // Bumps the thread's word and wakes it (the lock need not be held).
  void Wake() {
    wakes_.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, &wakes_, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }

  static constexpr size_t kSpareJobs = 4;
  static constexpr size_t kSpareJobBytes = 16 * 1024; // a larger job's room is freed

  // With the lock held: a served job whose room is not large is kept for
  // reuse while few are kept.
  void Keep(std::unique_ptr<ProcessJob> job) {
    if (spares_.size() < kSpareJobs) {
      if (spares_.capacity() < kSpareJobs)
        spares_.reserve(kSpareJobs);
      spares_.push_back(std::move(job));
    }
  }

  const int32_t syncWaitMs_;
  std::mutex syncSerial_; // one Sync at a time
  std::mutex mutex_;      // guards the ring, the flags and the request
  std::atomic<uint32_t> wakes_{0};         // the thread's sleep: bumped by every wake
  std::condition_variable acked_;           // a Sync's wait
  std::unique_ptr<ProcessJob> slots_[kRingSlots]; // empty when the indexes are equal
  std::vector<std::unique_ptr<ProcessJob>> spares_; // served jobs kept for their room
  int32_t write_ = 0;
  int32_t read_ = 0;
  bool sleeping_ = false; // the thread sleeps and nobody has woken it yet
  bool stop_ = false;
  QueueProcessor *requested_ = nullptr;
  bool pending_ = false;                // a Sync waits for requested_ to be taken
  QueueProcessor *processor_ = nullptr; // used on the queue's thread only
};

} // namespace

ProcessQueue *CreateProcessQueue(int32_t syncWaitMs) {
  auto *queue = new ProcessQueueImpl(syncWaitMs);
  if (!queue->StartThread("ProcessQueue", 0)) {
    delete queue;
    return nullptr;
  }
  return queue;
}
