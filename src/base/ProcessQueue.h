// ProcessQueue: moves jobs from the threads that produce them onto one worker
// thread of its own, which hands them one at a time, in posting order, to the
// installed QueueProcessor. Up to 99 jobs wait; each is copied deeply.
// A job is a list of items whose bytes the queue copies, or a typed work
// object that it takes over (with items beside it, when wanted).
#pragma once

#include "base/RefHolder.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

/// One element of a job. The queue copies the bytes at data (length bytes);
/// the other fields belong to the producer and the processor and are copied
/// as they are.
struct ProcessItem {
  int32_t type = 0;
  int32_t param = 0;
  void *context = nullptr;
  const void *data = nullptr;
  int32_t length = 0;
};

/// A job of a kind of its own: the poster derives one struct per job kind
/// and the queue hands it to the processor as it was posted (moved, never
/// copied). It is freed with the job, processed or not.
class ProcessWork {
public:
  virtual ~ProcessWork() = default;
};

/// The queue's private copy of a job: its items in the order given, whose
/// data point into one block that holds all their bytes.
class ProcessJob {
public:
  ProcessJob() = default;
  ProcessJob(std::span<const ProcessItem> items, std::vector<uint8_t> block)
      : items_(items.begin(), items.end()), block_(std::move(block)) {
    PointIntoBlock();
  }
  /// Makes this a copy of the items and their bytes (each item's length
  /// bytes at its data, which must be valid), in the room it already has.
  void Assign(std::span<const ProcessItem> items) {
    items_.assign(items.begin(), items.end());
    size_t total = 0;
    for (const ProcessItem &item : items)
      total += static_cast<size_t>(item.length);
    block_.resize(total);
    size_t at = 0;
    for (const ProcessItem &item : items)
      if (item.length > 0) {
        std::memcpy(block_.data() + at, item.data, static_cast<size_t>(item.length));
        at += static_cast<size_t>(item.length);
      }
    PointIntoBlock();
  }
  /// The job's typed work (null for a job of items only).
  ProcessWork *Work() const { return work_.get(); }
  void SetWork(std::unique_ptr<ProcessWork> work) { work_ = std::move(work); }
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const ProcessItem &Item(int32_t i) const { return items_[static_cast<size_t>(i)]; }
  int32_t BlockSize() const { return static_cast<int32_t>(block_.size()); }
  /// The bytes the job holds room for.
  size_t BlockCapacity() const { return block_.capacity(); }

private:
  void PointIntoBlock() {
    size_t at = 0;
    for (ProcessItem &item : items_) {
      item.data = block_.data() + at;
      at += static_cast<size_t>(item.length);
    }
  }

  std::vector<ProcessItem> items_;
  std::vector<uint8_t> block_;
  std::unique_ptr<ProcessWork> work_;
};

/// The handler a queue's thread calls; it must not keep the job after Process.
class QueueProcessor {
public:
  virtual void Process(ProcessJob *job) = 0;

protected:
  ~QueueProcessor() = default;
};

/// Result of Post and of many web-viewer operations: success is ok with an
/// empty text.
struct BoolResult {
  bool ok = true;
  std::string text;
};

/// Sets ok to false and the text to the formatted text (at most 1023
/// characters); the usual way to make a failed result.
BoolResult &FormatToString(BoolResult &result, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

class ProcessQueue {
public:
  static constexpr int kRingSlots = 100; // at most 99 jobs wait
  static constexpr int32_t kSyncWaitMs = 10000;

  /// Sets the stop flag, stops the thread and frees the waiting jobs unprocessed.
  virtual ~ProcessQueue() = default;
  /// Copies the job and queues it: ok with an empty text, or not ok with
  /// "Process Queue Full" when 99 jobs wait. The producer may free its items
  /// and their bytes as soon as Post returns.
  virtual BoolResult &Post(BoolResult &result, std::span<const ProcessItem> items) = 0;
  /// The same for a typed job: the queue takes the work over (a refused one
  /// is freed) and copies the items beside it.
  virtual BoolResult &Post(BoolResult &result, std::unique_ptr<ProcessWork> work,
                           std::span<const ProcessItem> items = {}) = 0;
  /// Installs processor (null: none) and returns 0 once the queue's thread
  /// has taken it: from then on the previous processor is not called again.
  /// -1 when the thread did not take it within 10000 ms (or the queue's
  /// own limit) (it is busy in a long
  /// Process); the request is then withdrawn, and the previous processor
  /// stays installed.
  virtual int Sync(QueueProcessor *processor) = 0;
  int Sync() { return Sync(nullptr); }
};

/// A queue with its thread running and no processor: jobs accumulate until
/// the first Sync with one. Every queue keeps at most 99 jobs. syncWaitMs is
/// how long Sync waits for the thread. Null when the thread cannot be
/// started.
ProcessQueue *CreateProcessQueue(int32_t syncWaitMs = ProcessQueue::kSyncWaitMs);
