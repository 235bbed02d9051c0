/*
 * Runs real queues, each with its own thread, against small processors that record what they are
 * given, and checks order, copying, refusal, Sync and cleanup. The processors run on the queue's
 * thread while the test polls them, so they share state through a mutex or an atomic. Before a
 * processor declared after its queue goes out of scope, a final Sync with none must remove it:
 * locals are destroyed in reverse order, and the queue's thread would still hold the pointer.
 */
#include "base/ProcessQueue.h"
#include "base/CapturedAppLog_test.h"
#include "base/StopWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Records the text of the first item of every job it gets.
class Recorder : public QueueProcessor {
public:
  // Copies the text out, because the job's block is reused or freed once Process returns. Item(0)
  // is read unchecked, so each job sent here needs at least one item.
  void Process(ProcessJob *job) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const ProcessItem &item = job->Item(0);
    texts_.emplace_back(static_cast<const char *>(item.data), static_cast<size_t>(item.length));
  }
  std::vector<std::string> Texts() {
    std::lock_guard<std::mutex> lock(mutex_);
    return texts_;
  }
  // Polls every millisecond and gives up after 60 seconds, so a lost job fails the test instead of
  // hanging it. True means only that Process recorded n texts; the thread may still be finishing
  // the last job.
  bool WaitFor(size_t n) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms))
      if (Texts().size() >= n)
        return true;
    return false;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> texts_;
};

// The item borrows the string's bytes, so callers may pass a temporary: Post copies them before it
// returns.
BoolResult PostText(ProcessQueue &queue, const std::string &text) {
  ProcessItem item;
  item.data = text.data();
  item.length = static_cast<int32_t>(text.size());
  BoolResult result;
  queue.Post(result, std::span<const ProcessItem>(&item, 1));
  return result;
}

// With no processor installed the thread takes nothing, so the ring fills to a known level. One of
// its 100 slots stays empty to tell full from empty: after 99 posts write_ is 99 and read_ is 0,
// and (99 + 1) % 100 equals read_, so the next post is refused.
TEST(ProcessQueue, KeepsNinetyNineJobsAndRefusesTheHundredth) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  ASSERT_TRUE(queue);
  for (int i = 0; i < 99; ++i) {
    BoolResult result = PostText(*queue, "job " + std::to_string(i));
    ASSERT_TRUE(result.ok) << i;
    EXPECT_TRUE(result.text.empty());
  }
  BoolResult full = PostText(*queue, "one too many");
  EXPECT_FALSE(full.ok);
  EXPECT_EQ(full.text, "Process Queue Full");

  Recorder recorder;
  ASSERT_EQ(queue->Sync(&recorder), 0);
  ASSERT_TRUE(recorder.WaitFor(99));
  auto texts = recorder.Texts();
  for (int i = 0; i < 99; ++i)
    EXPECT_EQ(texts[static_cast<size_t>(i)], "job " + std::to_string(i));
  EXPECT_EQ(queue->Sync(), 0);
}

// A typed job: counts the live ones, so that a leak or a double free shows.
struct CountedWork final : ProcessWork {
  // The counter belongs to the test and is atomic because work is made on the posting thread but
  // may be destroyed on the queue's.
  explicit CountedWork(int value, std::atomic<int> &live) : value(value), live(live) { ++live; }
  ~CountedWork() override { --live; }
  int value;
  std::atomic<int> &live;
};

class WorkRecorder : public QueueProcessor {
public:
  void Process(ProcessJob *job) override {
    // The cast gives null for a job without work as well as for work of another type; both are
    // recorded as -1.
    auto *work = dynamic_cast<CountedWork *>(job->Work());
    std::lock_guard<std::mutex> lock(mutex);
    values.push_back(work ? work->value : -1);
    items.push_back(job->Count() > 0 ? std::string(static_cast<const char *>(job->Item(0).data),
                                                   static_cast<size_t>(job->Item(0).length))
                                     : std::string());
  }
  size_t Size() {
    std::lock_guard<std::mutex> lock(mutex);
    return values.size();
  }
  std::mutex mutex;
  std::vector<int> values;
  std::vector<std::string> items;
};

