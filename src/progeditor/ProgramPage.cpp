// The program page: binding, the block toolbar, run and edit modes, the
// live-value worker and the block commands.
//
// Threads: the page never calls the run time on the GUI thread. Writes,
// the scan's cancel and the checks that decide run mode are jobs of the
// worker, whose results come back through the form's poster; the worker
// copies what it needs under the page's lock and calls the run time outside
// it, so the GUI thread never waits for a device. The device check of "Run
// Mode" goes step by step: each of its reads is a job, and its questions
// and error boxes (and the resynchronisation or upload they may start, which
// are the main window's) come between them on the GUI thread; a device
// definition the user agreed to resynchronise is copied there and sent as
// a job of its own. So goes the check of the parent controller on an ESP32
// controller whose program is not current, the cloud copy of its
// definitions written on the GUI thread and sent as a job.
#include "progeditor/ProgramPageImpl.h"

#include "base/OsEvent.h"
#include "base/StatusResult.h"
#include "esp32/KelvarRecords.h"
#include "esp32rt/EspControllerRT.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRT.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"

#include <QCursor>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// {kind, image, command, tool tip} per button, in toolbar order.
constexpr int32_t kPush = 1, kRadio = 3;
constexpr int32_t kTipAdjustView = 0, kTipRunMode = 1, kTipEditMode = 2, kTipPageScroll = 3, kTipAddBlock = 5;
// Block type and image of each "Add Block" button.
constexpr int32_t kAddBlockButtons[][2] = {
    {kBlkAV, 5},    {kBlkDV, 6},    {kBlkRAV, 21},  {kBlkRDV, 22}, {kBlkFX, 7},    {kBlkFXD, 29}, {kBlkTBL, 20},
    {kBlkPID, 8},   {kBlkTST, 16},  {kBlkPWM, 9},   {kBlkLVD, 10}, {kBlkPUL, 11},  {kBlkDLY, 19}, {kBlkCTR, 12},
    {kBlkSEL, 14},  {kBlkSELD, 15}, {kBlkAND, 17},  {kBlkOR, 18},  {kBlkSYS, 13},  {kBlkWV, 23},  {kBlkWFV, 24},
    {kBlkTXT, 25},  {kBlkSCAN, 26}, {kBlkCLK, 28},  {kBlkRTC, 30}, {kBlkSNP, 31},  {kBlkSCH, 32}, {kBlkWAV, 33},
    {kBlkWDV, 34},  {kBlkEM, 35},   {kBlkSTA, 36},
};
static_assert(std::size(kAddBlockButtons) == kBlockToolbarButtons - 4);

struct ButtonTable {
  int32_t entries[kBlockToolbarButtons * 4 + 1] = {};
  constexpr ButtonTable() {
    const int32_t fixed[4][4] = {{kPush, 0, kCmdAdjustView, kTipAdjustView},
                                 {kRadio, 1, kCmdRunMode, kTipRunMode},
                                 {kRadio, 2, kCmdEditMode, kTipEditMode},
                                 {kRadio, 3, kCmdPageScroll, kTipPageScroll}};
    int32_t *e = entries;
    for (const auto &f : fixed)
      for (int32_t v : f)
        *e++ = v;
    for (const auto &b : kAddBlockButtons) {
      *e++ = kRadio;
      *e++ = b[1];
      *e++ = kCmdRunMode + b[0];
      *e++ = kTipAddBlock;
    }
    *e = 0;
  }
};
constexpr ButtonTable kButtons;
const int32_t *const kButtonSets[] = {kButtons.entries, nullptr};
const ToolBarItemDef kToolbarDef(kBlockToolbarId, kBlockToolbarBitmap, kBlockToolbarImages,
                                 "Adjust View\0Run Mode\0Edit Mode\0Page Scroll\0Adjust Horizontal\0Add Block\0",
                                 kButtonSets, kAnchorStretchHorizontal);
const CctrlItemDef kCanvasDef(kProgramCanvasId, 0, kAnchorStretchHorizontal | kAnchorStretchVertical);
const ItemDef *const kPageDefs[] = {&kToolbarDef, &kCanvasDef, nullptr};

