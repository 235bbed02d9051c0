// Live values of viewer points: one group per device (controller, comm and
// device address), read in one run-time request per pass.
#include "history/PointItemDataMgr.h"

#include "base/CThread.h"
#include "base/NameList.h"
#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "project/ControllerRT.h"
#include "project/ProjectMgr.h"
#include "project/QNPointDef.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace {

/// The registered points of one device.
struct PointGroup {
  Cord device; // the Cord of the first point registered with the device
  RefHolder<MutableNameList> names;
  std::vector<int32_t> slots; // parallel to names
};

/// The run time of the Cord's controller in the open project, or empty;
/// held, as the project may replace it while the worker is inside a call.
RefHolder<ControllerRT> RunTimeOfPoint(const Cord &cord) {
  RefHolder<ProjectMgr> project = theProjectMgr;
  return project ? project->HoldControllerRT(cord.GetControllerName()) : RefHolder<ControllerRT>();
}

bool SameDevice(const Cord &a, const Cord &b) {
  return a.GetDevAddr() == b.GetDevAddr() && std::string_view(a.GetCommName()) == b.GetCommName() &&
         std::string_view(a.GetControllerName()) == b.GetControllerName();
}

class PointItemDataMgrImpl final : public PointItemDataMgr, public CThread {
public:
  PointItemDataMgrImpl() : ioLock_(CreateSmpLock()) {
    for (auto &value : values_)
      value.store(kUnsetValue, std::memory_order_relaxed);
  }

  ~PointItemDataMgrImpl() override {
    StopThread(); // waits for the worker; a stuck one is logged, never killed
  }

  void Start() override {
    if (started_.exchange(true))
      return;
    StartThread(nullptr, 0);
  }

  int32_t AddPoint(Cord point) override {
    std::lock_guard<std::mutex> hold(pointsLock_);
    PointGroup *group = nullptr;
    for (PointGroup &g : groups_)
      if (SameDevice(g.device, point)) {
        group = &g;
        break;
      }
    if (!group) {
      groups_.push_back({point, RefHolder<MutableNameList>(CreateMutableNameList()), {}});
      group = &groups_.back();
    }
    const int32_t slot = count_.load(std::memory_order_relaxed);
    group->names->Add(point.GetBlockName());
    group->slots.push_back(slot);
    points_.push_back(point);
    count_.store(slot + 1, std::memory_order_release);
    return slot;
  }

  float GetValue(int32_t slot) override {
    if (slot < 0 || slot >= count_.load(std::memory_order_acquire) || slot >= kSlotCount)
      return kUnsetValue;
    return values_[static_cast<size_t>(slot)].load(std::memory_order_relaxed);
  }

  void SetValue(int32_t slot, float value) override {
    if (slot < 0 || slot >= count_.load(std::memory_order_acquire))
      return;
    Cord point;
    {
      std::lock_guard<std::mutex> hold(pointsLock_);
      point = points_[static_cast<size_t>(slot)];
    }
    SmpLockGuard io(ioLock_.get());
    const RefHolder<ControllerRT> runTime = RunTimeOfPoint(point);
    if (!runTime)
      return;
    // A refused write leaves the slot showing what the device holds.
    if (runTime->DevSetV(point, value).IsOK() && slot < kSlotCount)
      values_[static_cast<size_t>(slot)].store(value, std::memory_order_relaxed);
  }

  void Trigger(std::atomic<bool> *done) override {
    {
      std::lock_guard<std::mutex> hold(pointsLock_);
      done_ = done ? done : &ownDone_;
    }
    request_.Set();
  }

  bool threadloop() override {
    OsEvent *const waits[] = {&StopEvent(), &request_};
    // Stopping: the owner is deleting the manager and waits for no pass, so
    // its done flag (which may be gone by now) is left alone.
    if (OsEvent::WaitMany(waits, 2, false, kWaitForever) != 1)
      return false;
    // The flag of the trigger this pass answers; a trigger during the pass
    // leaves the event set and gets a pass of its own.
    std::atomic<bool> *done = Done();
    for (size_t index = 0;; ++index) {
      PointGroup group;
      {
        std::lock_guard<std::mutex> hold(pointsLock_);
        if (index >= groups_.size())
          break;
        group.device = groups_[index].device;
        group.names.reset(CreateMutableNameListFrom(groups_[index].names.get()));
        group.slots = groups_[index].slots;
      }
      ReadGroup(group);
    }
    done->store(true, std::memory_order_release);
    return true;
  }

private:
  std::atomic<bool> *Done() {
    std::lock_guard<std::mutex> hold(pointsLock_);
    return done_;
  }

  /// One request for all points of the group; a failure marks them unset.
  void ReadGroup(const PointGroup &group) {
    SmpLockGuard io(ioLock_.get());
    const RefHolder<ControllerRT> runTime = RunTimeOfPoint(group.device);
    if (!runTime)
      return;
    char address[16];
    std::snprintf(address, sizeof address, "%d", group.device.GetDevAddr());
    const int32_t count = group.names->Count();
    std::vector<QNPointDef> points(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k)
      points[static_cast<size_t>(k)].Set(group.device.GetControllerName(), group.device.GetCommName(), address,
                                         group.names->Name(k));
    std::vector<float> read(points.size(), kUnsetValue);
    const bool ok = runTime->DevGetVsSM(points, read.data()).IsOK();
    for (size_t k = 0; k < group.slots.size(); ++k) {
      const int32_t slot = group.slots[k];
      if (slot < kSlotCount)
        values_[static_cast<size_t>(slot)].store(ok ? read[k] : kUnsetValue, std::memory_order_relaxed);
    }
  }

  OsEvent request_{false, false};
  std::unique_ptr<SmpLock> ioLock_; // a device's read against a write
  std::mutex pointsLock_;           // the registered points and the done flag
  std::vector<PointGroup> groups_;
  std::vector<Cord> points_;
  std::atomic<int32_t> count_{0};
  std::atomic<bool> started_{false};
  std::atomic<float> values_[kSlotCount];
  std::atomic<bool> ownDone_{false};
  std::atomic<bool> *done_ = &ownDone_;
};

} // namespace

PointItemDataMgr *CreatePointItemDataMgr() { return new PointItemDataMgrImpl(); }
