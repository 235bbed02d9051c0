// The history page of a device: the device's points in a list on the left
// and the trend control on the right. The selected points go to the trend
// with a time window; a trailing window follows the clock, and history is
// asked of the trend-parameter manager whenever the window moved or changed
// by more than 1 % of its span. The selection is kept in the device
// definition, so it comes back with the device and the project.
#include "nodepages/NodePages.h"

#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "history/HistParmMgr.h"
#include "nodepagescore/DevicePageRecords.h"
#include "nodepagescore/HistRequest.h"
#include "pageeditor/DevHistqn.h"
#include "pages/HistTimeWindow.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "runtime/DevRT.h"
#include "shell/DefCord.h"
// The history page's dialog and control ids (namespace devicepages), named in the script.
#include "resources/quillon/devicepages_ids.h"

#include <atomic>
#include <memory>
#include <vector>

namespace {
namespace iodevhistory {

using namespace devicepages;

/// Every device block, whatever its kind.
constexpr int32_t kAllBlocks = 63;
constexpr int64_t kTicksPerSecond = 10000000;
/// The window shown first: the last minute.
constexpr double kFirstSpanSeconds = 60;

const AnyItemDef kPanelDef(kPanel, kAnchorStretchVertical);
const AnyItemDef kListDef(kPointList, kAnchorStretchVertical);
const AnyItemDef kStripDef(kStrip, kAnchorStretchVertical);
const AnyItemDef kFrameDef(kTrendFrame, kAnchorStretchVertical | kAnchorStretchHorizontal);
const AnyItemDef kTrendDef(kTrend, kAnchorStretchVertical | kAnchorStretchHorizontal);
const ItemDef *const kDefs[] = {&kPanelDef, &kListDef, &kStripDef, &kFrameDef, &kTrendDef, nullptr};

IODEVHistorySources &Sources() {
  static IODEVHistorySources sources;
  return sources;
}

FILETIME Now() { return Sources().now ? Sources().now() : UtcFileTimeNow(); }

HistParmMgr *MakeParms(const std::vector<Cord> &points) {
  if (Sources().makeParms)
    return Sources().makeParms(points);
  return CreateHistParmMgr(points);
}

class IODEVHistory final : public QNDevPage, public Form, public DevHistqnParent, public MsgBase {
public:
  explicit IODEVHistory(Form &parent)
      : Form(kHistoryDialog, kDefs, &parent, true, false), MsgBase("DevHistory"), parent_(&parent) {
    trend_ = dynamic_cast<DevHistqn *>(getcontrol(kTrend, this));
    const FILETIME now = Now();
    window_ = HistTimeWindow(HistTimeWindow::kModeEnding, now, kFirstSpanSeconds);
    request_.force = true;
    request_.lastEnd = now;
    request_.lastStart = now - static_cast<FILETIME>(kFirstSpanSeconds) * kTicksPerSecond;
    PushTimeWindow();
  }
  /// The manager goes first: its reader may still set the data-ready flag.
  ~IODEVHistory() override {
    if (trend_)
      trend_->SetTrendParms({});
    parameters_.reset();
  }

  // ---- AppPage ----
  void show() override {
    Reload();
    if (trend_)
      trend_->Update();
    // Visible before the window shows: the trend's first real size arrives
    // while it shows, and is drawn at once.
    visible_ = true;
    showform();
    if (trend_)
      trend_->Update();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x, y);
    resize(0, width, height);
    show();
  }
  void hide() override {
    visible_ = false;
    hideform();
  }

  // ---- QNDevPage ----
  void setdefcord(Cord cord) override {
    device_ = nullptr;
    rt_ = nullptr;
    ProjectMgr *project = theProjectMgr.get();
    if (!cord.IsEmpty() && project) {
      if (cord.GetLevel() == kDefCordController) {
        if (ControllerDef *controller = project->GetControllerByCord(cord))
          if (CommDef *first = controller->GetComm(0))
            device_ = first->GetDevice(0);
      } else {
        device_ = project->GetDeviceByCord(cord);
      }
      rt_ = project->GetControllerRT(cord);
    }
    if (visible_)
      Reload();
  }