TEST(ProcessQueue, TypedWorkReachesTheProcessorAndIsFreedServedRefusedOrLeftWaiting) {
  // Declared outside the block so that it outlives the queue, whose destruction still counts down
  // the work left waiting.
  std::atomic<int> live{0};
  {
    RefHolder<ProcessQueue> queue(CreateProcessQueue());
    WorkRecorder recorder;
    const std::string text = "beside";
    ProcessItem item;
    item.data = text.data();
    item.length = static_cast<int32_t>(text.size());
    BoolResult result;
    ASSERT_TRUE(queue->Post(result, std::make_unique<CountedWork>(1, live), std::span<const ProcessItem>(&item, 1)).ok);
    for (int i = 2; i <= 99; ++i)
      ASSERT_TRUE(queue->Post(result, std::make_unique<CountedWork>(i, live)).ok);
    EXPECT_EQ(live.load(), 99);
    // Refused: the queue frees the work it was given.
    EXPECT_FALSE(queue->Post(result, std::make_unique<CountedWork>(100, live)).ok);
    EXPECT_EQ(live.load(), 99);

    ASSERT_EQ(queue->Sync(&recorder), 0);
    for (auto until = std::chrono::steady_clock::now() + 60s;
         recorder.Size() < 99 && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(recorder.Size(), 99u);
    // Having 99 recorded jobs is not enough for the checks below, since a job's work is dropped
    // after Process returns. The thread takes a Sync only between jobs, so 0 means the last work
    // is gone and the recorder can be read without its lock.
    EXPECT_EQ(queue->Sync(), 0);
    EXPECT_EQ(recorder.values.front(), 1);
    EXPECT_EQ(recorder.items.front(), "beside");
    EXPECT_EQ(recorder.values.back(), 99);
    EXPECT_EQ(recorder.items.back(), "");
    // Served jobs hold their work no longer, even those kept for reuse.
    EXPECT_EQ(live.load(), 0);

    // Jobs left waiting go with the queue.
    ASSERT_TRUE(queue->Post(result, std::make_unique<CountedWork>(7, live)).ok);
    // No processor is installed by now, so this job's work lives until the queue is destroyed at
    // the end of the block.
    EXPECT_EQ(live.load(), 1);
  }
  EXPECT_EQ(live.load(), 0);
}

// Checks the job's deep copy: every item's bytes in one block, in order.
class CopyChecker : public QueueProcessor {
public:
  // count and blockSize describe the latest job, while types and texts accumulate. done is set
  // last, once a job has been recorded in full.
  void Process(ProcessJob *job) override {
    std::lock_guard<std::mutex> lock(mutex);
    count = job->Count();
    blockSize = job->BlockSize();
    for (int i = 0; i < job->Count(); ++i) {
      const ProcessItem &item = job->Item(i);
      types.push_back(item.type);
      texts.emplace_back(static_cast<const char *>(item.data), static_cast<size_t>(item.length));
      if (i > 0) {
        const ProcessItem &before = job->Item(i - 1);
        // Each item must begin where the one before ends: lengths 3, 0 and 2 give offsets 0, 3 and
        // 3, so an empty item shares its address with the next.
        contiguous = contiguous && static_cast<const uint8_t *>(before.data) + before.length ==
                                       static_cast<const uint8_t *>(item.data);
      }
    }
    done = true;
  }
  std::mutex mutex;
  int count = -1;
  int blockSize = -1;
  bool contiguous = true;
  std::vector<int> types;
  std::vector<std::string> texts;
  std::atomic<bool> done{false};
};

TEST(ProcessQueue, PostCopiesTheItemsAndTheirBytes) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  CopyChecker checker;
  ASSERT_EQ(queue->Sync(&checker), 0);
  {
    std::vector<char> first = {'a', 'b', 'c'};
    std::vector<char> second = {'x', 'y'};
    std::vector<ProcessItem> items(3);
    items[0] = {7, 0, nullptr, first.data(), 3};
    items[1] = {8, 0, nullptr, nullptr, 0};
    items[2] = {9, 0, nullptr, second.data(), 2};
    BoolResult result;
    queue->Post(result, items);
    ASSERT_TRUE(result.ok);
    // The producer's buffers go away at once.
    std::memset(first.data(), '?', first.size());
    std::memset(second.data(), '?', second.size());
  }
  while (!checker.done)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(queue->Sync(), 0);
  EXPECT_EQ(checker.count, 3);
  EXPECT_EQ(checker.blockSize, 5);
  EXPECT_TRUE(checker.contiguous);
  EXPECT_EQ(checker.types, (std::vector<int>{7, 8, 9}));
  EXPECT_EQ(checker.texts, (std::vector<std::string>{"abc", "", "xy"}));
}

// Records every job as "type:text" items joined by "|", with its count and
// block size.
class JobRecorder : public QueueProcessor {
public:
  void Process(ProcessJob *job) override {
    std::string text = std::to_string(job->Count()) + "/" + std::to_string(job->BlockSize());
    for (int i = 0; i < job->Count(); ++i) {
      const ProcessItem &item = job->Item(i);
      text += "|" + std::to_string(item.type) + ":" +
              std::string(static_cast<const char *>(item.data), static_cast<size_t>(item.length));
    }
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(text));
  }
  std::vector<std::string> Jobs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_;
  }
  bool WaitFor(size_t n) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;
         std::this_thread::sleep_for(1ms))
      if (Jobs().size() >= n)
        return true;
    return false;
  }

