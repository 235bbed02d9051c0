// HistRecorderRTImpl: device files of running devices, their averaging, the
// record tick, the trimming of the history by age and size, and the history
// views handed to the controller run time.
#include "runtime/DevRT.h"
#include "runtime/HistRecorder.h"
#include "runtime/RTClock.h"

#include "base/Blob.h"
#include "base/CThread.h"
#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/SmpLock.h"
#include "base/SyncMonitor.h"
#include "history/HistDataBlob.h"
#include "history/HistDataViews.h"
#include "history/HistDeviceCord.h"
#include "history/HistFile.h"
#include "history/HistTime.h"
#include "history/HistValue.h"
#include "project/QNPointDefList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kRecorderWaitMs = 1000;
constexpr int32_t kRecorderStopWaitMs = 5000;

int32_t ClampBytes(int64_t bytes) {
  return static_cast<int32_t>(std::min<int64_t>(bytes, std::numeric_limits<int32_t>::max()));
}

/// One device's history and the values gathered since its last record.
struct HistDevFile {
  DevRT *owner = nullptr;
  uint64_t registration = 0;
  /// The owner has been asked to scan its device for this file (or the call
  /// asking it is on its way) and not asked to stop since.
  bool requesting = false;
  uint8_t open = 0;
  char summary[256] = {};
  char fileName[256] = {};
  int32_t deviceAddress = 0;
  RefHolder<HistFile> history;
  int32_t pointCount = 0;
  int32_t sampleCount = 0;
  std::vector<HistAverage> accumulator;

  void ResetAccumulator() {
    sampleCount = 0;
    for (HistAverage &a : accumulator)
      a.Reset();
  }
  const char *Summary() {
    std::snprintf(summary, sizeof summary, "Segments=%d Records=%d\n", history->SegmentCount(),
                  static_cast<int>(history->TotalRecordCount()));
    return summary;
  }
};

/// A scan-request call to make once the recorder lock is released. file
/// holds the registration it was collected for, so that a registration
/// ended meanwhile, or a call overtaken by a later one, is recognised and
/// skipped.
struct ScanRequestCall {
  HistDeviceCord key;
  RefHolder<HistDevFile> file;
  bool add;
};
using ScanRequestCalls = std::vector<ScanRequestCall>;

/// An owner's call being made, and the thread making it.
struct CallInFlight {
  const DevRT *owner;
  std::thread::id thread;
};

class HistRecorderRTImpl final : public CThread, public HistRecorderRT, public MsgBase {
public:
  explicit HistRecorderRTImpl(int64_t largestBlob)
      : MsgBase("HistRecorder"), largestBlob_(largestBlob), lock_(CreateSmpLock()), monitor_(CreateSyncMonitor()) {
    if (!StartThread("HistRecorderRTImpl", 0))
      Msg(kLogErr, "StartThread Failed - HistRecorderRTImpl");
  }

  ~HistRecorderRTImpl() override {
    Stop();
    monitor_->SetRequest();
    if (IsActive() && !monitor_->WaitAck(kRecorderStopWaitMs))
      Msg(kLogErr, "Timed out waiting to stop recorder thread.");
    StopThread(); // collects the thread; never kills it
    SmpLockGuard hold(lock_.get());
    files_.clear();
    replaced_.clear();
  }

  bool threadloop() override {
    if (GetRTClock().WaitRequest(*monitor_, kRecorderWaitMs)) {
      monitor_->SetAck();
      return false;
    }
    if (!recording_.load(std::memory_order_acquire))
      return true;
    ScanRequestCalls calls;
    {
      SmpLockGuard hold(lock_.get());
      const int64_t ms = stopWatch_.Milliseconds();
      if ((ms + 500) / 1000 >= rate_) {
        stopWatch_.Restart();
        Record();
        TrimByAge();
        TrimBySize(calls);
      }
    }
    MakeScanRequestCalls(calls);
    return true;
  }