constexpr int32_t kEditModeButton = 2;
constexpr int32_t kRunModeButton = 1;
constexpr int32_t kAlwaysVisible = 5;

const char *ResultText(const StatusResult &result) { return result.text; }

/// The device check of "Run Mode" with the run times it calls: the check is
/// handed out through an aliasing holder of this, so that a job, a result or
/// the page that holds the check holds them too.
struct HeldDeviceCheck {
  HeldDeviceCheck(PageRunTime node, PageRunTime owner, DeviceDef &device)
      : rt(std::move(node)), ownerRt(std::move(owner)), check(*rt, ownerRt.get(), device) {}
  PageRunTime rt;
  PageRunTime ownerRt;
  DeviceCheck check; // goes before the run times it calls
};

/// The parent controller's check with the run time it was made for, held as
/// the device check.
struct HeldParentCheck {
  PageRunTime rt;
  std::shared_ptr<ParentCheck> check; // goes before the run time
};

} // namespace

int32_t BlockToolbarCommand(int32_t button) {
  if (button < 0 || button >= kBlockToolbarButtons)
    return 0;
  return kButtons.entries[button * 4 + 2];
}

IODEVProg::IODEVProg(Form &parent)
    : MsgBase("IODEVProg"), Form(kProgramPageDialog, kPageDefs, &parent, true), lock_(CreateSmpLock()),
      parentForm_(parent), wake_(CreateEventFlag(false, true)), values_(kLiveValueBuffer, kNoLiveValue),
      flags_(kLiveValueBuffer, 0) {
  rowHeight_ = height(kBlockToolbarId);
  doubleRowHeight_ = 2 * rowHeight_;
  canvasTop_ = top(kProgramCanvasId);
  canvasTopTwoRows_ = canvasTop_ + rowHeight_;
  canvas_ = dynamic_cast<DevProgqn *>(getcontrol(kProgramCanvasId, this));
  editors_ = CreateBlkEditorMgr(parentForm_, *this);
  poster_ = poster();
  visible_.assign(kBlockToolbarButtons, 0);
  StartThread(nullptr, 0);
}

IODEVProg::~IODEVProg() {
  // The worker may be inside a run-time call: it is told to stop and waited
  // for, however long the call takes, before anything it uses goes.
  stop_.store(true);
  wake_->Set();
  StopThread();
  // The window keeps no busy cursor for work whose answer the page will not
  // take.
  if (pendingWrites_ > 0 || runPending_) {
    pendingWrites_ = 0;
    runPending_ = false;
    ShowPendingWrites();
  }
  if (editors_)
    editors_->CloseEditor();
  editors_.reset();
  if (canvas_)
    canvas_->SetContents(nullptr);
  model_.reset();
}

// ---- binding ----

ProgramBinding IODEVProg::Resolve(const Cord &cord) {
  ProgramBinding b;
  ProjectMgr *project = theProjectMgr.get();
  if (cord.IsEmpty() || !project)
    return b;
  ControllerDef *controller = project->GetControllerByCord(cord);
  if (cord.GetLevel() == 1) {
    b.device = controller ? controller->GetInternalDevice() : nullptr;
    if (b.device) {
      b.device->GetDeviceCord(b.deviceCord);
      b.deviceCord.SetLevel(3);
      b.deviceCord.SetDevAddr(b.device->GetAddress());
      b.deviceCord.DeviceStamps() = b.device->GetStamps();
    }
  } else {
    b.device = project->GetDeviceByCord(cord);
    if (b.device)
      b.device->GetDeviceCord(b.deviceCord);
  }
  // Held: the worker may still be inside a call when the project replaces
  // them.
  b.nodeRt = PageRunTime(project->HoldControllerRT(cord.GetControllerName()));
  ControllerDef *host = b.device ? b.device->GetOwnerController() : nullptr;
  if (host) {
    Cord hostCord;
    host->GetControllerCord(hostCord);
    b.hostRt = PageRunTime(project->HoldControllerRT(hostCord.GetControllerName()));
  } else {
    b.hostRt = b.nodeRt;
    if (controller && controller->GetKind() == kControllerESP)
      b.espRt = b.nodeRt;
  }
  return b;
}

