// The parameter history: one accumulated history per device, refreshed by a
// worker thread on request, extended where possible.
#include "history/ParmHistDataMgr.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/FileTime.h"
#include "base/MsgBase.h"
#include "base/NameList.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/StopWatch.h"
#include "base/TextUtils.h"
#include "history/HistDataBuilder.h"
#include "history/HistDataSource.h"
#include "history/HistDataViews.h"

#include <cmath>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>

namespace {

/// How long the worker sleeps between looks at its requests.
constexpr int32_t kParmHistPollMs = 200;

/// The local time of day of t, cut to 63 characters.
void ZoneTimeText(char (&out)[64], HistTime t) {
  CopyText(out, FileTimeToZoneTime(static_cast<FILETIME>(t.Ticks())), sizeof out);
}

/// The history of one device: what was read so far and which points.
class HistDeviceData final : public MsgBase, public ErrorHandler {
public:
  HistDeviceData(HistDataSource *source, const HistDeviceCord &device)
      : MsgBase("HistDeviceData"), source_(source), device_(device) {}

  const HistDeviceCord &Device() const { return device_; }

  /// The block names to read from now on (copied).
  void SetSelection(const NameList *names) {
    selection_.reset(CreateNameListBlob(names));
    selectionChanged_ = true;
  }

  /// Reads start to end at dt: nothing when no point is selected, an
  /// extension of the data held when it can, else everything again.
  bool Read(HistTime start, HistTime end, int32_t dt, const char **error) {
    if (!selection_ || selection_->Count() == 0)
      return true;
    return CanExtend(start, dt) ? Extend(start, end, error) : ReadFull(start, end, dt, error);
  }

  /// The time of the last record held; the empty time when none.
  HistTime LastTime() const { return builder_ ? builder_->RecordTimeAt(builder_->LastRecordPos()) : HistTime::Empty(); }

  /// The one-point history of the named point over the data held, new and
  /// owned by the caller; empty when there is none. It reads the builder,
  /// so it must be released before the next Read.
  HistData *PointData(const char *name) const {
    if (!builder_)
      return new EmptyHistData();
    const int32_t index = builder_->PointNames()->Find(name);
    if (index < 0)
      return new EmptyHistData();
    return CreateHistDataPoints(builder_.get(), {index});
  }

private:
  bool CanExtend(HistTime start, int32_t dt) const {
    return builder_ && !builder_->IsEmpty() && !selectionChanged_ && dt == heldDt_ && heldStart_ <= start &&
           start <= heldEnd_;
  }

  bool ReadFull(HistTime start, HistTime end, int32_t dt, const char **error) {
    HistData *data = source_->GetHistory(device_, start, end, dt, selection_.get(), error);
    if (!data)
      return false;
    RefHolder<HistDataBuilder> builder(CreateHDBuilder());
    builder->Append(RefHolder<HistData>(data), error); // an empty builder takes anything
    builder_ = builder;
    selectionChanged_ = false;
    heldDt_ = dt;
    heldStart_ = start;
    heldEnd_ = LastTime();
    return true;
  }

  bool Extend(HistTime start, HistTime end, const char **error) {
    const HistTime from = LastTime();
    // A window ending before the last record held (one paged back) needs
    // nothing newer; the source would refuse the reversed interval.
    if (from < end) {
      char device[160], fromText[64], endText[64];
      ZoneTimeText(fromText, from);
      ZoneTimeText(endText, end);
      RMsg("Extending DevHist(%s) %s->%s dt=%d", device_.ToText(device, sizeof device), fromText, endText, heldDt_);
      HistData *data = source_->GetHistory(device_, from, end, heldDt_, selection_.get(), error);
      if (!data)
        return false;
      if (!builder_->Append(RefHolder<HistData>(data), error))
        return false;
    }
    const HistTimeInterval held = builder_->TimeInterval();
    heldStart_ = held.Start() < start ? held.Start() : start;
    heldEnd_ = held.End();
    const HistTime keepFrom = start.AddSeconds(-KeepSeconds(start, end));
    builder_->DiscardBefore(keepFrom);
    // What lay before keepFrom is gone: a later window starting there is
    // read anew, not extended.
    if (heldStart_ < keepFrom)
      heldStart_ = keepFrom;
    return true;
  }