  uint64_t AddDevFile(DevRT *owner, const HistDeviceCord &key, const QNPointDefList &points,
                      int32_t deviceAddress) override {
    auto file = std::make_unique<HistDevFile>();
    file->owner = owner;
    file->deviceAddress = deviceAddress;
    key.ToText(file->fileName, sizeof file->fileName);
    file->pointCount = points.Count();
    file->accumulator.resize(static_cast<size_t>(std::max(file->pointCount, 0)));
    file->ResetAccumulator();
    ScanRequestCalls calls;
    RefHolder<HistDevFile> replaced;
    uint64_t registration;
    {
      SmpLockGuard hold(lock_.get());
      registration = file->registration = ++lastRegistration_;
      file->requesting = !passive_ && owner;
      RefHolder<HistDevFile> &slot = files_[key];
      replaced = slot;
      file->history = TakeKept(key, file->fileName, points, replaced);
      if (!file->history)
        file->history.reset(CreateHistDataRAM(key, points));
      slot.reset(file.release());
      if (slot->requesting)
        calls.push_back({key, slot, true});
      // The replaced registration lives on until its owner ends it; its
      // scan request is withdrawn now, its history goes.
      if (replaced && replaced->requesting) {
        replaced->requesting = false;
        replaced->history.reset();
        replaced_.push_back(replaced);
        calls.push_back({key, replaced, false});
      }
      Msg(kLogMsg, "Added Dev File(%s) %d points\n", slot->fileName, slot->pointCount);
    }
    MakeScanRequestCalls(calls);
    return registration;
  }

  int32_t GetDevFileAddress(const HistDeviceCord &key) override {
    SmpLockGuard hold(lock_.get());
    HistDevFile *file = Find(key);
    return file ? file->deviceAddress : 0;
  }

  // The caller is the owner, or one the owner outlives: once this returns,
  // no call collected for the file is still running or made later.
  void RemoveDevFile(const HistDeviceCord &key, uint64_t registration) override {
    RefHolder<HistDevFile> removed;
    bool release;
    {
      SmpLockGuard hold(lock_.get());
      auto it = files_.find(key);
      if (it != files_.end() && it->second->registration == registration) {
        removed = it->second;
        if (held_.count(key.controller) && removed->history) {
          Msg(kLogMsg, "Keeping Dev File(%s) %s\n", removed->fileName, removed->Summary());
          kept_[key] = removed->history;
        } else {
          Msg(kLogMsg, "Removing Dev File(%s) %s\n", removed->fileName, removed->Summary());
        }
        files_.erase(it);
      } else {
        auto old = std::find_if(replaced_.begin(), replaced_.end(), [&](const RefHolder<HistDevFile> &file) {
          return file->registration == registration;
        });
        if (old == replaced_.end())
          return;
        removed = *old;
        replaced_.erase(old);
      }
      release = removed->requesting;
      removed->requesting = false;
    }
    if (!removed->owner)
      return;
    WaitOutCalls(removed->owner);
    if (release)
      removed->owner->RemoveScanRequest(removed.get());
  }

  // Only a registration without owner moves: the scan requests of an
  // owner's calls are made by key.
  bool MoveDevFile(const HistDeviceCord &from, const HistDeviceCord &to, uint64_t registration) override {
    SmpLockGuard hold(lock_.get());
    auto it = files_.find(from);
    if (it == files_.end() || it->second->registration != registration || it->second->owner)
      return false;
    if (from.Equals(to))
      return true;
    if (files_.count(to))
      return false;
    RefHolder<HistDevFile> file = it->second;
    files_.erase(it);
    char fromText[sizeof file->fileName];
    std::snprintf(fromText, sizeof fromText, "%s", file->fileName);
    to.ToText(file->fileName, sizeof file->fileName);
    if (file->history)
      file->history->SetDevice(to);
    files_[to] = file;
    Msg(kLogMsg, "Moved Dev File(%s) to (%s)\n", fromText, file->fileName);
    return true;
  }

  void HoldFiles(const char *controller) override {
    const std::string name = CordControllerName(controller);
    SmpLockGuard hold(lock_.get());
    held_.insert(name);
  }

  void ReleaseFiles(const char *controller) override {
    const std::string name = CordControllerName(controller);
    std::vector<RefHolder<HistFile>> dropped; // released outside the lock
    SmpLockGuard hold(lock_.get());
    if (auto held = held_.find(name); held != held_.end())
      held_.erase(held);
    if (held_.count(name))
      return; // another hold keeps them
    for (auto it = kept_.begin(); it != kept_.end();)
      if (name == it->first.controller) {
        char text[256];
        Msg(kLogMsg, "Removing Dev File(%s)\n", it->first.ToText(text, sizeof text));
        dropped.push_back(std::move(it->second));
        it = kept_.erase(it);
      } else {
        ++it;
      }
  }