void IODEVProg::setdefcord(Cord cord) { Bind(Resolve(cord)); }

void IODEVProg::Bind(const ProgramBinding &binding) {
  // An open editor is closed while its device is still there.
  if (editors_ && binding.device != device_)
    editors_->CloseEditor();
  // The run times of the previous binding are let go outside the lock: the
  // last holder of a replaced one deletes it.
  PageRunTime oldNode, oldHost, oldEsp;
  {
    SmpLockGuard guard(lock_.get());
    oldNode = std::exchange(nodeRt_, PageRunTime());
    oldHost = std::exchange(hostRt_, PageRunTime());
    oldEsp = std::exchange(espRt_, binding.espRt);
    device_ = binding.device;
    if (device_) {
      nodeRt_ = binding.nodeRt;
      hostRt_ = binding.hostRt;
    }
    deviceCord_ = device_ ? binding.deviceCord : Cord();
    ++binding_;
  }
  // A mode the worker is still finding out for the previous binding is not
  // this one's.
  NewModeTicket();
  if (shown_ || !device_) {
    set_dev();
    return;
  }
  // The model is made when the page is shown; none is kept for a device
  // that is not shown.
  std::unique_ptr<ProqnContentsMgr> old;
  {
    SmpLockGuard guard(lock_.get());
    old = std::move(model_);
    if (canvas_)
      canvas_->SetContents(nullptr);
  }
}

void IODEVProg::set_dev() {
  std::unique_ptr<ProqnContentsMgr> old;
  {
    SmpLockGuard guard(lock_.get());
    old = std::move(model_);
    if (device_)
      model_ = CreateProqnContents(device_, this);
    flagsRead_ = false;
    ++binding_;
    if (canvas_)
      canvas_->SetContents(model_.get());
  }
  old.reset();
  UpdateToolbar();
  // The page opens in edit mode; the worker finds out whether the device
  // runs this program, and the page goes to run mode when it does.
  runMode_ = false;
  QuietSelect(kEditModeButton);
  if (canvas_)
    canvas_->SetEditMode();
  set_blk_selector_height();
  NewModeTicket();
  ProbeRunMode();
}

void IODEVProg::UpdateToolbar() {
  for (int32_t i = 0; i < kBlockToolbarButtons; ++i) {
    const bool allowed = i < kAlwaysVisible ||
                         (device_ && IsBlockTypeAllowed(device_->GetModelType(), BlockToolbarCommand(i) - kCmdRunMode));
    visible_[static_cast<size_t>(i)] = allowed ? 1 : 0;
  }
  settext(kBlockToolbarId, visible_.data(), kBlockToolbarButtons);
}

int32_t IODEVProg::VisibleCount() const {
  return static_cast<int32_t>(std::count(visible_.begin(), visible_.end(), 1));
}

void IODEVProg::set_blk_selector_height() {
  const bool two = width(kBlockToolbarId) < kToolbarPixelsPerButton * VisibleCount();
  if (two == twoRows_)
    return;
  twoRows_ = two;
  const int32_t shift = two ? rowHeight_ : -rowHeight_;
  resize(kBlockToolbarId, width(kBlockToolbarId), two ? doubleRowHeight_ : rowHeight_);
  move(kProgramCanvasId, left(kProgramCanvasId), two ? canvasTopTwoRows_ : canvasTop_);
  resize(kProgramCanvasId, width(kProgramCanvasId), height(kProgramCanvasId) - shift);
}

// ---- modes ----

Cord IODEVProg::RefreshedCord() const {
  Cord cord = deviceCord_;
  if (!device_)
    return cord;
  ControllerDef *host = device_->GetOwnerController();
  if (!host) {
    device_->GetDeviceCord(cord);
    return cord;
  }
  cord.DeviceStamps() = device_->GetStamps();
  cord.ControllerStamps() = host->GetStamps();
  return cord;
}