private:
  std::mutex mutex_;
  std::vector<std::string> jobs_;
};

// A served job's room is used again by later posts: each job still holds
// exactly its own items and bytes, after a larger or a smaller one, one at a
// time or many waiting together.
TEST(ProcessQueue, JobsThatFollowOneAnotherHoldOnlyTheirOwnItems) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  JobRecorder recorder;
  ASSERT_EQ(queue->Sync(&recorder), 0);
  const std::string large(20000, 'L'); // more room than a job keeps
  struct Case {
    std::vector<std::pair<int, std::string>> items;
    std::string expected;
  };
  // Expected texts start with item count and byte total: 6 + 2 + 3 = 11 in the first case, 20000 +
  // 5 in the large one. Small jobs follow bigger ones, where leftover items or bytes would show.
  // The large block exceeds the 16,384 bytes a spare may hold, so that job is freed, not kept.
  const std::vector<Case> cases = {
      {{{1, "abcdef"}, {2, "gh"}, {3, "ijk"}}, "3/11|1:abcdef|2:gh|3:ijk"},
      {{{4, "x"}}, "1/1|4:x"},
      {{{5, ""}, {6, "yz"}}, "2/2|5:|6:yz"},
      {{}, "0/0"},
      {{{7, large}, {8, "after"}}, "2/20005|7:" + large + "|8:after"},
      {{{9, "small"}}, "1/5|9:small"},
      {{{10, ""}}, "1/0|10:"},
  };
  auto post = [&](const Case &c) {
    std::vector<ProcessItem> items;
    for (const auto &[type, text] : c.items) {
      ProcessItem item;
      item.type = type;
      item.data = text.empty() ? nullptr : text.data();
      item.length = static_cast<int32_t>(text.size());
      items.push_back(item);
    }
    BoolResult result;
    return queue->Post(result, items).ok;
  };
  std::vector<std::string> expected;
  for (int round = 0; round < 2; ++round) {
    for (const Case &c : cases) { // one at a time: each reuses the job served before
      ASSERT_TRUE(post(c));
      expected.push_back(c.expected);
      ASSERT_TRUE(recorder.WaitFor(expected.size()));
    }
    for (const Case &c : cases) { // all waiting together
      ASSERT_TRUE(post(c));
      expected.push_back(c.expected);
    }
    ASSERT_TRUE(recorder.WaitFor(expected.size()));
  }
  ASSERT_EQ(queue->Sync(), 0);
  EXPECT_EQ(recorder.Jobs(), expected);
}

TEST(ProcessQueue, JobsWithoutBytesAndBadItems) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  CopyChecker checker;
  ASSERT_EQ(queue->Sync(&checker), 0);
  // Default items have null data and length 0, which is valid: the job keeps both items and an
  // empty block.
  ProcessItem empty[2];
  BoolResult result;
  queue->Post(result, empty);
  EXPECT_TRUE(result.ok);
  while (!checker.done)
    std::this_thread::sleep_for(1ms);
  ASSERT_EQ(queue->Sync(), 0);
  EXPECT_EQ(checker.blockSize, 0);

  ProcessItem bad;
  bad.length = -1;
  queue->Post(result, std::span<const ProcessItem>(&bad, 1));
  EXPECT_FALSE(result.ok);
  bad.length = 4; // bytes announced but none given
  queue->Post(result, std::span<const ProcessItem>(&bad, 1));
  EXPECT_FALSE(result.ok);
}

// Blocks in Process until released.
class Blocker : public QueueProcessor {
public:
  // entered tells the test that the queue's thread is inside Process. release stays set, so later
  // jobs pass straight through.
  void Process(ProcessJob *) override {
    entered = true;
    while (!release)
      std::this_thread::sleep_for(1ms);
    finished = true;
  }
  std::atomic<bool> entered{false};
  std::atomic<bool> release{false};
  std::atomic<bool> finished{false};
};

TEST(ProcessQueue, SyncWaitsOutARunningJob) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  Blocker blocker;
  ASSERT_EQ(queue->Sync(&blocker), 0);
  ASSERT_TRUE(PostText(*queue, "slow").ok);
  while (!blocker.entered)
    std::this_thread::sleep_for(1ms);
  // Sync blocks until the queue's thread leaves Process, so it runs on a thread of its own. Still
  // waiting after 50 ms shows that it does not overtake the job; its 0 then comes with the job
  // finished.
  auto sync = std::async(std::launch::async, [&] { return queue->Sync(); });
  EXPECT_EQ(sync.wait_for(50ms), std::future_status::timeout);
  blocker.release = true;
  EXPECT_EQ(sync.get(), 0);
  EXPECT_TRUE(blocker.finished);
}