  void AddData(const HistDeviceCord &key, const float *values) override {
    if (!values)
      return;
    SmpLockGuard hold(lock_.get());
    HistDevFile *file = Find(key);
    if (!file)
      return;
    Msg(kLogRMsg, "Adding Data to File(%s)\n", file->fileName);
    if (!file->open) {
      file->ResetAccumulator();
      file->history->EndSegment();
      file->open = 1;
    }
    for (int32_t i = 0; i < file->pointCount; ++i)
      file->accumulator[static_cast<size_t>(i)].Accumulate(values[i]);
    ++file->sampleCount;
  }

  void CloseFile(const HistDeviceCord &key) override {
    SmpLockGuard hold(lock_.get());
    HistDevFile *file = Find(key);
    if (!file)
      return;
    Msg(kLogRMsg, "Closing Data File(%s)\n", file->fileName);
    file->open = 0;
  }

  void Start(int32_t rate, uint8_t passive) override {
    ScanRequestCalls calls;
    {
      SmpLockGuard hold(lock_.get());
      const bool wasRecording = recording_.load(std::memory_order_relaxed) != 0;
      // A passive start asks less than an active recording: it runs on as
      // it runs, until a Stop.
      if (passive && wasRecording && !passive_)
        return;
      passive_ = passive;
      recording_.store(1, std::memory_order_release);
      Msg(kLogMsg, "Starting History Recorder\n");
      rate_ = rate;
      stopWatch_.Restart();
      // The devices hand in their values whether or not the recorder runs;
      // what came before this start belongs to no record. A passive start
      // that resumes a running recording keeps the interval it is in.
      if (!passive_ || !wasRecording)
        for (auto &[key, file] : files_)
          file->ResetAccumulator();
      if (!passive_)
        for (auto &[key, file] : files_)
          if (file->owner && !file->requesting) {
            file->requesting = true;
            calls.push_back({key, file, true});
          }
    }
    MakeScanRequestCalls(calls);
  }

  void Stop() override {
    ScanRequestCalls calls;
    {
      SmpLockGuard hold(lock_.get());
      StopLocked(calls);
    }
    MakeScanRequestCalls(calls);
  }

  Blob *GetHistData(const HistDeviceCord &key, HistTimeInterval &window, int32_t sampleInterval,
                    const NameList *pointNames) override {
    SmpLockGuard hold(lock_.get());
    char keyText[81];
    key.ToText(keyText, sizeof keyText);
    HistDevFile *file = Find(key);
    if (!file) {
      Msg(kLogErr, "Requested History Device(%s) not found\n", keyText);
      Msg(kLogRW, "GetHistData Requested Device(%s) does not exisis\n", keyText);
      EmptyHistData empty;
      return WriteHistDataBlob(empty);
    }
    RefHolder<HistData> level(CreateHistDataLevel(file->history.get(), sampleInterval));
    RefHolder<HistData> points = level;
    if (pointNames) {
      std::vector<int32_t> indexes;
      const NameList *names = level->PointNames();
      for (int32_t n = 0; n < pointNames->Count(); ++n) {
        const char *wanted = pointNames->Name(n);
        for (int32_t p = 0; names && p < names->Count(); ++p)
          if (std::strcmp(names->Name(p), wanted) == 0) {
            if (std::find(indexes.begin(), indexes.end(), p) == indexes.end())
              indexes.push_back(p);
            break;
          }
      }
      points.reset(CreateHistDataPoints(level.get(), indexes));
    }
    RefHolder<HistData> timed(CreateHistDataTime(points.get(), window));
    RefHolder<HistData> resampled(CreateHistDataDT(timed.get(), sampleInterval));
    Blob *blob = WriteHistDataBlob(*resampled, largestBlob_);
    if (!blob) {
      Msg(kLogErr, "GetHistData Device(%s) history of %lld bytes is too large to send\n", keyText,
          static_cast<long long>(HistDataBlobSize(*resampled)));
      return nullptr;
    }
    Msg(kLogRMsg, "GetHistData Device(%s) (%dSeg %dRec) -> (%dSeg %dRec)\n", keyText, file->history->SegmentCount(),
        static_cast<int>(file->history->TotalRecordCount()), resampled->SegmentCount(),
        static_cast<int>(resampled->TotalRecordCount()));
    window = resampled->TimeInterval();
    return blob;
  }