// The worker reads deviceCord_ under the lock: it is written under it.
void IODEVProg::RefreshDeviceCord() {
  const Cord cord = RefreshedCord();
  SmpLockGuard guard(lock_.get());
  deviceCord_ = cord;
}

int64_t IODEVProg::ProgramStamp() const {
  Cord own;
  if (device_)
    device_->GetDeviceCord(own);
  return own.ControllerStamps().First();
}

void IODEVProg::ProbeRunMode() {
  if (!device_ || !nodeRt_)
    return;
  ProgramPageJob job;
  job.kind = ProgramPageJob::kProbeRunMode;
  job.rt = nodeRt_;
  job.espRt = espRt_;
  job.cord = RefreshedCord();
  job.stamp = ProgramStamp();
  job.ticket = modeTicket_;
  Queue(job);
}

void IODEVProg::SelectEditMode() { setnum(kBlockToolbarId, 1, kEditModeButton); }

void IODEVProg::QuietSelect(int32_t button) {
  quiet_ = true;
  setnum(kBlockToolbarId, 1, button);
  quiet_ = false;
}

void IODEVProg::NewModeTicket() {
  ++modeTicket_;
  if (runPending_) {
    runPending_ = false;
    ShowPendingWrites();
  }
}

void IODEVProg::EnterRunMode() {
  if (runMode_) {
    canvas_->SetLiveMode();
    return;
  }
  if (!device_ || !nodeRt_ || !theMainForm) {
    SelectEditMode();
    return;
  }
  // The device is checked on the worker, one read at a time; the page stays
  // as it is, showing the check as pending, until the check has passed. A
  // choice made meanwhile drops it.
  runPending_ = true;
  ShowPendingWrites();
  auto held = std::make_shared<HeldDeviceCheck>(nodeRt_, hostRt_, *device_);
  QueueCheck(std::shared_ptr<DeviceCheck>(held, &held->check));
}

void IODEVProg::QueueCheck(std::shared_ptr<DeviceCheck> check) {
  ProgramPageJob job;
  job.kind = ProgramPageJob::kCheckDevice;
  job.check = std::move(check);
  job.ticket = modeTicket_;
  Queue(std::move(job));
}

void IODEVProg::AnswerCheck(const ProgramPageResult &result) {
  if (result.ticket != modeTicket_ || !result.check)
    return;
  if (!canvas_ || !device_ || !nodeRt_ || !theMainForm) {
    runPending_ = false;
    ShowPendingWrites();
    return;
  }
  // The result holds the check's run time, so no other can take its
  // address while it is compared.
  const DeviceDef *device = device_;
  const ControllerRT *rt = nodeRt_.get();
  const uint64_t ticket = modeTicket_;
  const DeviceCheck::Next next = result.check->Answer(*theMainForm, this);
  if (!CheckGoesOn(device, rt, ticket))
    return;
  switch (next) {
  case DeviceCheck::Next::kRead:
    QueueCheck(result.check);
    return;
  case DeviceCheck::Next::kPassed:
    CheckProgram();
    return;
  case DeviceCheck::Next::kFailed:
    RefuseRunMode();
    return;
  }
}

bool IODEVProg::CheckGoesOn(const DeviceDef *device, const ControllerRT *rt, uint64_t ticket) {
  if (modeTicket_ == ticket)
    return true;
  // A resynchronisation shows the definitions again, which binds this page
  // anew: the check goes on while the page still shows the same device on
  // the same run time. Any other binding has dropped it.
  if (device_ != device || nodeRt_.get() != rt || !canvas_)
    return false;
  runPending_ = true;
  QuietSelect(kRunModeButton);
  ShowPendingWrites();
  return true;
}

void IODEVProg::CheckProgram() {
  if (!espRt_ || !dynamic_cast<EspControllerRT *>(espRt_.get())) {
    FinishRunMode();
    canvas_->Refresh();
    return;
  }
  // The controller's image is read on the worker; the page goes on when it
  // answers (and only if the user chose nothing else meanwhile).
  ProgramPageJob job;
  job.kind = ProgramPageJob::kCheckProgram;
  job.espRt = espRt_;
  job.stamp = ProgramStamp();
  job.ticket = modeTicket_;
  Queue(job);
}

