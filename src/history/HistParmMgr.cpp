// Trend parameters over the open project and the parameter history.
#include "history/HistParmMgr.h"

#include "base/FileTime.h"
#include "base/MsgBase.h"
#include "base/TextUtils.h"
#include "blocks/FncBlkDef.h"
#include "history/HistDataSource.h"
#include "history/ParmHistDataMgr.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

namespace {

/// How often a pass of Poll starts, in seconds.
constexpr double kParmPollSeconds = 5.0;

/// Byte-wise order of a and b without regard to letter case.
bool BlockNameLess(const Cord &a, const Cord &b) {
  // tolower needs a value in the unsigned char range; a plain char above 127 could be negative and
  // make the call undefined.
  const auto *x = reinterpret_cast<const unsigned char *>(a.GetBlockName());
  const auto *y = reinterpret_cast<const unsigned char *>(b.GetBlockName());
  for (;; ++x, ++y) {
    const int cx = std::tolower(*x), cy = std::tolower(*y);
    if (cx != cy)
      return cx < cy;
    // Equal names are not less than each other, which the sort requires. A shorter name ends in 0
    // and so comes first: "a1" before "a10".
    if (cx == 0)
      return false;
  }
}

HistTime UtcNow() { return HistTime(static_cast<int64_t>(UtcFileTimeNow())); }

class HistParmMgrImpl final : public HistParmMgr, public MsgBase {
public:
  HistParmMgrImpl(const std::vector<Cord> &points, HistParmClock clock)
      : MsgBase("HistParmMgrImpl"), clock_(clock ? std::move(clock) : HistParmClock(UtcNow)) {
    std::vector<Cord> sorted(points);
    // Stable, so points with the same block name on different devices keep the caller's order.
    std::stable_sort(sorted.begin(), sorted.end(), BlockNameLess);
    ProjectMgr *project = theProjectMgr.get();
    // The manager stays usable but empty: RequestScan returns false without history_, and Poll
    // stops at the empty device list.
    if (sorted.empty() || !project)
      return;
    // Must be set before HoldRunTime is first called, which looks the run time up by this name.
    controllerName_ = sorted.front().GetControllerName();
    if (HoldRunTime()) {
      // The worker's reads take the run time each time, as the polls do.
      source_.reset(new RTHistDataSource([this] { return HoldRunTime(); }));
      history_.reset(CreateParmHistDataMgr(source_.get(), sorted));
    }
    // Runs after the history is created, because each parameter keeps the raw history_ pointer.
    for (const Cord &point : sorted) {
      DeviceDef *device = project->GetDeviceByCord(point);
      if (!device)
        continue;
      if (RefHolder<FncBlkDef> block = device->FindBlock(point.GetBlockName())) {
        RefHolder<PointHistqnScale> scale(new PointHistqnScale(block->Format, !block->IsDigital()));
        // The index is the size before the append, so it equals the parameter's place in parms_;
        // SelectParm relies on that. Points that were skipped leave no gap.
        parms_.emplace_back(new PntHistParm(block->GetName(), static_cast<int32_t>(parms_.size()), scale,
                                            history_.get(), point));
      }
      // Reached even when the block was not found, so such a device is still polled. Devices stay
      // in the order the sorted points first meet them.
      const Cord deviceCord = Cord::Truncate(point, 3);
      if (std::none_of(devices_.begin(), devices_.end(), [&](const Cord &d) { return d.Equals(deviceCord); }))
        devices_.push_back(deviceCord);
    }
  }

  ParmNamelist *AllParms() override {
    std::vector<HistqnParm *> all;
    for (const auto &parm : parms_)
      all.push_back(parm.get());
    return new ParmNamelist(std::move(all));
  }
  ParmNamelist *SelectedParms() override { return new ParmNamelist(selection_); }

  void ClearSelection() override {
    selection_.clear();
    selectionChanged_ = true;
  }
  void SelectAll() override {
    selection_.clear();
    for (const auto &parm : parms_)
      selection_.push_back(parm.get());
    selectionChanged_ = true;
  }
  void SelectParm(int32_t index) override {
    if (index < 0 || static_cast<size_t>(index) >= parms_.size())
      return;
    selection_.push_back(parms_[static_cast<size_t>(index)].get());
    selectionChanged_ = true;
  }
  std::vector<HistqnParm *> &GetSelection(std::vector<HistqnParm *> &out) override {
    out = selection_;
    return out;
  }