  void GetBytesSince(FILETIME t, int32_t &bytes) override {
    SmpLockGuard hold(lock_.get());
    int64_t total = 0;
    for (auto &[key, file] : files_)
      total += file->history->SizeSince(HistTime(static_cast<int64_t>(t)));
    bytes = ClampBytes(total);
  }

  void GetRecordingInfo(HistTimeInterval &span, int32_t &bytes) override {
    SmpLockGuard hold(lock_.get());
    span = RecordedSpan();
    bytes = ClampBytes(TotalSize());
  }

  void GetMaxBytesSince(FILETIME t, int32_t &bytes) override {
    SmpLockGuard hold(lock_.get());
    int64_t largest = 0;
    for (auto &[key, file] : files_)
      largest = std::max(largest, file->history->SizeSince(HistTime(static_cast<int64_t>(t))));
    bytes = ClampBytes(largest);
  }

  uint8_t IsRecording() override { return recording_.load(std::memory_order_acquire); }

  HistDeviceCordList *GetDeviceList() override {
    RefHolder<MutableNameList> names(CreateMutableNameList());
    {
      SmpLockGuard hold(lock_.get());
      for (auto &[key, file] : files_) {
        char text[256];
        file->history->Device()->ToText(text, sizeof text);
        names->Add(text);
      }
    }
    return CreateHistDeviceCordList(names.get());
  }