  /// Half the window (rounded half away from zero, within 32 bits), at
  /// least 60 s: how much history before the window an extension keeps.
  static int32_t KeepSeconds(HistTime start, HistTime end) {
    const double half = std::round(HistTimeInterval(start, end).Seconds() / 2.0);
    int32_t keep = 0;
    if (std::isnan(half))
      keep = 0;
    else if (half >= 2147483647.0)
      keep = INT32_MAX;
    else if (half <= -2147483648.0)
      keep = INT32_MIN;
    else
      keep = static_cast<int32_t>(half);
    return keep <= 59 ? 60 : keep;
  }

  HistDataSource *source_;
  HistDeviceCord device_;
  RefHolder<HistDataBuilder> builder_;
  std::unique_ptr<NameList> selection_;
  bool selectionChanged_ = true;
  int32_t heldDt_ = -1;
  HistTime heldStart_ = HistTime::Empty();
  HistTime heldEnd_ = HistTime::Empty();
};

/// The owner's last request as the worker takes it.
struct ParmScanRequest {
  HistTime start, end;
  int32_t dt = 0;
  std::atomic<bool> *ready = nullptr;
  uint64_t serial = 0;
};

class ParmHistDataMgrImpl final : public CThread, public MsgBase, public ParmHistDataMgr {
public:
  ParmHistDataMgrImpl(HistDataSource *source, const std::vector<Cord> &points)
      : MsgBase("ParmHistDataMgr"), source_(source) {
    for (const Cord &point : points) {
      const HistDeviceCord device = DeviceOf(point);
      if (!devices_.count(device))
        devices_.emplace(device, RefHolder<HistDeviceData>(new HistDeviceData(source_, device)));
    }
    if (!StartThread(nullptr, 0))
      Log(kLogErr, "StartThread Failed - ParmHistDataMgr");
  }

  ~ParmHistDataMgrImpl() override {
    StopThread(); // waits for the worker; a stuck one is logged, never killed
  }

  void Select(const std::vector<Cord> &points) override {
    Log(kLogRMsg, "Select(%d cords)", static_cast<int>(points.size()));
    {
      std::lock_guard<std::mutex> hold(devicesLock_);
      for (auto &[device, data] : devices_) {
        std::unique_ptr<MutableNameList> names(CreateMutableNameList());
        for (const Cord &point : points)
          if (DeviceOf(point).Equals(device))
            names->Add(point.GetBlockName());
        data->SetSelection(names.get());
      }
    }
    std::lock_guard<std::mutex> hold(stateLock_);
    dirty_ = true;
  }

  void RequestScan(HistTime start, HistTime end, std::atomic<bool> *ready) override {
    const int32_t dt = ParmHistScanDt(start, end);
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      if (!NeedsRefresh(start, end, dt)) {
        if (ready)
          ready->store(true, std::memory_order_release);
        return;
      }
      request_.start = currentStart_ = start;
      request_.end = currentEnd_ = end;
      request_.dt = currentDt_ = dt;
      request_.ready = ready;
      ++request_.serial;
      if (ready)
        ready->store(false, std::memory_order_release);
      scanRequested_ = true;
      dirty_ = false;
    }
    Log(kLogRMsg, "Triggered Scan");
    scanEvent_.Set();
  }

  ParmHistData *GetParmHistData(const Cord *point, HistTime start, HistTime end, int32_t dt) override {
    if (!point)
      return new BlankParmHistData();
    std::lock_guard<std::mutex> hold(devicesLock_);
    const auto found = devices_.find(DeviceOf(*point));
    if (found == devices_.end())
      return new BlankParmHistData();
    std::unique_ptr<HistData> one(found->second->PointData(point->GetBlockName()));
    std::unique_ptr<HistData> cut(CreateHistDataTime(one.get(), HistTimeInterval(start, end)));
    std::unique_ptr<HistData> spaced(CreateHistDataDT(cut.get(), dt));
    return new ParmHistDataImpl(*spaced);
  }