TEST(ProcessQueue, ATimedOutSyncLeavesNoProcessorToBeInstalledLater) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue(100));
  Blocker blocker;
  ASSERT_EQ(queue->Sync(&blocker), 0);
  ASSERT_TRUE(PostText(*queue, "slow").ok);
  while (!blocker.entered)
    std::this_thread::sleep_for(1ms);
  Recorder replacement;
  StopWatch watch;
  // The thread stays inside Process beyond the queue's 100 ms limit, so the request is withdrawn.
  // The bound of 95 leaves 5 ms of play.
  EXPECT_EQ(queue->Sync(&replacement), -1);
  EXPECT_GE(watch.Milliseconds(), 95);
  // The withdrawn request is not installed when the thread gets free:
  // later jobs still go to the processor that stayed.
  blocker.release = true;
  // The blocker returns at once from this job, and the pause gives the thread time to serve it
  // and, had the request survived, to install the replacement.
  ASSERT_TRUE(PostText(*queue, "next").ok);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(replacement.Texts().empty());
  EXPECT_EQ(queue->Sync(), 0);
}

// Four producers post 1200 jobs into a ring that holds 99, so refusals can happen. Each repeats a
// refused text until it is accepted, which keeps its own jobs in order; how the producers
// interleave is left open.
TEST(ProcessQueue, ProducersOnManyThreadsKeepTheirOrder) {
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  Recorder recorder;
  ASSERT_EQ(queue->Sync(&recorder), 0);
  constexpr int kProducers = 4;
  constexpr int kJobs = 300;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.emplace_back([&, p] {
      for (int i = 0; i < kJobs; ++i) {
        std::string text = std::to_string(p) + ":" + std::to_string(i);
        while (!PostText(*queue, text).ok) // full: try again
          std::this_thread::sleep_for(1ms);
      }
    });
  for (auto &t : producers)
    t.join();
  ASSERT_TRUE(recorder.WaitFor(kProducers * kJobs));
  ASSERT_EQ(queue->Sync(), 0);
  // Holds the number expected next from each producer: for the text 2:17, next[2] must be 17 and
  // then becomes 18. A lost, doubled or swapped job breaks the match.
  std::vector<int> next(kProducers, 0);
  for (const std::string &text : recorder.Texts()) {
    int p = std::stoi(text.substr(0, text.find(':')));
    int i = std::stoi(text.substr(text.find(':') + 1));
    EXPECT_EQ(i, next[static_cast<size_t>(p)]++) << text;
  }
}

TEST(ProcessQueue, DestroyingFreesWaitingJobsUnprocessed) {
  auto *queue = CreateProcessQueue();
  ASSERT_NE(queue, nullptr);
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(PostText(*queue, std::string(1000, 'j')).ok);
  delete queue; // the sanitizer reports any job left behind
}

// A job whose processing throws is logged; the jobs behind it are served.
TEST(ProcessQueue, AJobThatThrowsIsLoggedAndTheNextIsServed) {
  class Throwing final : public QueueProcessor {
  public:
    // Only "bad" has length 3; the other texts have 5 or 6 characters and reach the recorder.
    void Process(ProcessJob *job) override {
      if (job->Item(0).length == 3)
        throw std::bad_alloc();
      recorder.Process(job);
    }
    Recorder recorder;
  };
  ScopedCapturedLog log;
  Throwing processor;
  RefHolder<ProcessQueue> queue(CreateProcessQueue());
  queue->Sync(&processor);
  for (const char *text : {"first", "second", "bad", "fourth"})
    ASSERT_TRUE(PostText(*queue, text).ok);
  ASSERT_TRUE(processor.recorder.WaitFor(3));
  queue->Sync(nullptr);
  EXPECT_EQ(processor.recorder.Texts(), (std::vector<std::string>{"first", "second", "fourth"}));
  EXPECT_TRUE(log.HasLineEndingWith(":E:ProcessQueue Exception while processing a queued job: std::bad_alloc"));
}

TEST(ProcessQueue, FormatToStringMakesAFailedResult) {
  BoolResult result;
  FormatToString(result, "Unknown request(%d)", 9);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.text, "Unknown request(9)");
  // The formatting buffer has 1024 bytes, one of them for the terminator, so 2000 characters are
  // cut to 1023.
  FormatToString(result, "%s", std::string(2000, 'x').c_str());
  EXPECT_EQ(result.text.size(), 1023u);
}

} // namespace