void IODEVProg::QueueParentCheck(std::shared_ptr<ParentCheck> check) {
  ProgramPageJob job;
  job.kind = ProgramPageJob::kCheckParent;
  job.parent = std::move(check);
  job.ticket = modeTicket_;
  Queue(std::move(job));
}

void IODEVProg::AnswerParentCheck(const ProgramPageResult &result) {
  if (result.ticket != modeTicket_ || !result.parent)
    return;
  if (!canvas_ || !device_ || !nodeRt_) {
    runPending_ = false;
    ShowPendingWrites();
    return;
  }
  // The result holds the check's run time, so no other can take its
  // address while it is compared.
  const DeviceDef *device = device_;
  const ControllerRT *rt = nodeRt_.get();
  const uint64_t ticket = modeTicket_;
  const ParentCheck::Next next = result.parent->Answer(this);
  if (!CheckGoesOn(device, rt, ticket))
    return;
  switch (next) {
  case ParentCheck::Next::kRead:
    QueueParentCheck(result.parent);
    return;
  case ParentCheck::Next::kPassed:
    FinishRunMode();
    canvas_->Refresh();
    return;
  case ParentCheck::Next::kFailed:
    RefuseRunMode();
    return;
  }
}

void IODEVProg::FinishRunMode() {
  {
    SmpLockGuard guard(lock_.get());
    flagsRead_ = false;
    ++binding_;
  }
  RefreshDeviceCord();
  canvas_->SetLiveMode();
  runMode_ = true;
  runPending_ = false;
  ShowPendingWrites();
}

void IODEVProg::RefuseRunMode() {
  runPending_ = false;
  ShowPendingWrites();
  SelectEditMode();
  canvas_->Refresh();
}

bool IODEVProg::newselect(int32_t id, int32_t sx, int32_t select) {
  if (id != kBlockToolbarId || !select || !canvas_ || quiet_)
    return true;
  // A mode the worker is finding out belongs to the previous choice.
  NewModeTicket();
  switch (sx) {
  case kCmdRunMode:
    EnterRunMode();
    break;
  case kCmdEditMode:
    canvas_->SetEditMode();
    runMode_ = false;
    if (device_ && nodeRt_) {
      ProgramPageJob job;
      job.kind = ProgramPageJob::kCancelScan;
      job.rt = nodeRt_;
      job.cord = deviceCord_;
      Queue(job);
    }
    break;
  case kCmdPageScroll:
    canvas_->SetPanMode();
    break;
  default:
    if (sx > kCmdPageScroll) {
      canvas_->SetPlaceMode(sx - kCmdRunMode);
      runMode_ = false;
    }
    break;
  }
  canvas_->Refresh();
  return true;
}

// ---- the page ----

void IODEVProg::show() {
  set_dev();
  shown_ = true;
  showform();
  // A resize while hidden was not passed on: the canvas lays out now.
  if (canvas_)
    canvas_->Refresh();
}

void IODEVProg::place(int32_t x, int32_t y, int32_t width, int32_t height) {
  moveform(x, y);
  resize(0, width, height);
  show();
}

void IODEVProg::hide() {
  shown_ = false;
  // A hidden page asks nothing: "Run Mode" still being checked is dropped
  // (showing the page again finds out its mode anew).
  NewModeTicket();
  if (canvas_)
    canvas_->Detach();
  hideform();
}

bool IODEVProg::editcmd(int32_t command) {
  if (command < kCmdCutBlocks || command > kCmdDeleteBlocks)
    return false;
  if (runMode_ || !model_ || (device_ && device_->IsCopy()))
    return true;
  bool changed = false;
  switch (command) {
  case kCmdCutBlocks:
    changed = model_->Cut();
    break;
  case kCmdCopyBlocks:
    model_->Copy();
    break;
  case kCmdPasteBlocks:
    changed = model_->Paste();
    break;
  case kCmdDeleteBlocks:
    changed = model_->DeleteSelected();
    break;
  }
  if (changed && canvas_)
    canvas_->Redraw();
  return true;
}