  bool RequestScan(HistTime start, HistTime end, std::atomic<bool> *ready) override {
    if (!history_)
      return false;
    // Selection edits only set the flag; the cords are handed over here, before the scan that is
    // to use them. Several edits between two scans cost one Select.
    if (selectionChanged_) {
      std::vector<Cord> cords;
      for (const HistqnParm *parm : selection_) {
        Cord cord;
        parm->GetCord(cord);
        cords.push_back(cord);
      }
      history_->Select(cords);
      selectionChanged_ = false;
    }
    history_->RequestScan(start, end, ready);
    return true;
  }

  void Poll() override {
    const HistTime now = clock_();
    // lastPoll_ moves only when a pass ends, so this lets every call through while a pass is under
    // way. With three devices and calls 0.1 s apart, the calls at 0, 0.1 and 0.2 s reach a device,
    // the one at 0.3 s ends the pass, and the next pass can start at 5.3 s.
    if (HistTimeInterval(lastPoll_, now).Seconds() < kParmPollSeconds)
      return;
    if (devices_.empty() || !source_)
      return;
    if (pollIndex_ >= devices_.size()) {
      pollIndex_ = 0;
      lastPoll_ = now;
      return;
    }
    float value = 0;
    // The index advances only when a run time is held; without one, the next call tries the same
    // device again.
    if (RefHolder<ControllerRT> runTime = HoldRunTime())
      runTime->DevGetV(devices_[pollIndex_++], &value); // only wakes the device; the answer is not used
  }

private:
  /// The run time the open project keeps under the controller's name, held
  /// by the caller for its call only: a replaced one goes once its last call
  /// ends, and none outlives its project under this manager.
  RefHolder<ControllerRT> HoldRunTime() const {
    // The project is held during the lookup so that it cannot go away before the run time has its
    // own holder.
    RefHolder<ProjectMgr> project = HoldOpenProject();
    return project ? project->HoldControllerRT(controllerName_.c_str()) : RefHolder<ControllerRT>();
  }

  // Released in reverse: the parameter history first, then its source.
  std::vector<RefHolder<PntHistParm>> parms_;
  // Points into parms_, which is filled only in the constructor, so the pointers stay valid as
  // long as the manager.
  std::vector<HistqnParm *> selection_;
  bool selectionChanged_ = false;
  std::vector<Cord> devices_;
  // The source's callback reads this during the worker's reads, so it must not change after
  // construction, and it is declared before source_ and history_ to outlive both.
  std::string controllerName_;
  RefHolder<RTHistDataSource> source_;
  RefHolder<ParmHistDataMgr> history_;
  HistParmClock clock_;
  // Zero makes the first Poll start a pass at once.
  HistTime lastPoll_{0};
  size_t pollIndex_ = 0;
};

} // namespace

char *PointHistqnScale::ValueText(char *buffer, int32_t size, float value) const {
  if (!buffer || size <= 0)
    return buffer;
  // Formatted at full size first, then cut: 21.26 becomes "21.3", and a size of 3 leaves "21".
  char text[ValueFormat::kTextSize];
  format_.ValueText(text, sizeof text, value, false);
  CopyText(buffer, text, size);
  return buffer;
}

PntHistParm::PntHistParm(const char *name, int32_t index, RefHolder<PointHistqnScale> scale,
                         ParmHistDataMgr *history, const Cord &point)
    : index_(index), scale_(std::move(scale)), history_(history), point_(point) {
  CopyText(name_, name, sizeof name_);
}

ParmHistData *PntHistParm::GetData(HistTime start, HistTime end, int32_t records) const {
  // Without history the caller still gets an object to own, never null.
  if (!history_)
    return new BlankParmHistData();
  // For example, 3600 seconds in 300 records gives a spacing of 12 seconds.
  const int32_t spacing = ParmHistDt(start, end, records);
  return history_->GetParmHistData(&point_, start, end, spacing);
}

HistParmMgr *CreateHistParmMgr(const std::vector<Cord> &points, HistParmClock clock) {
  return new HistParmMgrImpl(points, std::move(clock));
}