  // ---- Form ----
  bool Action(int32_t id) override {
    if (id == kCollapse && expanded_) {
      expanded_ = false;
      LayoutPanels(Form::width(kPanel) - Form::width(kStrip));
    } else if (id == kExpand && !expanded_) {
      expanded_ = true;
      LayoutPanels(Form::width(kStrip) - Form::width(kPanel));
    }
    return true;
  }
  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kPointList && device_ && parameters_)
      ApplyListSelection(value ? value->selectlist() : nullptr);
    return true;
  }
  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    Msg(kLogMsg, "newselect %d %d %d", id, sx, select);
    return true;
  }
  void timer() override {
    if (!visible_)
      return;
    // The trend's time axis and clock follow now whether or not the device
    // answers; history is asked for only of a device the run time has.
    const bool acted = onLine_ ? PollHistory() : FollowNow();
    if (acted && trend_)
      trend_->Update();
  }

  // ---- DevHistqnParent ----
  void ControlResized() override {
    if (visible_ && trend_)
      trend_->Update();
  }
  void TimeWindowChanged(HistTimeWindow *window) override {
    if (window)
      window_ = *window;
  }

private:
  Cord DeviceCord() const {
    Cord cord;
    if (device_)
      device_->GetDeviceCord(cord);
    return cord;
  }

  void PushTimeWindow() {
    if (!trend_)
      return;
    trend_->SetTimeWindow(window_);
    trend_->Update();
  }

  void Reload() {
    // The trend shows the old manager's parameters until it has the new
    // ones, so the old manager stays until then.
    std::unique_ptr<HistParmMgr> previous = std::move(parameters_);
    BuildParms();
    FillPointList();
    RestoreSelection();
    CheckOnline();
    // A request of the previous manager is dropped with it; the new one is
    // asked afresh.
    pending_ = false;
    SendSelection();
    previous.reset();
    if (device_)
      enable(kPointList, !device_->IsCopy());
  }

  void BuildParms() {
    std::vector<Cord> points;
    if (device_) {
      const int32_t count = device_->BlockCount(kAllBlocks);
      for (int32_t i = 0; i < count; ++i) {
        Cord cord;
        device_->GetBlockCord(cord, i);
        points.push_back(cord);
      }
    }
    parameters_.reset(MakeParms(points));
  }

  void FillPointList() {
    names_.reset(parameters_ ? parameters_->AllParms() : nullptr);
    clear(kPointList);
    if (!names_)
      return;
    for (int32_t i = 0; i < names_->Count(); ++i)
      settext(kPointList, names_->Name(i), -1);
  }

  void RestoreSelection() {
    if (!parameters_)
      return;
    parameters_->ClearSelection();
    if (!device_ || !names_)
      return;
    int32_t length = 0;
    const uint8_t *bytes = device_->GetAuxValue(kHistSelectionName, length);
    if (!bytes)
      return;
    for (const std::string &name : ReadHistSelection(bytes, length)) {
      const int32_t index = names_->Find(name.c_str());
      if (index < 0)
        continue;
      parameters_->SelectParm(index);
      select(kPointList, index);
    }
  }

  // The run time records a device under its address whether or not its
  // definition is in step with the project's (an unsent edit), so the device
  // is asked for by address, with any stamp: only a device the run time
  // does not have, or one that does not answer, is left unasked.
  void CheckOnline() {
    onLine_ = false;
    if (!device_ || !rt_ || rt_->GetLinkState() == 0)
      return;
    Cord cord = DeviceCord();
    cord.DeviceStamps().SetSecond(kAnyDeviceStamp);
    bool running = false;
    const StatusResult answer = rt_->DevGetStatus(cord, &running);
    onLine_ = answer.IsOK() || answer.code == kRTNotInSync || answer.code == kRTDeviceOutOfSync;
  }

  void SendSelection() {
    request_.force = true;
    if (!trend_)
      return;
    std::vector<HistqnParm *> selection;
    if (parameters_)
      parameters_->GetSelection(selection);
    trend_->SetTrendParms(selection);
    trend_->Update();
  }

  void ApplyListSelection(const FormSelectList *rows) {
    parameters_->ClearSelection();
    const int32_t count = names_ ? names_->Count() : 0;
    for (int32_t i = 0; rows && i < count; ++i)
      if (rows->at(i))
        parameters_->SelectParm(i);
    SaveSelection();
    SendSelection();
  }

  void SaveSelection() {
    std::unique_ptr<NameList> selected(parameters_->SelectedParms());
    if (!selected)
      return;
    const std::vector<uint8_t> value = HistSelectionValue(*selected);
    device_->SetAuxValue(kHistSelectionName, value.data(), static_cast<int32_t>(value.size()), 0);
  }

  /// A trailing window moves on to end now once now is more than a second
  /// past its end; true when it moved.
  bool FollowNow() {
    const FILETIME now = Now();
    if (window_.GetMode() != HistTimeWindow::kModeEnding || now <= window_.EndTime() + kTicksPerSecond)
      return false;
    window_.SetTime(now);
    if (trend_)
      trend_->SetTimeWindow(window_);
    return true;
  }

  /// One step of the timer: the first of following the clock, handing over
  /// arrived data and asking for data that acts. True when one did.
  bool PollHistory() {
    if (parameters_)
      parameters_->Poll();
    if (FollowNow())
      return true;
    if (pending_) {
      if (!ready_.load(std::memory_order_acquire))
        return false;
      if (trend_)
        trend_->RefreshCurves();
      pending_ = false;
      return true;
    }
    if (!parameters_)
      return false;
    const FILETIME now = Now();
    FILETIME end = window_.EndTime();
    if (window_.GetMode() == HistTimeWindow::kModeCentred && end > now)
      end = now;
    const FILETIME start = window_.StartTime();
    if (!HistNeedsRequest(request_, start, end))
      return false;
    ready_.store(false, std::memory_order_release);
    // A request the manager does not take (busy, or nothing to read) is
    // asked again on a later step rather than waited for.
    if (!parameters_->RequestScan(HistTime(static_cast<int64_t>(start)), HistTime(static_cast<int64_t>(end)),
                                  &ready_))
      return false;
    request_.force = false;
    pending_ = true;
    request_.lastStart = start;
    request_.lastEnd = end;
    return true;
  }

  /// Shows the panel or the strip, and moves the trend's frame and the
  /// trend left by d, widening them by as much.
  void LayoutPanels(int32_t d) {
    for (int32_t id : {kPanel, kPointList, kCaption, kCollapse})
      Form::show(id, expanded_);
    for (int32_t id : {kStrip, kExpand})
      Form::show(id, !expanded_);
    for (int32_t id : {kTrendFrame, kTrend}) {
      move(id, left(id) - d, top(id));
      resize(id, Form::width(id) + d, Form::height(id));
    }
  }

  [[maybe_unused]] Form *parent_;
  DeviceDef *device_ = nullptr;
  ControllerRT *rt_ = nullptr;
  DevHistqn *trend_ = nullptr;
  // Declared before the manager, whose reader thread sets it: the manager
  // goes first.
  std::atomic<bool> ready_{false};
  std::unique_ptr<HistParmMgr> parameters_;
  std::unique_ptr<NameList> names_;
  HistTimeWindow window_;
  HistRequestState request_;
  bool visible_ = false;
  bool expanded_ = true;
  bool onLine_ = false;
  bool pending_ = false;
};

} // namespace iodevhistory
} // namespace

QNDevPage *CreateIODEVHistory(Form &parent) { return new iodevhistory::IODEVHistory(parent); }

void SetIODEVHistorySources(IODEVHistorySources sources) { iodevhistory::Sources() = std::move(sources); }