bool IODEVProg::Action(int32_t id) {
  if (id != kCmdAdjustView || !device_)
    return false;
  ShowViewMagDlg(*this, *this, device_->GetParamB(), device_->GetParamA());
  return true;
}

void IODEVProg::newsize() { set_blk_selector_height(); }

void IODEVProg::timer() {
  if (shown_ && canvas_)
    canvas_->Tick();
}

void IODEVProg::usermsg(intptr_t first, intptr_t /*second*/) {
  // A failed read: the toolbar shows "Edit Mode"; the canvas keeps its mode.
  if (first == kPageMsgReadFailed) {
    QuietSelect(kEditModeButton);
    return;
  }
  if (first != kPageMsgJobDone)
    return;
  // One result per message; a dialog shown for one lets the next ones in.
  ProgramPageResult result;
  {
    std::lock_guard<std::mutex> hold(jobsLock_);
    if (results_.empty())
      return;
    result = std::move(results_.front());
    results_.pop_front();
  }
  TakeResult(result);
  std::lock_guard<std::mutex> hold(jobsLock_);
  --jobsOut_;
}

// ---- callbacks ----

void IODEVProg::SetBlockManual(Cord block, uint8_t flag) {
  if (!nodeRt_)
    return;
  ProgramPageJob job;
  job.kind = ProgramPageJob::kWriteManual;
  job.rt = nodeRt_;
  job.cord = block;
  job.flag = flag != 0 ? 1 : 0;
  ++pendingWrites_;
  ShowPendingWrites();
  Queue(job);
}

void IODEVProg::SetBlockValue(Cord block, float value) {
  if (!nodeRt_)
    return;
  ProgramPageJob job;
  job.kind = ProgramPageJob::kWriteValue;
  job.rt = nodeRt_;
  job.cord = block;
  job.value = value;
  ++pendingWrites_;
  ShowPendingWrites();
  Queue(job);
}

void IODEVProg::ShowPendingWrites() {
  // The page's window shows the busy cursor while a write or the run-mode
  // check is on its way.
  if (QWidget *window = intl() ? intl()->window() : nullptr) {
    if (pendingWrites_ > 0 || runPending_)
      window->setCursor(Qt::BusyCursor);
    else
      window->unsetCursor();
  }
}

void IODEVProg::RequestLiveValues() {
  liveWanted_.store(true);
  wake_->Set();
}

void IODEVProg::CanvasResized() {
  if (shown_ && canvas_)
    canvas_->Refresh();
}

void IODEVProg::BlockPlaced() { SelectEditMode(); }

void IODEVProg::EditBlock(int32_t x, int32_t y, int32_t index) {
  if (!device_ || !model_ || !editors_)
    return;
  FncBlkDef *block = model_->BlockDef(index);
  if (!block)
    return;
  editors_->EditBlock(x, y, *device_, device_->IndexOfBlock(block), runMode_);
}

int32_t IODEVProg::DeviceModelCode() { return device_ ? device_->GetModelType() : 0; }

void IODEVProg::ViewChanged(int32_t zoom, int32_t pageWidth) {
  if (!canvas_)
    return;
  canvas_->SetView(zoom, pageWidth);
  canvas_->Refresh();
}

void IODEVProg::BlockEdited() {
  if (model_)
    model_->Rebuild();
  if (canvas_)
    canvas_->Redraw();
}

// ---- the live-value worker ----

namespace {

std::vector<int32_t> PassPositions(ProqnContents &model) {
  std::vector<int32_t> positions = model.LivePositions();
  if (positions.empty())
    positions.push_back(0);
  // The buffer holds more, but a pass reads no more than this.
  if (positions.size() > static_cast<size_t>(kLiveValuesPerPass))
    positions.resize(kLiveValuesPerPass);
  return positions;
}

} // namespace

