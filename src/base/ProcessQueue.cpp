#include "base/ProcessQueue.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/EventFlag.h"
#include "base/SmpLock.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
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

// The waiting jobs: empty when the indexes are equal, full when one more
// write would reach the read index.
class JobRing {
public:
  JobRing()
      : lock_(CreateSmpLock()), dataFlag_(CreateEventFlag(false, true)),
        emptyFlag_(CreateEventFlag(true, true)) {}

  bool Put(const RefHolder<ProcessJob> &job) {
    SmpLockGuard guard(lock_.get());
    dataFlag_->Set();
    emptyFlag_->Reset();
    int next = (write_ + 1) % ProcessQueue::kRingSlots;
    if (next == read_) {
      ++overflows_;
      return false;
    }
    slots_[write_] = job;
    write_ = next;
    return true;
  }

  RefHolder<ProcessJob> Take() {
    SmpLockGuard guard(lock_.get());
    RefHolder<ProcessJob> job;
    if (read_ != write_) {
      job = slots_[read_];
      slots_[read_].reset();
      read_ = (read_ + 1) % ProcessQueue::kRingSlots;
    }
    if (read_ == write_) {
      dataFlag_->Reset();
      emptyFlag_->Set();
    }
    return job;
  }

  const RefHolder<EventFlag> &DataFlag() const { return dataFlag_; }

private:
  RefHolder<SmpLock> lock_;
  RefHolder<EventFlag> dataFlag_;
  RefHolder<EventFlag> emptyFlag_;
  RefHolder<ProcessJob> slots_[ProcessQueue::kRingSlots];
  int32_t write_ = 0;
  int32_t read_ = 0;
  int32_t overflows_ = 0; // counted, never reported
};

class ProcessQueueImpl : public ProcessQueue, public CThread, public ErrorHandler {
public:
  explicit ProcessQueueImpl(int32_t syncWaitMs)
      : syncWaitMs_(syncWaitMs), stopFlag_(CreateEventFlag(false, false)), syncFlag_(CreateEventFlag(false, false)),
        ackFlag_(CreateEventFlag(false, false)) {
    idleList_ = {stopFlag_, syncFlag_};
    busyList_ = {stopFlag_, syncFlag_, ring_.DataFlag()};
  }

  ~ProcessQueueImpl() override {
    stopFlag_->Set();
    StopThread();
  }

  BoolResult &Post(BoolResult &result, std::span<const ProcessItem> items) override {
    size_t total = 0;
    for (const ProcessItem &item : items) {
      if (item.length < 0 || (item.length > 0 && !item.data))
        return FormatToString(result, "Process Queue: bad item length %d", item.length);
      total += static_cast<size_t>(item.length);
    }
    std::vector<uint8_t> block(total);
    size_t at = 0;
    for (const ProcessItem &item : items) {
      if (item.length > 0)
        std::memcpy(block.data() + at, item.data, static_cast<size_t>(item.length));
      at += static_cast<size_t>(item.length);
    }
    RefHolder<ProcessJob> job(new ProcessJob(items, std::move(block)));
    if (!ring_.Put(job))
      return FormatToString(result, "Process Queue Full");
    result.ok = true;
    result.text.clear();
    return result;
  }

  int Sync(QueueProcessor *processor) override {
    std::lock_guard<std::mutex> serial(syncSerial_);
    {
      std::lock_guard<std::mutex> lock(requestMutex_);
      requested_ = processor;
      pending_ = true;
    }
    ackFlag_->Reset();
    syncFlag_->Set();
    if (WaitEventFlag(ackFlag_.get(), syncWaitMs_) == 0)
      return 0;
    std::lock_guard<std::mutex> lock(requestMutex_);
    if (!pending_)
      return 0; // taken just now
    pending_ = false; // withdrawn: the thread must not install it later
    syncFlag_->Reset();
    return -1;
  }

  bool threadloop() override {
    int which = WaitAnyEventFlag(processor_ ? busyList_ : idleList_, false, kSyncWaitMs);
    switch (which) {
    case 0: // stop
      return false;
    case 1: { // sync
      std::lock_guard<std::mutex> lock(requestMutex_);
      if (pending_) {
        processor_ = requested_;
        pending_ = false;
        ackFlag_->Set();
      }
      return true;
    }
    case 2: { // data
      RefHolder<ProcessJob> job = ring_.Take();
      if (job && processor_)
        processor_->Process(job.get());
      return true;
    }
    case -1: // time-out
      return true;
    default:
      return false;
    }
  }

private:
  const int32_t syncWaitMs_;
  JobRing ring_;
  RefHolder<EventFlag> stopFlag_;
  RefHolder<EventFlag> syncFlag_;
  RefHolder<EventFlag> ackFlag_;
  std::vector<RefHolder<EventFlag>> idleList_;
  std::vector<RefHolder<EventFlag>> busyList_;
  std::mutex syncSerial_;   // one Sync at a time
  std::mutex requestMutex_; // guards requested_ and pending_
  QueueProcessor *requested_ = nullptr;
  bool pending_ = false;
  QueueProcessor *processor_ = nullptr; // used on the queue's thread only
};

} // namespace

ProcessQueue *CreateProcessQueue(int32_t, int32_t syncWaitMs) {
  auto *queue = new ProcessQueueImpl(syncWaitMs);
  if (!queue->StartThread("ProcessQueue", 0)) {
    delete queue;
    return nullptr;
  }
  return queue;
}