  bool threadloop() override {
    OsEvent *const waits[] = {&StopEvent(), &scanEvent_};
    if (OsEvent::WaitMany(waits, 2, false, kParmHistPollMs) == 0)
      return false;
    ParmScanRequest request;
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      if (!scanRequested_)
        return true;
      request = request_;
    }
    const HistTime latest = Refresh(request);
    std::atomic<bool> *ready = nullptr;
    {
      std::lock_guard<std::mutex> hold(stateLock_);
      if (request_.serial == request.serial) {
        // Nothing newer was asked meanwhile: this scan answers the request.
        currentEnd_ = latest;
        scanRequested_ = false;
        ready = request.ready;
      } else if (request_.ready != request.ready) {
        ready = request.ready; // a newer request reports through another flag
      }
    }
    if (ready)
      ready->store(true, std::memory_order_release);
    return true;
  }

private:
  static HistDeviceCord DeviceOf(const Cord &point) {
    HistDeviceCord device;
    device.Set(point.GetControllerName(), point.GetCommName(), point.GetDevAddr());
    return device;
  }

  bool NeedsRefresh(HistTime start, HistTime end, int32_t dt) const {
    return dirty_ || start < currentStart_ || end > currentEnd_ || dt < currentDt_;
  }

  /// Reads every device for the request; answers the time of the latest
  /// record held afterwards.
  HistTime Refresh(const ParmScanRequest &request) {
    StopWatch watch;
    HistTime latest(0);
    int devices = 0;
    {
      std::lock_guard<std::mutex> hold(devicesLock_);
      devices = static_cast<int>(devices_.size());
      for (auto &[device, data] : devices_) {
        const char *error = nullptr;
        if (!data->Read(request.start, request.end, request.dt, &error)) {
          char text[160];
          Log(kLogW, "%s HistDataDev(%s)\n", error ? error : "", device.ToText(text, sizeof text));
        }
        const HistTime last = data->LastTime();
        if (last > latest)
          latest = last;
      }
    }
    char startText[64], endText[64];
    ZoneTimeText(startText, request.start);
    ZoneTimeText(endText, request.end);
    Log(kLogRMsg, "Read Parm Hist Data %s->%s dt=%d. (%d)Hdevs (%d)ms", startText, endText, request.dt, devices,
        watch.Milliseconds());
    return latest;
  }

  /// Logs from either thread: the log record is shared, so one at a time.
  void Log(uint32_t kind, const char *format, ...) __attribute__((format(printf, 3, 4))) {
    std::lock_guard<std::mutex> hold(logLock_);
    va_list args;
    va_start(args, format);
    VMsg(kind, format, args);
    va_end(args);
  }

  HistDataSource *source_;
  std::map<HistDeviceCord, RefHolder<HistDeviceData>> devices_;
  std::mutex devicesLock_; // devices_' data: the scan, Select, GetParmHistData
  std::mutex stateLock_;   // the request and the current window
  std::mutex logLock_;
  OsEvent scanEvent_{false, false};
  bool dirty_ = true;
  bool scanRequested_ = false;
  ParmScanRequest request_;
  HistTime currentStart_ = HistTime::Empty();
  HistTime currentEnd_ = HistTime::Empty();
  int32_t currentDt_ = 0;
};

} // namespace

int32_t ParmHistDt(HistTime start, HistTime end, int32_t records) {
  const double n = records > 0 ? records : 1;
  const double dt = std::trunc((HistTimeInterval(start, end).Seconds() + n - 1.0) / n);
  if (dt >= 2147483647.0)
    return INT32_MAX;
  if (dt <= -2147483648.0)
    return INT32_MIN;
  return static_cast<int32_t>(dt);
}

int32_t ParmHistScanDt(HistTime start, HistTime end) { return ParmHistDt(start, end, 400); }

ParmHistDataMgr *CreateParmHistDataMgr(HistDataSource *source, const std::vector<Cord> &points) {
  return new ParmHistDataMgrImpl(source, points);
}