bool IODEVProg::threadloop() {
  OsEvent *events[] = {wake_->Event(), &StopEvent()};
  OsEvent::WaitMany(events, 2, false, -1);
  if (stop_.load())
    return false;
  // Taken now, so that a request made while this pass runs brings the next.
  wake_->Reset();
  // The device work first, in the order the page gave it.
  for (;;) {
    ProgramPageJob job;
    {
      std::lock_guard<std::mutex> hold(jobsLock_);
      if (jobs_.empty())
        break;
      job = jobs_.front();
      jobs_.pop_front();
    }
    RunJob(job);
    if (stop_.load())
      return false;
  }
  if (liveWanted_.exchange(false))
    LivePass();
  return !stop_.load();
}

void IODEVProg::Queue(ProgramPageJob job) {
  {
    std::lock_guard<std::mutex> hold(jobsLock_);
    jobs_.push_back(job);
    ++jobsOut_;
  }
  wake_->Set();
}

bool IODEVProg::DeviceBusy() {
  std::lock_guard<std::mutex> hold(jobsLock_);
  return jobsOut_ > 0;
}

void IODEVProg::RunJob(const ProgramPageJob &job) {
  ProgramPageResult result;
  result.kind = job.kind;
  result.ticket = job.ticket;
  StatusResult status = kResultOK;
  switch (job.kind) {
  case ProgramPageJob::kWriteValue:
    status = job.rt->DevSetV(job.cord, job.value);
    if (status.IsError())
      Msg(9, "DevSetV Error(%s)", ResultText(status));
    break;
  case ProgramPageJob::kWriteManual:
    status = job.rt->DevSetBlkAutoManV(job.cord, job.flag != 0);
    if (status.IsError())
      Msg(9, "DevSetBlkAutoManV Error(%s)", ResultText(status));
    break;
  case ProgramPageJob::kCancelScan:
    status = job.rt->DevCancelScan(job.cord);
    if (status.IsError())
      Msg(9, "DevCancelScan Error(%s)", ResultText(status));
    break;
  case ProgramPageJob::kCheckDevice:
    // The answer is the check's own; the page reads it on the GUI thread.
    job.check->Read();
    result.check = job.check;
    break;
  case ProgramPageJob::kCheckParent:
    job.parent->Read();
    result.parent = job.parent;
    break;
  case ProgramPageJob::kProbeRunMode: {
    // Run mode for a linked device that scans and runs the current program.
    bool run = job.rt->GetLinkState() != 0;
    bool scanning = false;
    run = run && job.rt->DevGetStatus(job.cord, &scanning).code == kRTOK && scanning;
    status = StatusResult(run ? kRTOK : kRTBusy, "");
    if (!run)
      break;
    [[fallthrough]];
  }
  case ProgramPageJob::kCheckProgram:
    if (auto *esp = dynamic_cast<EspControllerRT *>(job.espRt.get())) {
      ImageInfo info;
      const char *error = nullptr;
      const bool current = esp->GetImageInfo(info, &error) && info.value == job.stamp;
      status = StatusResult(current ? kRTOK : kRTBusy, error ? error : "");
    }
    break;
  }
  // A busy device takes the write later: not reported as failed.
  result.ok = status.code == kRTOK || (job.kind != ProgramPageJob::kProbeRunMode &&
                                       job.kind != ProgramPageJob::kCheckProgram && status.code == kRTBusy);
  result.text = ResultText(status);
  {
    std::lock_guard<std::mutex> hold(jobsLock_);
    results_.push_back(std::move(result));
  }
  // A page being destroyed takes no more messages: its results are dropped.
  poster_.post(kPageMsgJobDone, 0);
}