  int32_t GetPointCount() override {
    SmpLockGuard hold(lock_.get());
    int32_t count = 0;
    for (auto &[key, file] : files_)
      count += file->pointCount;
    return count;
  }

private:
  // Scan-request calls reach the owners outside the recorder lock: an owner
  // switching its scanning takes its comm's transaction lock and under it
  // its buffer lock and then this lock (CloseFile), so a call made under
  // this lock would close the cycle. Between collecting a call and making
  // it, though, the owner may be destroyed (its destructor ends in
  // RemoveDevFile). So each call is checked under this lock just before it
  // is made, against the file it was collected for, and is marked in flight
  // for its owner; RemoveDevFile takes the file out under this lock (calls
  // not yet begun are skipped from then on) and, with no lock of its own
  // held, waits until no other thread is inside a call to that owner.
  //
  // That wait cannot close a cycle. A call in flight takes, in its owner and
  // the comm's devices it reaches: their request locks, the comm's
  // transaction lock, its state lock, buffer locks and this lock - never the
  // configuration lock, never a wait on another thread. A device is
  // destroyed by a thread holding at most the configuration lock: devices
  // leave a comm only under its exclusive use (or in the comm's destructor)
  // and under the transaction lock, so a holder let go under the
  // transaction lock, or under a shared member, is never the last one. The
  // wait ignores calls made by the waiting thread itself.
  void MakeScanRequestCalls(const ScanRequestCalls &calls) {
    const std::thread::id self = std::this_thread::get_id();
    for (const ScanRequestCall &call : calls) {
      DevRT *owner = call.file->owner;
      {
        SmpLockGuard hold(lock_.get());
        if (!Current(call))
          continue;
        std::lock_guard<std::mutex> calling(callsLock_);
        inFlight_.push_back({owner, self});
      }
      if (call.add)
        owner->AddScanRequest(call.file.get());
      else
        owner->RemoveScanRequest(call.file.get());
      {
        std::lock_guard<std::mutex> calling(callsLock_);
        auto it = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const CallInFlight &c) {
          return c.owner == owner && c.thread == self;
        });
        if (it != inFlight_.end())
          inFlight_.erase(it);
      }
      callsDone_.notify_all();
    }
  }

  void WaitOutCalls(const DevRT *owner) {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> calling(callsLock_);
    callsDone_.wait(calling, [&] {
      return std::none_of(inFlight_.begin(), inFlight_.end(),
                          [&](const CallInFlight &c) { return c.owner == owner && c.thread != self; });
    });
  }

  // The controller's name as a device's key holds it.
  static std::string CordControllerName(const char *controller) {
    HistDeviceCord cord;
    cord.Set(controller ? controller : "", "", "");
    return cord.controller;
  }

  static bool SamePoints(const QNPointDefList &a, const QNPointDefList *b) {
    if (!b || a.Count() != b->Count())
      return false;
    for (int32_t i = 0; i < a.Count(); ++i)
      if (std::strcmp(a.Name(i), b->Name(i)) != 0)
        return false;
    return true;
  }

  // Under lock_: the history a new registration of key takes up, while its
  // controller's files are held: the one kept when the last registration
  // ended, or the one of the registration it replaces. Points that changed
  // get a copy under the new points: the records of the points that remain,
  // a new point without values; with no point left, none.
  RefHolder<HistFile> TakeKept(const HistDeviceCord &key, const char *fileName, const QNPointDefList &points,
                               const RefHolder<HistDevFile> &replaced) {
    if (!held_.count(key.controller))
      return {};
    RefHolder<HistFile> history;
    if (auto kept = kept_.find(key); kept != kept_.end()) {
      history = std::move(kept->second);
      kept_.erase(kept);
    } else if (replaced && replaced->history) {
      history = replaced->history;
    }
    if (!history)
      return {};
    const int32_t segments = history->SegmentCount();
    const int records = static_cast<int>(history->TotalRecordCount());
    if (SamePoints(points, history->PointDefs())) {
      Msg(kLogMsg, "Kept Dev File(%s) %d points Segments=%d Records=%d\n", fileName, points.Count(), segments,
          records);
      return history;
    }
    const QNPointDefList *before = history->PointDefs();
    const int32_t was = before ? before->Count() : 0;
    int32_t remaining = 0;
    for (int32_t p = 0; before && p < points.Count(); ++p)
      if (FindPointOccurrence(*before, points.Name(p), PointOccurrence(points, p)) >= 0)
        ++remaining;
    if (remaining == 0) {
      Msg(kLogMsg, "Dev File(%s) history started again: none of its %d points remains (Segments=%d Records=%d)\n",
          fileName, was, segments, records);
      return {};
    }
    RefHolder<HistFile> copy(CreateHistDataRAMFrom(key, points, *history));
    Msg(kLogMsg, "Kept Dev File(%s) %d of %d points, %d new, %d dropped Segments=%d Records=%d\n", fileName,
        remaining, points.Count(), points.Count() - remaining, was - remaining, segments, records);
    return copy;
  }

  HistDevFile *Find(const HistDeviceCord &key) {
    auto it = files_.find(key);
    return it == files_.end() ? nullptr : it->second.get();
  }

  /// The call's registration has not ended and no later call for it was
  /// collected.
  bool Current(const ScanRequestCall &call) {
    if (call.file->requesting != call.add)
      return false;
    if (Find(call.key) == call.file.get())
      return true;
    return std::any_of(replaced_.begin(), replaced_.end(),
                       [&](const RefHolder<HistDevFile> &file) { return file.get() == call.file.get(); });
  }

  void StopLocked(ScanRequestCalls &calls) {
    Msg(kLogMsg, "Stopping History Recorder\n");
    for (auto &[key, file] : files_)
      file->open = 0;
    Record();
    recording_.store(0, std::memory_order_release);
    // Whatever start asked for them: a passive start leaves the requests of
    // an active one before it in place.
    for (auto &[key, file] : files_)
      if (file->requesting) {
        file->requesting = false;
        calls.push_back({key, file, false});
      }
  }

  void Record() {
    const int64_t now = GetRTClock().UtcNow();
    char text[kLocalTextSize];
    Msg(kLogRMsg, "Recording new data record @ %s\n", FileTimeToLocalText(static_cast<FILETIME>(now), text));
    for (auto &[key, file] : files_) {
      if (file->sampleCount < 1)
        continue;
      file->history->AddRecord(HistTime(now), FinishAverages(file->accumulator, file->sampleCount).data());
      file->ResetAccumulator();
    }
  }

  HistTimeInterval RecordedSpan() const {
    HistTimeInterval span;
    for (const auto &[key, file] : files_)
      if (!file->history->IsEmpty())
        span.Union(file->history->TimeInterval());
    return span;
  }

  int64_t TotalSize() const {
    int64_t total = 0;
    for (const auto &[key, file] : files_)
      total += file->history->Size();
    return total;
  }

  void TrimTo(HistTime t) {
    if (files_.empty())
      return;
    char text[kLocalTextSize];
    Msg(kLogRMsg, "Trimming History Recording Time to (%s)",
        FileTimeToLocalText(static_cast<FILETIME>(t.Ticks()), text));
    for (auto &[key, file] : files_)
      file->history->DiscardBefore(t);
  }

  void TrimByAge() {
    if (files_.empty())
      return;
    const HistTimeInterval span = RecordedSpan();
    if (span.IsEmpty() || span.Seconds() < kHistRecorderTrimAfterSeconds)
      return;
    TrimTo(span.End().AddSeconds(-kHistRecorderKeepSeconds));
  }

  void TrimOldestTenth() {
    if (files_.empty())
      return;
    const HistTimeInterval span = RecordedSpan();
    if (span.IsEmpty())
      return;
    const double tenthSeconds = span.Seconds() / 10.0;
    TrimTo(HistTime(span.Start().Ticks() + static_cast<int64_t>(tenthSeconds * HistTime::kTicksPerSecond)));
  }

  void TrimBySize(ScanRequestCalls &calls) {
    int64_t total = TotalSize();
    while (total >= kHistRecorderMaxBytes) {
      TrimOldestTenth();
      const int64_t now = TotalSize();
      if (now >= total) {
        StopLocked(calls);
        Msg(kLogErr, "Failed to trim History Recording, Stopping Recording.\n");
        for (auto &[key, file] : files_)
          Msg(kLogErr, "  (%s) %s\n", file->fileName, file->Summary());
        return;
      }
      total = now;
    }
  }

  const int64_t largestBlob_;
  std::map<HistDeviceCord, RefHolder<HistDevFile>> files_;
  // Registrations replaced under their key whose owners have not ended
  // them yet (kept for the withdrawal of their scan requests).
  std::vector<RefHolder<HistDevFile>> replaced_;
  // The controllers whose files are held (once per hold), and the
  // histories kept for the next registration of their keys.
  std::multiset<std::string> held_;
  std::map<HistDeviceCord, RefHolder<HistFile>> kept_;
  uint64_t lastRegistration_ = 0;
  int32_t rate_ = 10;
  std::unique_ptr<SmpLock> lock_;
  std::unique_ptr<SyncMonitor> monitor_;
  RTStopWatch stopWatch_;
  uint8_t passive_ = 0;
  std::atomic<uint8_t> recording_{0};
  std::mutex callsLock_; // inFlight_; taken last, alone or under lock_
  std::condition_variable callsDone_;
  std::vector<CallInFlight> inFlight_;
};

std::mutex histRecorderHolderMutex;
RefHolder<HistRecorderRT> histRecorderHolder;

} // namespace

HistRecorderRT *CreateHistRecorderRT(int64_t largestBlob) { return new HistRecorderRTImpl(largestBlob); }

void CreateHistRecorder() {
  RefHolder<HistRecorderRT> made(CreateHistRecorderRT());
  RefHolder<HistRecorderRT> previous;
  std::lock_guard<std::mutex> hold(histRecorderHolderMutex);
  previous = histRecorderHolder;
  histRecorderHolder = made;
}

void SetHistRecorder(const RefHolder<HistRecorderRT> &recorder) {
  RefHolder<HistRecorderRT> previous;
  std::lock_guard<std::mutex> hold(histRecorderHolderMutex);
  previous = histRecorderHolder;
  histRecorderHolder = recorder;
}

void ReleaseHistRecorder() {
  RefHolder<HistRecorderRT> previous;
  std::lock_guard<std::mutex> hold(histRecorderHolderMutex);
  previous = histRecorderHolder;
  histRecorderHolder.reset();
}

RefHolder<HistRecorderRT> GetHistRecorder() {
  std::lock_guard<std::mutex> hold(histRecorderHolderMutex);
  return histRecorderHolder;
}