void IODEVProg::TakeResult(const ProgramPageResult &result) {
  switch (result.kind) {
  case ProgramPageJob::kWriteValue:
  case ProgramPageJob::kWriteManual:
    pendingWrites_ = std::max(0, pendingWrites_ - 1);
    ShowPendingWrites();
    if (!result.ok) {
      const std::string text = std::string(result.kind == ProgramPageJob::kWriteValue ? "Set value failed: "
                                                                                       : "Set manual failed: ") +
                               result.text;
      ErrorDialog("Error.", text.c_str(), this, 0);
    }
    return;
  case ProgramPageJob::kCancelScan:
    return;
  case ProgramPageJob::kCheckDevice:
    AnswerCheck(result);
    return;
  case ProgramPageJob::kCheckParent:
    AnswerParentCheck(result);
    return;
  case ProgramPageJob::kProbeRunMode:
    if (result.ticket != modeTicket_ || !result.ok || !canvas_)
      return;
    RefreshDeviceCord();
    runMode_ = true;
    QuietSelect(kRunModeButton);
    canvas_->SetLiveMode();
    canvas_->Refresh();
    return;
  case ProgramPageJob::kCheckProgram:
    if (result.ticket != modeTicket_ || !canvas_ || !device_ || !nodeRt_)
      return;
    if (!result.ok) {
      // The parent controller is brought up to date first, its reads on
      // the worker, its boxes and uploads here.
      std::shared_ptr<ParentCheck> parent =
          theMainForm ? theMainForm->ParentControllerCheck(*nodeRt_, deviceCord_) : nullptr;
      if (!parent) {
        RefuseRunMode();
        return;
      }
      auto held = std::make_shared<HeldParentCheck>(HeldParentCheck{nodeRt_, std::move(parent)});
      QueueParentCheck(std::shared_ptr<ParentCheck>(held, held->check.get()));
      return;
    }
    FinishRunMode();
    canvas_->Refresh();
    return;
  }
}

void IODEVProg::LivePass() {
  std::fill(values_.begin(), values_.end(), kNoLiveValue);
  std::vector<int32_t> positions;
  // Held until the pass ends: the project may replace the run time, or the
  // page be bound elsewhere, while it answers.
  PageRunTime rt;
  Cord cord;
  bool readFlags = false;
  uint64_t binding = 0;
  // What the pass needs is copied under the lock; the run time is called
  // outside it, so that the GUI thread never waits for a device.
  {
    SmpLockGuard guard(lock_.get());
    if (!model_)
      return;
    positions = PassPositions(*model_);
    rt = nodeRt_;
    cord = deviceCord_;
    readFlags = !flagsRead_ && rt;
    binding = binding_;
  }

  int32_t count = static_cast<int32_t>(positions.size());
  if (rt) {
    const StatusResult result = rt->DevGetBulkV(cord, positions, &count, values_.data());
    if (result.IsError()) {
      std::fill(values_.begin(), values_.end(), kNoLiveValue);
      Msg(9, "DevGetBulkV Error(%s)", ResultText(result));
      if (result.code != kRTBusy)
        poster_.post(kPageMsgReadFailed, 0);
    }
  }
  if (stop_.load())
    return;
  int32_t flagCount = 0;
  if (readFlags) {
    std::fill(flags_.begin(), flags_.end(), 0);
    std::vector<uint8_t> read;
    const StatusResult result = rt->DevGetBlukAutoManV(cord, &flagCount, &read);
    if (result.IsError()) {
      Msg(9, "DevGetBlukAutoManV Error(%s)", ResultText(result));
      flagCount = 0;
    }
    flagCount = std::clamp(flagCount, 0, std::min<int32_t>(kLiveValuesPerPass, static_cast<int32_t>(read.size())));
    std::copy_n(read.begin(), flagCount, flags_.begin());
  }
  if (stop_.load())
    return;

  SmpLockGuard guard(lock_.get());
  if (!model_)
    return;
  if (binding != binding_ || cord.NotEquals(deviceCord_) || rt.get() != nodeRt_.get()) {
    // Bound again while the run time answered: what it answered is not
    // this binding's, and its flags are read again.
    positions = PassPositions(*model_);
    std::fill(values_.begin(), values_.end(), kNoLiveValue);
    flagsRead_ = false;
  } else if (readFlags) {
    model_->SetManualFlags(flagCount, flags_.data());
    flagsRead_ = true;
  }
  model_->SetLiveValues(static_cast<int32_t>(positions.size()), values_.data(), positions);
  if (canvas_)
    canvas_->LiveValuesReady();
}

QNDevPage *CreateIODEVProg(Form &parent) { return new IODEVProg(parent); }
