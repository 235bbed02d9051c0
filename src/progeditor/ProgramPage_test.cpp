// The program page in a host form driven through the forms harness, over a
// scripted run time: toolbar, layout, binding, modes (the device check of
// "Run Mode" made on the worker, its questions on the GUI thread), block
// commands, the live-value worker (a read that blocks until released shows
// rebinding and destruction during a read) and the View dialog.
#include "progeditor/ProgramPageImpl.h"

#include "progeditor/BlkPainterFixtures_test.h"
#include "progeditor/DevProgqnImpl.h"
#include "progeditor/ProgramFixtures_test.h"
#include "progeditor/QNMonitor.h"
#include "shell/DeviceUpload.h"

#include "blocks/AVFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "esp32/KelvarCmds.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "forms/CctrlWidget.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/FrmToolBarType.h"
#include "forms/OpenDialogList.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "platform/WindowStyles.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTDummy.h"
#include "project/ControllerRTFactory.h"
#include "project/CtrlStatusInfo.h"
#include "project/DeviceModels.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace programfixtures;

namespace {

/// A run time whose answers the test scripts; DevGetBulkV can be made to
/// block until released. Safe from the worker and the test thread.
class ScriptedRT : public ControllerRTDummy {
public:
  int32_t GetLinkState() override { return link; }
  StatusResult DevGetStatus(const Cord &, bool *scanning) override {
    *scanning = scanningFlag;
    return StatusResult(statusCode, "");
  }
  StatusResult DevCancelScan(const Cord &) override {
    Note("cancel scan");
    return kResultOK;
  }
  /// Answers the scripted codes in turn, then OK, with programId.
  StatusResult CommScanIdent(const Cord &, int32_t, DevIdentInfo *info) override {
    int32_t code = kRTOK;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      calls.push_back("scan");
      if (!scanAnswers.empty()) {
        code = scanAnswers.front();
        scanAnswers.pop_front();
      }
      info->programId = programId;
    }
    return StatusResult(code, code == kRTOK ? "" : "no reply");
  }
  StatusResult DevGetV(const Cord &point, float *value) override {
    Note("get " + std::string(point.GetBlockName()));
    *value = 1;
    return kResultOK;
  }
  StatusResult DevSetV(const Cord &block, float value) override {
    Note("set " + std::string(block.GetBlockName()) + " " + std::to_string(static_cast<int>(value)));
    return StatusResult(kRTBusy, "busy");
  }
  StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) override {
    Note("manual " + std::string(block.GetBlockName()) + " " + (manual ? "1" : "0"));
    return kResultOK;
  }
  StatusResult DevGetBulkV(const Cord &device, std::vector<int32_t> indexes, int32_t *count,
                           float *values) override {
    std::unique_lock<std::mutex> lock(mutex_);
    reads.push_back(indexes);
    readDevices.push_back(device.GetDevAddr());
    entered = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !blockReads; });
    for (size_t k = 0; k < indexes.size(); ++k)
      values[k] = 10.0f + static_cast<float>(indexes[k]) + static_cast<float>(device.GetDevAddr() * 100);
    *count = static_cast<int32_t>(indexes.size());
    return StatusResult(bulkCode, "no answer");
  }
  StatusResult DevGetBlukAutoManV(const Cord &, int32_t *count, std::vector<uint8_t> *flags) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++flagReads;
    flags->assign(4, 1);
    *count = 4;
    return StatusResult(flagCode, "flags failed");
  }

  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    blockReads = false;
    changed_.notify_all();
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
  }
  void Note(const std::string &line) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls.push_back(line);
  }
  template <typename F> auto Locked(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

  int32_t link = 1;
  int32_t statusCode = kRTOK;
  bool scanningFlag = true;
  int32_t bulkCode = kRTOK;
  int32_t flagCode = kRTOK;
  /// The program the scan reports (the fixture's device's by default).
  uint64_t programId = 0;
  std::deque<int32_t> scanAnswers;
  bool blockReads = false;
  bool entered = false;
  int flagReads = 0;
  std::vector<std::vector<int32_t>> reads;
  std::vector<int32_t> readDevices;
  std::vector<std::string> calls;

private:
  std::mutex mutex_;
  std::condition_variable changed_;
};

/// Answers the resynchronisations and uploads the device check asks for as
/// scripted, and notes them.
class ScriptedMainForm : public RecordingMainForm {
public:
  bool RetryAfterResync(Cord, ControllerRT &, const StatusResult &status) override {
    if (status.code < kRTNotInSync || status.code > kRTDeviceOutOfSync)
      return false;
    calls.push_back("resync " + std::to_string(status.code));
    if (onResync)
      onResync();
    return resync;
  }
  bool Sync(ControllerRT &, Cord, int32_t kind) override {
    calls.push_back("sync " + std::to_string(kind));
    return upload;
  }
  /// With sendDevice set, the out-of-step definition is resynchronised in
  /// steps as the main window does it: the copy of sendDevice taken when the
  /// user agrees (resync) is sent by whoever the page has send it, its
  /// answer noted.
  /// With readHistory set, a controller out of step is resynchronised in
  /// steps too: its recording state is read by whoever the page has read
  /// it, and the answer notes what was read.
  bool BeginResync(Cord cord, ControllerRT &rt, const StatusResult &status, ResyncReads &reads) override {
    reads.Reset();
    const bool controller = status.code == kRTNotInSync || status.code == kRTCommNotInSync;
    if (!(sendDevice && status.code == kRTDeviceNotInSync) && !(readHistory && controller))
      return RetryAfterResync(cord, rt, status);
    calls.push_back("resync " + std::to_string(status.code));
    if (!resync)
      return false;
    if (controller)
      reads.history = std::make_shared<HistoryRead>(rt, cord);
    else
      reads.send = std::make_shared<DefinitionSend>(rt, cord, *sendDevice);
    return true;
  }
  bool EndResync(const DefinitionSend &send) override {
    calls.push_back(send.Result().IsError() ? std::string("sync error: ") + send.Result().text : "synced");
    return send.Result().IsOK();
  }
  /// With uploadDevice set, the upload the check offers is made in steps
  /// too: its prechecks are read by whoever the page has read them, and the
  /// answer notes what they gave and answers upload.
  bool BeginUpload(ControllerRT &rt, Cord cord, std::shared_ptr<UploadPrecheckReads> &reads) override {
    reads.reset();
    if (!uploadDevice)
      return Sync(rt, cord, 3);
    calls.push_back("upload offered");
    if (!upload)
      return false;
    reads = std::make_shared<UploadPrecheckReads>(rt, *uploadDevice, "", "");
    return true;
  }
  bool EndUpload(UploadPrecheckReads &reads) override {
    calls.push_back(reads.Passed() ? std::string("uploaded") : std::string("upload failed: ") + reads.ErrorText());
    return reads.Passed() && upload;
  }
  bool EndHistoryResync(const HistoryRead &history) override {
    calls.push_back(history.Recording() ? "history question" : "no history");
    calls.push_back("controller synced");
    return sync;
  }
  /// The parent controller's check: its read is parentRead, on whatever
  /// thread the page makes it (noted as "parent read" with whether that is
  /// the GUI thread), its answer notes "sync parent" and answers sync.
  std::shared_ptr<ParentCheck> ParentControllerCheck(ControllerRT &, Cord) override {
    class Check : public ParentCheck {
    public:
      explicit Check(ScriptedMainForm &form) : form_(form) {}
      void Read() override {
        readOnGui_ = std::this_thread::get_id() == form_.guiThread;
        if (form_.parentRead)
          form_.parentRead();
      }
      Next Answer(Form *) override {
        form_.calls.push_back(readOnGui_ ? "parent read on the GUI thread" : "parent read");
        form_.calls.push_back("sync parent");
        return form_.sync ? Next::kPassed : Next::kFailed;
      }

    private:
      ScriptedMainForm &form_;
      bool readOnGui_ = false;
    };
    return std::make_shared<Check>(*this);
  }
  bool resync = true;
  bool upload = true;
  bool sync = true;
  std::function<void()> onResync;
  DeviceDef *sendDevice = nullptr;
  bool readHistory = false;
  DeviceDef *uploadDevice = nullptr;
  /// Made by the parent controller's check's read (on the page's worker).
  std::function<void()> parentRead;
  const std::thread::id guiThread = std::this_thread::get_id();
};

/// The program stamp a device's image carries when it runs the device's
/// program.
uint64_t ProgramStampOf(ProgramDevice &d) {
  Cord cord;
  d.device->GetDeviceCord(cord);
  return static_cast<uint64_t>(cord.DeviceStamps().Second());
}

/// How long a slow device may wait for the GUI thread to serve an event
/// before the test counts the GUI thread as held up by its call.
constexpr auto kGuiServeLimit = std::chrono::seconds(60);

class ProgramPageTest : public ::testing::Test {
protected:
  ProgramPageTest() {
    EnsureFormsApplication();
    RegisterDevProgqnFactory();
    host = std::make_unique<Form>(PageHostDialog(), nullptr, nullptr);
    host->showform();
    device.AnalogIn("Supply", 1).Row = 0;
    device.Add(kBlkAV, "Setpoint", 12).SetPosition(30000, 12000);
    page = std::make_unique<IODEVProg>(*host);
  }
  ~ProgramPageTest() override {
    page.reset();
    host->close();
    host.reset();
    EXPECT_EQ(harness.pending(), 0u);
  }

  ProgramBinding Binding(ProgramDevice &d, ControllerRT *rt) {
    ProgramBinding b;
    b.device = d.device.get();
    b.nodeRt = PageRunTime::Borrowed(rt);
    b.hostRt = PageRunTime::Borrowed(rt);
    d.device->GetDeviceCord(b.deviceCord);
    return b;
  }
  void Show(ProgramDevice &d, ControllerRT *rt) {
    page->Bind(Binding(d, rt));
    page->place(0, 0, 560, 360);
    harness.settle();
  }
  FrmToolBarType &Toolbar() { return *dynamic_cast<FrmToolBarType *>(page->intl()->item(kBlockToolbarId)); }
  /// The command of the selected toolbar button, 0 for none.
  int32_t Selected() {
    FrmToolBarType &bar = Toolbar();
    for (int32_t i = 0; QAction *a = bar.button(i); ++i)
      if (a->isChecked())
        return ShownCommand(i);
    return 0;
  }
  int32_t ShownCommand(int32_t position) {
    int32_t n = -1;
    for (int32_t i = 0; i < kBlockToolbarButtons; ++i)
      if (page->Visible()[static_cast<size_t>(i)] && ++n == position)
        return BlockToolbarCommand(i);
    return 0;
  }
  /// Clicks the shown button of that command as a user does.
  void Click(int32_t command) {
    FrmToolBarType &bar = Toolbar();
    for (int32_t i = 0; QAction *a = bar.button(i); ++i)
      if (ShownCommand(i) == command) {
        a->trigger();
        harness.settle();
        return;
      }
    ADD_FAILURE() << "no button " << command;
  }
  DevProgqnImpl &Canvas() { return *dynamic_cast<DevProgqnImpl *>(page->Canvas()); }
  /// Lets the loop run until the condition holds (the worker runs on its
  /// own thread); false after a generous limit.
  bool Until(const std::function<bool()> &done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      harness.settle();
      std::this_thread::yield();
    }
    return true;
  }

  /// Lets the loop run until the page's device work is done and its results
  /// taken (the initial mode, writes, the scan's cancel).
  bool Settled() { return Until([&] { return !page->DeviceBusy(); }); }

  /// A run time that outlives the page; its scans report the device's
  /// program.
  ScriptedRT &Rt() {
    ScriptedRT &rt = rts.emplace_back();
    rt.programId = ProgramStampOf(device);
    return rt;
  }
  /// Notes the next error box (caption and text) in the main form's calls
  /// and closes it.
  void NoteError() {
    harness.answer(kErrorDialogId, [this](Form &dialog) {
      mainForm.calls.push_back("error " + dialog.intl()->window()->windowTitle().toStdString() + ": " +
                               harness.text(dialog, kPromptMessage));
      harness.press(dialog, kPromptAffirm);
    });
  }

  FormHarness harness;
  ScriptedMainForm mainForm;
  ProgramDevice device;
  std::deque<ScriptedRT> rts;
  std::unique_ptr<Form> host;
  std::unique_ptr<IODEVProg> page;
};

TEST_F(ProgramPageTest, ToolbarShowsTheFirstFiveWithoutADeviceAndTheModelsBlocksWithOne) {
  page->Bind(ProgramBinding());
  std::vector<char> five(kBlockToolbarButtons, 0);
  std::fill_n(five.begin(), 5, 1);
  EXPECT_EQ(page->Visible(), five);
  EXPECT_EQ(Toolbar().button(5), nullptr);
  EXPECT_EQ(Selected(), kCmdEditMode);

  // Every model: a button is shown exactly when the model supports its type.
  for (int32_t model : {0, 14, 21, 26}) {
    ProgramDevice d(model, "M");
    Show(d, nullptr);
    for (int32_t i = 5; i < kBlockToolbarButtons; ++i)
      EXPECT_EQ(page->Visible()[static_cast<size_t>(i)] != 0,
                IsBlockTypeAllowed(model, BlockToolbarCommand(i) - kCmdRunMode))
          << model << " " << i;
    page->setdefcord(Cord());
  }
  EXPECT_EQ(page->Model(), nullptr);
  EXPECT_EQ(page->Visible(), five);
}

TEST_F(ProgramPageTest, ANarrowToolbarTakesTwoRowsAndTheCanvasMovesDownByOne) {
  Show(device, nullptr);
  const int32_t visible = static_cast<int32_t>(std::count(page->Visible().begin(), page->Visible().end(), 1));
  ASSERT_GT(visible, 5);
  const int32_t h = page->RowHeight();
  ASSERT_GT(h, 0);
  page->resize(0, kToolbarPixelsPerButton * visible + 40, 360);
  harness.settle();
  page->newsize();
  ASSERT_FALSE(page->TwoRows());
  const int32_t canvasHeight = page->height(kProgramCanvasId);
  EXPECT_EQ(page->top(kProgramCanvasId), page->CanvasTop());

  page->resize(0, kToolbarPixelsPerButton * visible / 2, 360);
  harness.settle();
  page->newsize();
  EXPECT_TRUE(page->TwoRows());
  EXPECT_EQ(page->height(kBlockToolbarId), 2 * h);
  // The buttons show on both rows, none behind an overflow arrow.
  EXPECT_EQ(Toolbar().rows(), 2);
  int32_t upper = 0, lower = 0;
  for (int32_t i = 0; i < visible; ++i) {
    QWidget *button = Toolbar().buttonwidget(i);
    ASSERT_NE(button, nullptr) << i;
    EXPECT_TRUE(button->isVisibleTo(Toolbar().toolbar())) << i;
    ++(button->mapTo(Toolbar().toolbar(), QPoint(0, 0)).y() < h ? upper : lower);
  }
  EXPECT_EQ(upper, (visible + 1) / 2);
  EXPECT_EQ(lower, visible / 2);
  EXPECT_EQ(page->top(kProgramCanvasId), page->CanvasTop() + h);
  EXPECT_EQ(page->height(kProgramCanvasId), canvasHeight - h);
  // The same state again changes nothing.
  page->newsize();
  EXPECT_EQ(page->top(kProgramCanvasId), page->CanvasTop() + h);
  EXPECT_EQ(page->height(kProgramCanvasId), canvasHeight - h);

  page->resize(0, kToolbarPixelsPerButton * visible + 40, 360);
  harness.settle();
  page->newsize();
  EXPECT_FALSE(page->TwoRows());
  EXPECT_EQ(page->height(kBlockToolbarId), h);
  EXPECT_EQ(Toolbar().rows(), 1);
  EXPECT_EQ(page->top(kProgramCanvasId), page->CanvasTop());
  EXPECT_EQ(page->height(kProgramCanvasId), canvasHeight);
}

TEST_F(ProgramPageTest, InitialModeIsRunOnlyForALinkedScanningDevice) {
  struct Case {
    const char *what;
    bool withRt;
    int32_t link, status;
    bool scanning;
    bool run;
  };
  const Case cases[] = {
      {"all well", true, 1, kRTOK, true, true},
      {"no run time", false, 1, kRTOK, true, false},
      {"no link", true, 0, kRTOK, true, false},
      {"status fails", true, 1, kRTBusy, true, false},
      {"not scanning", true, 1, kRTOK, false, false},
  };
  for (const Case &c : cases) {
    ScriptedRT &rt = Rt();
    rt.link = c.link;
    rt.statusCode = c.status;
    rt.scanningFlag = c.scanning;
    Show(device, c.withRt ? &rt : nullptr);
    ASSERT_TRUE(Settled()) << c.what;
    EXPECT_EQ(page->RunMode(), c.run) << c.what;
    EXPECT_EQ(Selected(), c.run ? kCmdRunMode : kCmdEditMode) << c.what;
    EXPECT_EQ(Canvas().Mode(), c.run ? kCanvasLive : kCanvasEdit) << c.what;
    page->setdefcord(Cord());
  }
}

TEST_F(ProgramPageTest, RunModeNeedsTheAddressCheckAndEditModeCancelsTheScan) {
  ScriptedRT &rt = Rt();
  rt.link = 0; // starts in edit mode
  Show(device, &rt);
  ASSERT_TRUE(Settled());
  ASSERT_EQ(Selected(), kCmdEditMode);
  // The device does not answer its scan: "Error." and back to edit mode.
  rt.Locked([&] { rt.scanAnswers = {kRTDeviceError}; });
  NoteError();
  Click(kCmdRunMode);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"error Error.: no reply"}));
  EXPECT_FALSE(page->RunModePending());
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);
  EXPECT_EQ(Canvas().Mode(), kCanvasEdit);

  // It answers with the device's program: the "ADD" point is read, then run
  // mode.
  mainForm.calls.clear();
  rt.Locked([&] { rt.calls.clear(); });
  Click(kCmdRunMode);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(rt.Locked([&] { return rt.calls; }), (std::vector<std::string>{"scan", "get ADD"}));
  EXPECT_TRUE(mainForm.calls.empty());
  EXPECT_TRUE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdRunMode);
  EXPECT_EQ(Canvas().Mode(), kCanvasLive);
  // In run mode the block commands are taken and do nothing.
  page->Model()->Select(1);
  for (int32_t id : {2139, 2140, 2141, 2142})
    EXPECT_TRUE(page->editcmd(id)) << id;
  EXPECT_EQ(device.Names(), (std::vector<std::string>{"Supply", "Setpoint"}));

  ASSERT_TRUE(Settled());
  rt.Locked([&] { rt.calls.clear(); });
  Click(kCmdEditMode);
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Canvas().Mode(), kCanvasEdit);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(rt.Locked([&] { return rt.calls; }), (std::vector<std::string>{"cancel scan"}));
  Click(kCmdPageScroll);
  EXPECT_EQ(Canvas().Mode(), kCanvasPan);
  Click(kCmdRunMode + static_cast<int32_t>(kBlkAV));
  EXPECT_EQ(Canvas().Mode(), kCanvasPlace);
  // Placing selects "Edit Mode".
  page->BlockPlaced();
  harness.settle();
  EXPECT_EQ(Selected(), kCmdEditMode);
  EXPECT_EQ(Canvas().Mode(), kCanvasEdit);
}

// A resynchronisation shows the definitions again, which binds the page
// anew: the check goes on with its next scan while the page shows the same
// device on the same run time, and is dropped when it shows another.
TEST_F(ProgramPageTest, TheRunModeCheckGoesOnAfterAResynchronisationBindsThePageToTheSameDevice) {
  ProgramDevice other(0, "AHU2");
  for (bool same : {true, false}) {
    ScriptedRT &rt = Rt();
    rt.link = 0;
    Show(device, &rt);
    ASSERT_TRUE(Settled());
    rt.Locked([&] { rt.scanAnswers = {kRTDeviceOutOfSync}; });
    mainForm.calls.clear();
    mainForm.onResync = [&] { page->Bind(Binding(same ? device : other, &rt)); };
    Click(kCmdRunMode);
    ASSERT_TRUE(Settled()) << same;
    EXPECT_EQ(mainForm.calls, std::vector<std::string>{"resync " + std::to_string(kRTDeviceOutOfSync)}) << same;
    const std::vector<std::string> calls = rt.Locked([&] { return rt.calls; });
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "scan"), same ? 2 : 1) << same;
    EXPECT_EQ(page->RunMode(), same) << same;
    EXPECT_EQ(Selected(), same ? kCmdRunMode : kCmdEditMode) << same;
    EXPECT_EQ(Canvas().Mode(), same ? kCanvasLive : kCanvasEdit) << same;
    EXPECT_FALSE(page->RunModePending()) << same;
    mainForm.onResync = nullptr;
    page->setdefcord(Cord());
  }
}

TEST_F(ProgramPageTest, BlockCommandsReachTheModelInEditModeOnly) {
  ClipboardGuard clipboard;
  Show(device, nullptr);
  EXPECT_FALSE(page->editcmd(2143));
  page->Model()->Select(1);
  EXPECT_TRUE(page->editcmd(2140)); // copy
  EXPECT_TRUE(page->editcmd(2142)); // delete
  EXPECT_EQ(device.Names(), (std::vector<std::string>{"Supply"}));
  EXPECT_TRUE(page->editcmd(2141)); // paste
  EXPECT_EQ(device.device->BlockCount(63), 2);
}

TEST_F(ProgramPageTest, CallbacksWriteToTheDeviceAndEditorsOpenReadOnlyInRunMode) {
  ScriptedRT &rt = Rt();
  Show(device, &rt);
  ASSERT_TRUE(Settled());
  ASSERT_TRUE(page->RunMode());
  Cord block;
  block.SetBlockName("Setpoint");
  page->SetBlockValue(block, 21.0f);
  page->SetBlockManual(block, 1);
  // The writes run on the worker; the page counts them until they answer.
  EXPECT_EQ(page->PendingWrites(), 2);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(page->PendingWrites(), 0);
  EXPECT_EQ(rt.Locked([&] { return rt.calls; }), (std::vector<std::string>{"set Setpoint 21", "manual Setpoint 1"}));

  page->EditBlock(100, 80, 1);
  harness.settle();
  FncBlkEditor *editor = page->EditorMgr()->CurrentEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_FALSE(editor->IsHidden());
  EXPECT_TRUE(editor->IsReadOnly());
  Click(kCmdEditMode);
  page->EditBlock(100, 80, 1);
  harness.settle();
  EXPECT_FALSE(page->EditorMgr()->CurrentEditor()->IsReadOnly());
  // Unbinding closes the editor while its device still stands.
  page->setdefcord(Cord());
  EXPECT_TRUE(editor->IsHidden());
}

// The page lets its device go (another node chosen, the project closed or
// replaced) while the editor of a weather block whose location was never
// validated is open with an edit: the editor closes without a question, the
// edit reaches the device, and nothing of the editor reads the device once
// it is gone.
TEST_F(ProgramPageTest, UnbindingClosesAWeatherEditorQuietlyAndTheEditReachesTheDevice) {
  {
    ProgramDevice outside(0, "OUT1");
    auto &wv = dynamic_cast<WVFncBlkDef &>(outside.Add(kBlkWV, "Outside"));
    std::snprintf(wv.Location, sizeof wv.Location, "Nowhere");
    Show(outside, nullptr);
    page->EditBlock(100, 80, outside.device->FindBlockIndex("Outside"));
    harness.settle();
    FncBlkEditor *editor = page->EditorMgr()->CurrentEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_FALSE(editor->IsHidden());
    ASSERT_TRUE(harness.choose(*editor, 1348, 4)); // "Wind Direction"
    ASSERT_EQ(wv.Parameter, 4);
    outside.comm.reports.clear();

    page->setdefcord(Cord()); // as the main window resets its pages
    harness.settle();
    EXPECT_TRUE(harness.failures().empty()) << "a quiet close asked: " << harness.failures().front();
    EXPECT_TRUE(editor->IsHidden());
    EXPECT_EQ(page->EditorMgr()->CurrentEditor(), nullptr);
    ASSERT_EQ(outside.comm.reports.size(), 1u) << "the edit reaches the device";
    EXPECT_EQ(outside.comm.reports[0].flags, kChangeDeviceOther);
  }
  // The device is gone; the cached editor's ticks read nothing of it.
  harness.tick(5);
}

TEST_F(ProgramPageTest, APassWithoutMonitorsReadsPositionZeroAndTheFlagsOnce) {
  ScriptedRT &rt = Rt();
  Show(device, &rt);
  page->RequestLiveValues();
  ASSERT_TRUE(Until([&] { return page->Model()->LiveValue(0) == 110.0f; }));
  page->RequestLiveValues();
  ASSERT_TRUE(Until([&] { return rt.Locked([&] { return rt.reads.size(); }) >= 2; }));
  EXPECT_EQ(rt.Locked([&] { return rt.reads.front(); }), (std::vector<int32_t>{0}));
  EXPECT_EQ(rt.Locked([&] { return rt.flagReads; }), 1);
  EXPECT_EQ(page->Model()->IsManual(0), 1);
}

TEST_F(ProgramPageTest, AFailedReadLogsAndSelectsEditModeUnlessTheRunTimeIsBusy) {
  for (int32_t code : {static_cast<int32_t>(kRTBusy), 101002}) {
    ScriptedRT &rt = Rt();
    rt.bulkCode = code;
    rt.flagCode = 101002;
    Show(device, &rt);
    ASSERT_TRUE(Settled());
    ASSERT_TRUE(page->RunMode());
    page->RequestLiveValues();
    ASSERT_TRUE(Until([&] { return rt.Locked([&] { return rt.flagReads; }) == 1; })) << code;
    // A second read starts once the first pass has ended and posted.
    page->RequestLiveValues();
    ASSERT_TRUE(Until([&] { return rt.Locked([&] { return rt.reads.size(); }) >= 2; })) << code;
    harness.settle();
    EXPECT_EQ(Selected(), code == kRTBusy ? kCmdRunMode : kCmdEditMode) << code;
    EXPECT_EQ(Canvas().Mode(), kCanvasLive) << "the canvas's mode is not changed";
    EXPECT_EQ(page->Model()->LiveValue(0), kNoLiveValue) << code;
    EXPECT_EQ(rt.Locked([&] { return rt.flagReads; }), 1) << "a failed flag read counts as read";
    page->setdefcord(Cord());
  }
}

TEST_F(ProgramPageTest, BindingAnotherDeviceDuringAReadDropsItsValuesAndReadsTheNewFlags) {
  ProgramDevice other(0, "AHU2");
  other.device->SetAddress(7);
  other.AnalogIn("Return", 1);
  ScriptedRT &rt = Rt();
  rt.blockReads = true;
  Show(device, &rt);
  page->RequestLiveValues();
  ASSERT_TRUE(rt.WaitEntered());
  Show(other, &rt);
  rt.Release();
  ASSERT_TRUE(Until([&] { return rt.Locked([&] { return rt.flagReads; }) >= 1; }));
  // The old device's answer never reaches the new model.
  page->RequestLiveValues();
  ASSERT_TRUE(Until([&] { return page->Model()->LiveValue(0) == 710.0f; }));
  EXPECT_EQ(rt.Locked([&] { return rt.readDevices.back(); }), 7);
  EXPECT_GE(rt.Locked([&] { return rt.flagReads; }), 2) << "the new device's flags are read again";
}

TEST_F(ProgramPageTest, DestroyingDuringAReadWaitsForTheWorker) {
  ScriptedRT &rt = Rt();
  rt.blockReads = true;
  Show(device, &rt);
  page->RequestLiveValues();
  ASSERT_TRUE(rt.WaitEntered());
  std::thread releaser([&] { rt.Release(); });
  page.reset();
  releaser.join();
  EXPECT_EQ(rt.Locked([&] { return rt.reads.size(); }), 1u);
}

// ---- run times the project replaces under the worker ----

/// Where the test holds one kind of run-time call and lets it go. It lives
/// outside the run times, which may be gone by the time it opens.
struct CallLatch {
  /// Called by the run time: waits when the call is the one held.
  void Pass(const std::string &call) {
    std::unique_lock<std::mutex> lock(mutex);
    if (call != held)
      return;
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return open; });
  }
  bool WaitEntered() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(20), [this] { return entered; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::string held;
  bool entered = false;
  bool open = false;
  /// The run times the project made that still exist.
  std::atomic<int32_t> alive{0};
  std::atomic<int32_t> made{0};
};

/// The hosted controller's run time: its calls pass the latch, then count
/// themselves in the run time, so that one deleted while a call waited shows
/// as a use of freed memory (the count is reached through a reference taken
/// before the wait, so that the address sanitizer, not the vptr check, is
/// the one to tell).
class LatchedRT : public ControllerRTDummy {
public:
  explicit LatchedRT(CallLatch &latch) : latch_(latch), serial_(++latch.made) { ++latch_.alive; }
  ~LatchedRT() override { --latch_.alive; }
  int32_t GetLinkState() override { return 0; } // the page opens in edit mode
  StatusResult DevGetBulkV(const Cord &, std::vector<int32_t> indexes, int32_t *count, float *values) override {
    int32_t &calls = calls_;
    const int32_t serial = serial_;
    latch_.Pass("read");
    ++calls;
    for (size_t k = 0; k < indexes.size(); ++k)
      values[k] = static_cast<float>(serial * 100 + indexes[k]);
    *count = static_cast<int32_t>(indexes.size());
    return kResultOK;
  }
  StatusResult DevGetBlukAutoManV(const Cord &, int32_t *count, std::vector<uint8_t> *flags) override {
    ++calls_;
    flags->assign(1, 0);
    *count = 1;
    return kResultOK;
  }
  StatusResult DevSetV(const Cord &, float) override {
    int32_t &calls = calls_;
    latch_.Pass("write");
    ++calls;
    return kResultOK;
  }
  StatusResult CommScanIdent(const Cord &, int32_t, DevIdentInfo *) override {
    int32_t &calls = calls_;
    latch_.Pass("scan");
    ++calls;
    return StatusResult(kRTDeviceError, "no reply");
  }

private:
  CallLatch &latch_;
  const int32_t serial_;
  int32_t calls_ = 0;
};

/// The page bound through the open project, whose hosted controller gets a
/// LatchedRT each time the project makes its run time.
class ReplacedRunTimeTest : public ProgramPageTest {
protected:
  ReplacedRunTimeTest() : savedFactories_(GetControllerRTFactories()), savedProject_(theProjectMgr) {
    ControllerRTFactories factories;
    factories.CreateControllerRTLocal = [this](ControllerDef &, int32_t) -> ControllerRT * {
      return new LatchedRT(latch);
    };
    SetControllerRTFactories(factories);
    ReplaceOpenProject(RefHolder<ProjectMgr>(CreateProjectMgr()));
    RefHolder<ControllerDef> plant = CreateControllerDef(kControllerHosted, false, "Plant");
    RefHolder<CommDef> sim = CreateCommDef(kPortSimulated, false, "Sim");
    plant->InsertComm(sim, -1);
    RefHolder<DeviceDef> ahu = CreateDeviceDef(0, "AHU1", 1, 0);
    ahu->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Setpoint")));
    sim->InsertDevice(ahu, -1);
    ahu->GetDeviceCord(cord);
    theProjectMgr->AddController(plant);
  }
  ~ReplacedRunTimeTest() override {
    latch.Open();
    page.reset();
    ReplaceOpenProject(savedProject_);
    SetControllerRTFactories(savedFactories_);
  }

  /// Bound as the main window binds it, shown, its first probe answered.
  void Open() {
    page->setdefcord(cord);
    page->place(0, 0, 560, 360);
    harness.settle();
    ASSERT_TRUE(Settled());
    ASSERT_EQ(latch.alive.load(), 1);
  }

  CallLatch latch;
  Cord cord;

private:
  ControllerRTFactories savedFactories_;
  RefHolder<ProjectMgr> savedProject_;
};

// A call of the worker waits while the project replaces the run time it
// calls: a new address makes it anew and the page is bound again
// (RecreateControllerRT, then the node page reloaded), or Project > Open
// unbinds the pages and makes every run time anew (CreateRunTimes). The
// replaced run time lives until its call has returned, and is deleted once
// nothing uses it; what it answered reaches no binding.
TEST_F(ReplacedRunTimeTest, ACallOfTheWorkerKeepsItsRunTimeWhileTheProjectReplacesIt) {
  struct Case {
    const char *what;
    const char *call;
    bool openProject;
  };
  const Case cases[] = {
      {"a live read, a new address", "read", false},
      {"a live read, another project opened", "read", true},
      {"a written value, a new address", "write", false},
      {"a written value, another project opened", "write", true},
      {"the device check of Run Mode, a new address", "scan", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    latch.held = c.call;
    latch.entered = false;
    latch.open = false;
    page = std::make_unique<IODEVProg>(*host);
    Open();
    if (HasFatalFailure())
      return;
    const std::string call = c.call;
    if (call == "read") {
      page->RequestLiveValues();
    } else if (call == "write") {
      Cord block;
      theProjectMgr->GetDeviceByCord(cord)->GetBlockCord(block, 0);
      page->SetBlockValue(block, 21.5f);
    } else {
      Click(kCmdRunMode);
    }
    ASSERT_TRUE(latch.WaitEntered());

    if (c.openProject) {
      // As Project > Open: the pages let go first, then the project is read.
      page->setdefcord(Cord());
      uint8_t *image = nullptr;
      int32_t length = 0;
      theProjectMgr->SaveToMemory(&image, &length);
      const std::unique_ptr<uint8_t[]> kept(image);
      const char *error = nullptr;
      ASSERT_TRUE(theProjectMgr->OpenFromMemory(image, length, &error)) << (error ? error : "");
    } else {
      theProjectMgr->RecreateControllerRT(cord);
      page->setdefcord(cord);
    }
    harness.settle();
    EXPECT_EQ(latch.alive.load(), 2) << "the replaced run time lives while its call waits";

    latch.Open();
    ASSERT_TRUE(Until([&] { return latch.alive.load() == 1 && !page->DeviceBusy(); }))
        << "the replaced run time goes once its call returned";
    EXPECT_FALSE(page->RunModePending());
    EXPECT_FALSE(page->RunMode());
    if (!c.openProject && call == "read") {
      // The old run time's answer reached no binding; the new one answers
      // the next read.
      const float newest = static_cast<float>(latch.made.load() * 100);
      EXPECT_NE(page->Model()->LiveValue(0), static_cast<float>((latch.made.load() - 1) * 100));
      page->RequestLiveValues();
      EXPECT_TRUE(Until([&] { return page->Model()->LiveValue(0) == newest; }));
    }
    page.reset();
  }
}

TEST_F(ProgramPageTest, APassReadsNoMoreThanTheFirst512MonitoredPositions) {
  ProgramDevice big(0, "BIG");
  char name[16], source[16];
  for (int32_t i = 0; i < 520; ++i) {
    std::snprintf(name, sizeof name, "G%d", i);
    std::snprintf(source, sizeof source, "G%d", (i + 519) % 520);
    big.And(name, source).SetPosition(12000 + (i % 30) * 9600, 6000 + (i / 30) * 9600);
  }
  ScriptedRT &rt = Rt();
  rt.link = 0;
  Show(big, &rt);
  ProqnContentsMgr &model = *page->Model();
  ASSERT_GE(model.ConnectionCount(), 520);
  for (int32_t i = 0; i < model.ConnectionCount(); ++i) {
    MonitorRecord record;
    record.connection = model.Connection(i);
    model.AddMonitor(record);
  }
  ASSERT_GT(model.LivePositions().size(), 512u);
  page->RequestLiveValues();
  ASSERT_TRUE(Until([&] { return rt.Locked([&] { return rt.flagReads; }) == 1; }));
  const std::vector<int32_t> asked = rt.Locked([&] { return rt.reads.front(); });
  EXPECT_EQ(asked.size(), 512u);
  const std::vector<int32_t> all = model.LivePositions();
  EXPECT_EQ(asked, std::vector<int32_t>(all.begin(), all.begin() + 512));
}

TEST_F(ProgramPageTest, RendersInEditModeAndInRunModeWithMonitors) {
  device.AnalogOut("Valve", 1, "Supply").Row = 0;
  ScriptedRT &rt = Rt();
  rt.link = 0;
  Show(device, &rt);
  ASSERT_EQ(Canvas().Mode(), kCanvasEdit);
  ASSERT_TRUE(FormHarness::render(*page, ReviewFolder().toStdString() + "/program_page_edit.png"));

  ProqnContentsMgr &model = *page->Model();
  ASSERT_GT(model.ConnectionCount(), 0);
  MonitorRecord record;
  record.connection = model.Connection(0);
  model.AddMonitor(record);
  ASSERT_TRUE(Settled()); // the worker has read the link state
  rt.link = 1;
  Click(kCmdRunMode);
  ASSERT_TRUE(Settled()); // the device check
  ASSERT_TRUE(page->RunMode());
  ASSERT_EQ(Canvas().Mode(), kCanvasLive);
  const int32_t position = model.LivePositions().front();
  // The page's timer steps the canvas, which asks for the values.
  harness.tick();
  ASSERT_TRUE(Until([&] { return model.LiveValue(position) == 110.0f + static_cast<float>(position); }))
      << position << " " << model.LiveValue(position) << " " << rt.Locked([&] { return rt.reads.size(); });
  EXPECT_EQ(Canvas().MonitorCount(), 1);
  EXPECT_EQ(Selected(), kCmdRunMode);
  harness.tick(4);
  ASSERT_TRUE(FormHarness::render(*page, ReviewFolder().toStdString() + "/program_page_run.png"));
}

/// A device that takes its time over every answer (a remote controller
/// that is slow or out of reach). Each answer comes only once the GUI thread
/// has served an event posted when the call began: a GUI thread that waited
/// for the call (inside it, or on a lock its caller holds) never serves it,
/// and the call counts as holding the GUI thread up, however loaded the
/// machine is.
class SlowRT : public ControllerRTDummy {
public:
  explicit SlowRT(std::chrono::milliseconds delay) : delay_(delay) {}
  int32_t GetLinkState() override { return link.load(); }
  int32_t GetIdentCode() override { return ident.load(); }
  /// Answers the scripted codes in turn, then OK, with programId.
  StatusResult CommScanIdent(const Cord &, int32_t, DevIdentInfo *info) override {
    Wait();
    ++scans;
    int32_t code = kRTOK;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!scanAnswers_.empty()) {
        code = scanAnswers_.front();
        scanAnswers_.pop_front();
      }
    }
    info->programId = programId.load();
    info->modelType = static_cast<uint8_t>(modelIdent.load());
    return StatusResult(code, code == kRTOK ? "" : "no reply");
  }
  StatusResult DevGetV(const Cord &, float *value) override {
    Wait();
    ++points;
    *value = 1;
    return kResultOK;
  }
  StatusResult DevGetStatus(const Cord &, bool *scanning) override {
    Wait();
    *scanning = true;
    return kResultOK;
  }
  StatusResult CtrlGetStatus(CtrlStatusInfo *) override {
    ++statusReads;
    Wait();
    ++statusAnswers;
    return kResultOK;
  }
  StatusResult DevCancelScan(const Cord &) override {
    Wait();
    return kResultOK;
  }
  /// Answers the recording flag, noting the read begun and answered.
  StatusResult GetRecInfo(RecInfo *info) override {
    ++historyReadsBegun;
    Wait();
    info->recording = recording.load() ? 1 : 0;
    ++historyReads;
    return kResultOK;
  }
  /// Answers the pre-configuration of a device without a password.
  StatusResult DevGetPreconfig(const Cord &, DevPreConfigInfo *info) override {
    ++preconfigsBegun;
    Wait();
    *info = DevPreConfigInfo();
    return kResultOK;
  }
  /// Notes the definition's blocks after the wait, while the page may edit
  /// its own.
  StatusResult DevSyncDef(const Cord &, DeviceDef &definition) override {
    ++syncsBegun;
    Wait();
    sentBlocks.store(definition.BlockCount(63));
    ++syncs;
    const int32_t code = syncCode.load();
    return StatusResult(code, code == kRTOK ? "" : "Device 1 does not answer");
  }
  StatusResult DevSetV(const Cord &, float value) override {
    Wait();
    lastValue.store(value);
    ++writes;
    return kResultOK;
  }
  StatusResult DevSetBlkAutoManV(const Cord &, bool) override {
    Wait();
    ++writes;
    return kResultOK;
  }
  StatusResult DevGetBulkV(const Cord &, std::vector<int32_t> indexes, int32_t *count, float *values) override {
    Wait();
    for (size_t k = 0; k < indexes.size(); ++k)
      values[k] = 7.0f;
    *count = static_cast<int32_t>(indexes.size());
    ++reads;
    return kResultOK;
  }
  StatusResult DevGetBlukAutoManV(const Cord &, int32_t *count, std::vector<uint8_t> *flags) override {
    Wait();
    flags->assign(4, 0);
    *count = 4;
    return kResultOK;
  }
  void ScanAnswers(std::deque<int32_t> codes) {
    std::lock_guard<std::mutex> lock(mutex_);
    scanAnswers_ = std::move(codes);
  }
  std::atomic<int> writes{0};
  std::atomic<int> reads{0};
  std::atomic<int> scans{0};
  std::atomic<int> points{0};
  /// Controller status reads begun and answered.
  std::atomic<int> statusReads{0};
  std::atomic<int> statusAnswers{0};
  /// Definitions sent: begun and answered, the blocks of the last, the
  /// answer.
  std::atomic<int> syncsBegun{0};
  std::atomic<int> syncs{0};
  std::atomic<int32_t> sentBlocks{-1};
  std::atomic<int32_t> syncCode{kRTOK};
  /// Controller history reads begun and answered, and what they answer.
  std::atomic<int> historyReadsBegun{0};
  std::atomic<int> historyReads{0};
  std::atomic<bool> recording{false};
  /// Pre-configuration reads begun; the model code the scans report.
  std::atomic<int> preconfigsBegun{0};
  std::atomic<int32_t> modelIdent{0};
  std::atomic<float> lastValue{0};
  std::atomic<int32_t> link{1};
  /// The address the controller says its device reports.
  std::atomic<int32_t> ident{-1};
  std::atomic<uint64_t> programId{0};

  /// Calls begun; calls made on the GUI thread; calls the GUI thread
  /// served no event during.
  std::atomic<int> callsBegun{0};
  std::atomic<int> callsOnGui{0};
  std::atomic<int> heldUp{0};
  /// Set when the page goes: a call still waiting for the GUI thread (which
  /// is then waiting for the page's worker) answers at once.
  std::atomic<bool> closing{false};

private:
  void Wait() {
    ++callsBegun;
    if (std::this_thread::get_id() == guiThread_) {
      ++callsOnGui;
      std::this_thread::sleep_for(delay_);
      return;
    }
    auto served = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(QCoreApplication::instance(), [served] { served->store(true); }, Qt::QueuedConnection);
    std::this_thread::sleep_for(delay_);
    const auto limit = std::chrono::steady_clock::now() + kGuiServeLimit;
    while (!served->load() && !closing.load()) {
      if (std::chrono::steady_clock::now() > limit) {
        ++heldUp;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  const std::thread::id guiThread_ = std::this_thread::get_id();
  std::chrono::milliseconds delay_;
  std::mutex mutex_;
  std::deque<int32_t> scanAnswers_;
};

/// Destroys the page when it goes out of scope: declared after a run time
/// of the test's own, it lets the page's worker finish its call before the
/// run time goes.
struct PageGoesFirst {
  std::unique_ptr<IODEVProg> &page;
  SlowRT &slow;
  ~PageGoesFirst() {
    slow.closing.store(true);
    page.reset();
  }
};

/// Notes the longest gap between the ticks of a timer on the GUI thread:
/// how long the GUI thread was kept from its events (its own work included,
/// which a loaded machine stretches), printed for the record.
class GuiGapMeter {
public:
  GuiGapMeter() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const qint64 now = clock_.elapsed();
      if (last_ >= 0 && now - last_ > longest_) {
        longest_ = now - last_;
        longestStep_ = step_;
      }
      last_ = now;
    });
    clock_.start();
    timer_.start();
  }
  /// Runs the loop for that long.
  void Run(FormHarness &harness, std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      harness.settle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  /// Runs the loop until done answers true, for a minute at most.
  bool RunUntil(FormHarness &harness, const std::function<bool()> &done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < limit)
      Run(harness, std::chrono::milliseconds(20));
    return done();
  }
  /// The GUI thread never waited for the device: no call was made on it,
  /// and it served its events while every call ran. The longest gap is
  /// printed for the record.
  void ExpectNoWaitFor(const SlowRT &slow) const {
    EXPECT_GT(slow.callsBegun.load(), 0);
    EXPECT_EQ(slow.callsOnGui.load(), 0) << "device calls made on the GUI thread";
    EXPECT_EQ(slow.heldUp.load(), 0) << "device calls the GUI thread waited for";
    std::printf("longest GUI gap: %lld ms, in %s\n", static_cast<long long>(longest_), longestStep_);
  }
  /// Names what the GUI thread does from now on, for the report.
  void Step(const char *step) { step_ = step; }

private:
  const char *step_ = "";
  const char *longestStep_ = "";
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 last_ = -1;
  qint64 longest_ = 0;
};

TEST_F(ProgramPageTest, ADeviceTakingTwoSecondsNeverHoldsUpTheGuiThread) {
  SlowRT slow(std::chrono::milliseconds(2000));
  PageGoesFirst pageFirst{page, slow};
  // The page's window is made before the clock runs: building widgets is
  // the GUI thread's own work, not a wait (and a small page draws quickly on
  // a loaded machine).
  page->Bind(Binding(device, nullptr));
  page->place(0, 0, 400, 260);
  harness.settle();
  GuiGapMeter meter;
  // Bound and shown: the run-mode probe waits for the device on the worker.
  meter.Step("bind");
  page->Bind(Binding(device, &slow));
  page->place(0, 0, 400, 260);
  meter.Step("loop");
  ASSERT_TRUE(meter.RunUntil(harness, [&] { return slow.callsBegun.load() >= 1; })) << "the probe asks the device";
  EXPECT_TRUE(page->DeviceBusy());
  EXPECT_FALSE(page->RunMode()) << "edit mode until the device has answered";

  // The canvas asks for values and the user pans the page meanwhile.
  meter.Step("scroll");
  page->RequestLiveValues();
  harness.tick(3);
  Click(kCmdPageScroll);
  for (int k = 0; k < 3; ++k) {
    meter.Step("scroll");
    harness.drag(*page, kProgramCanvasId, QPoint(300, 200), {{Qt::LeftButton, QPoint(200, 100)}});
    meter.Step("loop");
    meter.Run(harness, std::chrono::milliseconds(50));
  }

  // A value set on the canvas goes to the device on the worker; the page
  // counts it as pending.
  meter.Step("set value");
  ProqnContentsMgr &model = *page->Model();
  model.SetValue(model.Block(1)->Position(), 42.0f);
  EXPECT_EQ(page->PendingWrites(), 1);
  meter.Step("loop");
  meter.Run(harness, std::chrono::milliseconds(50));

  // Bound again (the main window reloads the node) while the device is
  // still answering.
  meter.Step("bind again");
  page->Bind(Binding(device, &slow));
  page->place(0, 0, 400, 260);
  meter.Step("loop");
  meter.Run(harness, std::chrono::milliseconds(50));

  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (page->DeviceBusy() && std::chrono::steady_clock::now() < limit)
    meter.Run(harness, std::chrono::milliseconds(20));
  ASSERT_FALSE(page->DeviceBusy());
  EXPECT_EQ(slow.writes.load(), 1);
  EXPECT_EQ(slow.lastValue.load(), 42.0f);
  EXPECT_EQ(page->PendingWrites(), 0);
  EXPECT_TRUE(page->RunMode()) << "the last binding's probe answered run";
  // Every answer took 2 s; the GUI thread kept serving its events all the
  // while.
  meter.ExpectNoWaitFor(slow);
}

// "Run Mode" over a device that takes 2 s over its ident scan: the scans and
// the "ADD" read are made on the worker, the page shows the check as pending
// meanwhile, and the questions come between the reads in the order the
// check has them: the resynchronisation after the first scan, the address
// mismatch after the second; Edit Mode picked meanwhile drops the answer;
// another program in the device asks for the upload.
TEST_F(ProgramPageTest, RunModeChecksASlowDeviceWithoutHoldingUpTheGuiThread) {
  SlowRT slow(std::chrono::milliseconds(2000));
  PageGoesFirst pageFirst{page, slow};
  slow.link = 0; // the page opens in edit mode at once
  slow.programId = ProgramStampOf(device);
  page->Bind(Binding(device, &slow));
  page->place(0, 0, 400, 260);
  ASSERT_TRUE(Settled());
  ASSERT_FALSE(page->RunMode());
  QWidget *window = page->intl()->window();
  GuiGapMeter meter;
  auto runUntilIdle = [&] {
    meter.Step("loop");
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (page->DeviceBusy() && std::chrono::steady_clock::now() < limit)
      meter.Run(harness, std::chrono::milliseconds(20));
    return !page->DeviceBusy();
  };
  auto clickRunMode = [&] {
    const int calls = slow.callsBegun.load();
    meter.Step("run mode");
    Click(kCmdRunMode);
    meter.Step("loop");
    EXPECT_TRUE(meter.RunUntil(harness, [&] { return slow.callsBegun.load() > calls; })) << "the check's scan";
    EXPECT_TRUE(page->RunModePending());
    EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor) << "the check shows as pending";
    EXPECT_FALSE(page->RunMode());
    EXPECT_EQ(Selected(), kCmdRunMode);
    EXPECT_EQ(Canvas().Mode(), kCanvasEdit) << "the canvas waits for the check";
  };

  // Out of step, resynchronised; then no reply, while the controller says
  // its device reports another address.
  slow.ScanAnswers({kRTDeviceOutOfSync, kRTDeviceError});
  slow.ident = 7;
  int scansAtResync = -1;
  mainForm.onResync = [&] { scansAtResync = slow.scans.load(); };
  NoteError();
  clickRunMode();
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{
                                "resync " + std::to_string(kRTDeviceOutOfSync),
                                "error Device address mismatch.: The device reports its address is (7), but the "
                                "project definition uses address (1). \n\n no reply"}));
  EXPECT_EQ(scansAtResync, 1) << "the question came between the scans";
  EXPECT_EQ(slow.scans.load(), 2);
  EXPECT_FALSE(page->RunModePending());
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);

  // Edit Mode picked while the device is scanned: its answer is dropped, the
  // check goes no further.
  mainForm.calls.clear();
  slow.ident = -1;
  clickRunMode();
  meter.Step("edit mode");
  Click(kCmdEditMode);
  EXPECT_FALSE(page->RunModePending());
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{});
  EXPECT_EQ(slow.points.load(), 0) << "no \"ADD\" read for a dropped answer";
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);
  EXPECT_EQ(Canvas().Mode(), kCanvasEdit);

  // The device answers with another program: the upload is offered, and
  // taken, and the page runs.
  slow.programId = ProgramStampOf(device) + 1;
  clickRunMode();
  ASSERT_TRUE(runUntilIdle());
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{"sync 3"});
  EXPECT_TRUE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdRunMode);
  EXPECT_EQ(Canvas().Mode(), kCanvasLive);
  EXPECT_FALSE(page->RunModePending());

  meter.ExpectNoWaitFor(slow);
}

// "Run Mode" over a device whose definition is out of step, on a run time
// that takes 2 s over each answer: the user agrees to resynchronise, and the
// copy of the definition taken then is sent on the worker while the page
// shows the check as pending and blocks are added on the canvas; the answer
// comes back in order (a failed send, then the scan's own error); Edit Mode
// picked during the send drops its answer.
TEST_F(ProgramPageTest, AResynchronisationOfASlowDeviceSendsTheAgreedDefinitionOnTheWorker) {
  SlowRT slow(std::chrono::milliseconds(2000));
  PageGoesFirst pageFirst{page, slow};
  slow.link = 0; // the page opens in edit mode at once
  slow.programId = ProgramStampOf(device);
  mainForm.sendDevice = device.device.get();
  page->Bind(Binding(device, &slow));
  page->place(0, 0, 400, 260);
  ASSERT_TRUE(Settled());
  QWidget *window = page->intl()->window();
  GuiGapMeter meter;
  auto runUntil = [&](const std::function<bool()> &done) { return meter.RunUntil(harness, done); };
  auto idle = [&] { return !page->DeviceBusy(); };
  auto sendBegun = [&](int n) {
    return runUntil([&] { return slow.syncsBegun.load() == n; });
  };
  auto runMode = [&] {
    meter.Step("run mode");
    Click(kCmdRunMode);
    meter.Step("loop");
  };

  // Agreed and sent while the user adds a block on the canvas: the copy
  // keeps the blocks it had; resynchronised, the check goes on to run mode.
  const int32_t blocks = device.device->BlockCount(63);
  slow.ScanAnswers({kRTDeviceNotInSync});
  runMode();
  ASSERT_TRUE(sendBegun(1));
  EXPECT_TRUE(page->RunModePending()) << "pending while the definition is sent";
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  meter.Step("edit the canvas");
  page->Model()->AddBlock(kBlkAV, 40000, 20000);
  page->Canvas()->Redraw();
  EXPECT_EQ(device.device->BlockCount(63), blocks + 1);
  meter.Step("loop");
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(slow.sentBlocks.load(), blocks) << "the definition as it was when the user agreed";
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"resync " + std::to_string(kRTDeviceNotInSync), "synced"}));
  EXPECT_EQ(slow.scans.load(), 2) << "scanned again after the send";
  EXPECT_TRUE(page->RunMode());
  EXPECT_FALSE(page->RunModePending());
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);

  // A failed send: its text, then the scan's own error; run mode refused.
  meter.Step("edit mode");
  Click(kCmdEditMode);
  ASSERT_TRUE(runUntil(idle));
  mainForm.calls.clear();
  slow.syncCode = kRTDeviceError;
  slow.ScanAnswers({kRTDeviceNotInSync});
  NoteError();
  runMode();
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"resync " + std::to_string(kRTDeviceNotInSync),
                                                      "sync error: Device 1 does not answer",
                                                      "error Error.: no reply"}));
  EXPECT_FALSE(page->RunMode());
  EXPECT_FALSE(page->RunModePending());
  EXPECT_EQ(Selected(), kCmdEditMode);

  // Edit Mode picked while the definition is sent: its answer is dropped.
  mainForm.calls.clear();
  slow.syncCode = kRTOK;
  slow.ScanAnswers({kRTDeviceNotInSync});
  const int scans = slow.scans.load();
  runMode();
  ASSERT_TRUE(sendBegun(3));
  meter.Step("edit mode during the send");
  Click(kCmdEditMode);
  EXPECT_FALSE(page->RunModePending());
  meter.Step("loop");
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(slow.syncs.load(), 3);
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{"resync " + std::to_string(kRTDeviceNotInSync)})
      << "no answer for a dropped send";
  EXPECT_EQ(slow.scans.load(), scans + 1) << "no scan after a dropped send";
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);

  meter.ExpectNoWaitFor(slow);
}

// "Run Mode" over a device whose controller is out of step, on a run time
// that takes 2 s over each answer: once the user agreed to resynchronise
// the controller, whether it records history is read on the worker, and
// the history question and the resynchronisation follow on the GUI thread;
// refused, the scan's own error follows; Edit Mode picked during the read
// drops its answer.
TEST_F(ProgramPageTest, AControllerResynchronisationReadsTheHistoryStateOfASlowDeviceOnTheWorker) {
  SlowRT slow(std::chrono::milliseconds(2000));
  PageGoesFirst pageFirst{page, slow};
  slow.link = 0; // the page opens in edit mode at once
  slow.programId = ProgramStampOf(device);
  slow.recording = true;
  mainForm.readHistory = true;
  page->Bind(Binding(device, &slow));
  page->place(0, 0, 400, 260);
  ASSERT_TRUE(Settled());
  QWidget *window = page->intl()->window();
  GuiGapMeter meter;
  auto runUntil = [&](const std::function<bool()> &done) { return meter.RunUntil(harness, done); };
  auto idle = [&] { return !page->DeviceBusy(); };
  auto runMode = [&] {
    meter.Step("run mode");
    Click(kCmdRunMode);
    meter.Step("loop");
  };
  const std::string resync = "resync " + std::to_string(kRTNotInSync);

  // Agreed: the history state is read on the worker while the page shows
  // the check as pending; the question, the resynchronisation and the scan
  // again follow in that order, and the page runs.
  slow.ScanAnswers({kRTNotInSync});
  runMode();
  ASSERT_TRUE(runUntil([&] { return slow.historyReadsBegun.load() == 1; }));
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{resync}) << "no history question before the read answered";
  EXPECT_TRUE(page->RunModePending());
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{resync, "history question", "controller synced"}));
  EXPECT_EQ(slow.scans.load(), 2) << "scanned again after the resynchronisation";
  EXPECT_TRUE(page->RunMode());
  EXPECT_FALSE(page->RunModePending());

  // Not resynchronised (the history question cancelled, say): the scan's
  // own error follows, run mode is refused.
  meter.Step("edit mode");
  Click(kCmdEditMode);
  ASSERT_TRUE(runUntil(idle));
  mainForm.calls.clear();
  mainForm.sync = false;
  slow.recording = false;
  slow.ScanAnswers({kRTCommNotInSync});
  NoteError();
  runMode();
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"resync " + std::to_string(kRTCommNotInSync), "no history",
                                                      "controller synced", "error Error.: no reply"}));
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);

  // Edit Mode picked while the history state is read: its answer is
  // dropped, no question and no scan follow.
  mainForm.calls.clear();
  mainForm.sync = true;
  slow.ScanAnswers({kRTNotInSync});
  const int scans = slow.scans.load();
  runMode();
  ASSERT_TRUE(runUntil([&] { return slow.historyReadsBegun.load() == 3; }));
  meter.Step("edit mode during the read");
  Click(kCmdEditMode);
  EXPECT_FALSE(page->RunModePending());
  meter.Step("loop");
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(slow.historyReads.load(), 3);
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{resync}) << "no answer for a dropped read";
  EXPECT_EQ(slow.scans.load(), scans + 1) << "no scan after a dropped read";
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);

  meter.ExpectNoWaitFor(slow);
}

// "Run Mode" over a device that runs another program, on a run time that
// takes 2 s over each answer: the upload is offered after the scan, and its
// prechecks are read on the worker while the page shows the check as
// pending; the upload follows them on the GUI thread and the page runs; a
// failed precheck refuses run mode; Edit Mode picked while the prechecks are
// read drops their answer.
TEST_F(ProgramPageTest, TheUploadOfferedForASlowDeviceReadsItsPrechecksOnTheWorker) {
  SlowRT slow(std::chrono::milliseconds(2000));
  PageGoesFirst pageFirst{page, slow};
  slow.link = 0; // the page opens in edit mode at once
  slow.programId = ProgramStampOf(device) + 1;
  // The identity code on the wire that the device's model answers to.
  const int32_t model = UploadModelOf(device.device->GetModelType());
  int32_t own = 255;
  while (own > 0 && DeviceTypeFromIdent(own) != model)
    --own;
  ASSERT_EQ(DeviceTypeFromIdent(own), model);
  slow.modelIdent = own;
  mainForm.uploadDevice = device.device.get();
  page->Bind(Binding(device, &slow));
  page->place(0, 0, 400, 260);
  ASSERT_TRUE(Settled());
  QWidget *window = page->intl()->window();
  GuiGapMeter meter;
  auto runUntil = [&](const std::function<bool()> &done) { return meter.RunUntil(harness, done); };
  auto idle = [&] { return !page->DeviceBusy(); };
  auto runMode = [&] {
    meter.Step("run mode");
    Click(kCmdRunMode);
    meter.Step("loop");
  };

  // Offered, read, uploaded: the page runs.
  runMode();
  ASSERT_TRUE(runUntil([&] { return slow.preconfigsBegun.load() == 1; }));
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{"upload offered"}) << "nothing more while the reads run";
  EXPECT_TRUE(page->RunModePending());
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"upload offered", "uploaded"}));
  EXPECT_EQ(slow.scans.load(), 2) << "the check's scan and the prechecks' identity";
  EXPECT_EQ(slow.points.load(), 1) << "the \"ADD\" read after the upload, on the worker";
  EXPECT_TRUE(page->RunMode());
  EXPECT_FALSE(page->RunModePending());
  EXPECT_EQ(Canvas().Mode(), kCanvasLive);

  // Another model on the wire: the precheck's failure, run mode refused.
  meter.Step("edit mode");
  Click(kCmdEditMode);
  ASSERT_TRUE(runUntil(idle));
  mainForm.calls.clear();
  slow.modelIdent = IdentFromDeviceType(model == 6 ? 8 : 6);
  runMode();
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"upload offered", "upload failed: Device HW model miss-match"}));
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);

  // Edit Mode picked while the prechecks are read: their answer is dropped.
  mainForm.calls.clear();
  slow.modelIdent = own;
  runMode();
  ASSERT_TRUE(runUntil([&] { return slow.preconfigsBegun.load() == 3; }));
  meter.Step("edit mode during the reads");
  Click(kCmdEditMode);
  EXPECT_FALSE(page->RunModePending());
  meter.Step("loop");
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{"upload offered"}) << "no upload for dropped reads";
  EXPECT_FALSE(page->RunMode());
  EXPECT_EQ(Selected(), kCmdEditMode);
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);

  meter.ExpectNoWaitFor(slow);
}

TEST_F(ProgramPageTest, AFailedWriteIsReportedToTheUser) {
  ScriptedRT &rt = Rt();
  rt.link = 0;
  Show(device, &rt);
  ASSERT_TRUE(Settled());
  struct FailingRT : ScriptedRT {
    StatusResult DevSetV(const Cord &, float) override { return StatusResult(101002, "No answer from device"); }
  };
  std::string shown;
  harness.answer(kErrorDialogId, [&](Form &dialog) {
    shown = harness.text(dialog, kPromptMessage);
    harness.press(dialog, kPromptAffirm);
  });
  FailingRT failing;
  page->Bind(Binding(device, &failing));
  harness.settle();
  Cord block;
  block.SetBlockName("Setpoint");
  page->SetBlockValue(block, 5.0f);
  EXPECT_EQ(page->PendingWrites(), 1);
  ASSERT_TRUE(Settled());
  EXPECT_EQ(page->PendingWrites(), 0);
  EXPECT_NE(shown.find("No answer from device"), std::string::npos) << shown;
  page->setdefcord(Cord());
}

// ---- the pending monitor across edits ----

/// The page in run mode over Supply, Setpoint and a formula "Calc" reading
/// Setpoint, driven on its canvas as the pointer and the keys do.
class PendingMonitorTest : public ProgramPageTest {
protected:
  PendingMonitorTest() {
    device.Fx("Calc", "Setpoint + 1").SetPosition(60000, 30000);
    Show(device, &Rt());
    EXPECT_TRUE(page->RunMode());
    EXPECT_EQ(Canvas().Mode(), kCanvasLive);
  }
  int32_t Wire(const char *from, bool stub) {
    ProqnContentsMgr &model = *page->Model();
    for (int32_t i = 0; i < model.ConnectionCount(); ++i) {
      const ProqnConnection *c = model.Connection(i);
      if (std::string(c->from->Name()) == from && (c->to == nullptr) == stub)
        return i;
    }
    return -1;
  }
  /// A client point a little along the first run of the wire.
  QPoint OnWire(int32_t wire) {
    WirePoint start, end;
    EXPECT_TRUE(Canvas().WireEnds(wire, start, end));
    return QPoint(start.x + 6 - Canvas().ScrollX(), start.y - Canvas().ScrollY());
  }
  void Move(QPoint at) { Canvas().mouse(kMouseMove, 0, at.x(), at.y(), 0); }
  void ClickAt(QPoint at) {
    Canvas().mouse(kMouseLeft, 1, at.x(), at.y(), kMkLButton);
    Canvas().mouse(kMouseLeft, 0, at.x(), at.y(), 0);
  }
  void CtrlKey(int32_t character) {
    Canvas().key(0x11, 1, 0);
    Canvas().character(character);
    Canvas().key(0x11, 0, 0);
  }
  int32_t Index(const char *name) {
    ProqnContentsMgr &model = *page->Model();
    for (int32_t i = 0; i < model.BlockCount(); ++i)
      if (std::string(model.Block(i)->Name()) == name)
        return i;
    return -1;
  }
};

TEST_F(PendingMonitorTest, CuttingTheBlockUnderThePendingMonitorDropsIt) {
  ClipboardGuard clipboard;
  const int32_t calc = Index("Calc");
  const QPoint block = Canvas().BlockPosition(calc) - QPoint(Canvas().ScrollX(), Canvas().ScrollY()) + QPoint(4, 4);
  ClickAt(block);
  ASSERT_TRUE(page->Model()->Block(Index("Calc"))->IsSelected());
  const QPoint stub = OnWire(Wire("Calc", true));
  Move(stub);
  ASSERT_TRUE(Canvas().Pending());
  const int32_t position = Canvas().Pending()->LivePosition();
  EXPECT_EQ(page->Model()->LivePositions(), (std::vector<int32_t>{position}));
  CtrlKey(24);
  EXPECT_EQ(Index("Calc"), -1);
  EXPECT_FALSE(Canvas().Pending());
  EXPECT_EQ(page->Model()->LivePositions(), (std::vector<int32_t>{0})) << "its position is no longer polled";
  // The page goes on: ticks, moves, another monitor on a wire still there.
  harness.tick(6);
  const QPoint stillThere = OnWire(Wire("Setpoint", true));
  Move(stillThere);
  ASSERT_TRUE(Canvas().Pending());
  ClickAt(stillThere);
  ASSERT_EQ(page->Model()->Monitors().size(), 1u);
  EXPECT_STREQ(page->Model()->Monitors()[0].connection->from->Name(), "Setpoint");
}

TEST_F(PendingMonitorTest, PastingWhileHoveringAWireLetsTheNextClickPlaceNothingStale) {
  ClipboardGuard clipboard;
  page->Model()->Select(Index("Calc"));
  page->Model()->Copy();
  page->Model()->DeselectAll();
  const QPoint wire = OnWire(Wire("Setpoint", false));
  Move(wire);
  ASSERT_TRUE(Canvas().Pending());
  CtrlKey(22);
  EXPECT_EQ(page->Model()->BlockCount(), 4);
  EXPECT_FALSE(Canvas().Pending());
  // A click without moving: the pending monitor went with the old wires.
  ClickAt(wire);
  EXPECT_TRUE(page->Model()->Monitors().empty());
  // Moving brings it back on the new wire, and a click places it there.
  Move(wire + QPoint(1, 0));
  ASSERT_TRUE(Canvas().Pending());
  ClickAt(wire + QPoint(1, 0));
  ASSERT_EQ(page->Model()->Monitors().size(), 1u);
  EXPECT_EQ(page->Model()->Monitors()[0].connection, page->Model()->Connection(Wire("Setpoint", false)));

  // An empty clipboard changes no wire: the pending monitor stays and is placed.
  TheBlkPasteBuffer()->Store({});
  const QPoint other = OnWire(Wire("Supply", true));
  Move(other);
  ASSERT_TRUE(Canvas().Pending());
  CtrlKey(22);
  EXPECT_TRUE(Canvas().Pending());
  ClickAt(other);
  ASSERT_EQ(page->Model()->Monitors().size(), 2u);
  EXPECT_EQ(page->Model()->Monitors()[1].connection, page->Model()->Connection(Wire("Supply", true)));
  harness.tick(6);
  EXPECT_EQ(Canvas().MonitorCount(), 2);
}

// The program's currency against the real ESP32 run time and the stand-in
// controller holding an image whose stamp matches the device's or not: "Run
// Mode" on a program that is not current asks for the resynchronisation,
// whose refusal leaves the page in edit mode.
class ProgramPageEspTest : public esprttest::EspRunTimeTest {
protected:
  ProgramPageEspTest() {
    EnsureFormsApplication();
    RegisterDevProgqnFactory();
    host = std::make_unique<Form>(PageHostDialog(), nullptr, nullptr);
    host->showform();
  }
  ~ProgramPageEspTest() override {
    page.reset();
    host->close();
  }
  std::string ImageScript(int64_t stamp) {
    const std::string image = "{\"kind\": \"record\", \"layout\": \"ImageInfo\", \"fields\": {\"blank\": 0, "
                              "\"value\": " + std::to_string(stamp) + ", \"project\": \"p\", \"program\": "
                              "\"AHU1\", \"compiler\": \"1.2\", \"flag\": 1, \"raw\": 0, \"flag2\": 0}}";
    return "{\"" + std::to_string(kelvar::GET_IMAGE_INFO) + "\": [" + image + ", " + image + "]}";
  }

  FormHarness harness;
  ScriptedMainForm mainForm;
  ProgramDevice device;
  bool Settled() {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (page->DeviceBusy()) {
      if (std::chrono::steady_clock::now() > limit)
        return false;
      harness.settle();
      std::this_thread::yield();
    }
    return true;
  }

  std::deque<ScriptedRT> nodes; ///< outlive the page
  std::unique_ptr<Form> host;
  std::unique_ptr<IODEVProg> page;
};

TEST_F(ProgramPageEspTest, RunModeOnAProgramNotCurrentNeedsTheResynchronisation) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Cord own;
  device.device->GetDeviceCord(own);
  const int64_t stamp = own.ControllerStamps().First();
  struct Case {
    const char *what;
    int64_t image;
    bool sync;
    std::vector<std::string> calls;
    bool run;
  };
  const Case cases[] = {
      {"current: it starts in run mode, the press repeats it", stamp, false, {}, true},
      {"not current, resynchronisation refused", stamp + 1, false, {"parent read", "sync parent"}, false},
      {"not current, resynchronised", stamp + 1, true, {"parent read", "sync parent"}, true},
  };
  for (const Case &c : cases) {
    // One stand-in, given each case's script.
    if (!fake)
      StartFake(ImageScript(c.image));
    else
      RenewFake(ImageScript(c.image));
    page = std::make_unique<IODEVProg>(*host);
    // The device itself answers its scan with its program; its controller's
    // image is the stand-in's.
    ScriptedRT &node = nodes.emplace_back();
    node.programId = ProgramStampOf(device);
    ProgramBinding binding;
    binding.device = device.device.get();
    binding.nodeRt = PageRunTime::Borrowed(&node);
    binding.hostRt = PageRunTime::Borrowed(rt.get());
    binding.espRt = PageRunTime::Borrowed(rt.get());
    binding.deviceCord = own;
    page->Bind(binding);
    page->place(0, 0, 560, 360);
    harness.settle();
    // The initial mode: the stand-in answers its status with scanning on.
    ASSERT_TRUE(Settled()) << c.what;
    EXPECT_EQ(page->RunMode(), c.image == stamp) << c.what;
    mainForm.calls.clear();
    mainForm.sync = c.sync;
    page->newselect(kBlockToolbarId, kCmdRunMode, 1);
    // The image is read on the page's worker.
    ASSERT_TRUE(Settled()) << c.what;
    EXPECT_EQ(mainForm.calls, c.calls) << c.what;
    EXPECT_EQ(page->RunMode(), c.run) << c.what;
    page.reset();
  }
}

// "Run Mode" on an ESP32 controller whose program is not current, over a
// device and a parent controller that take 2 s over each answer: the parent
// controller's read is made on the page's worker while the page shows the
// check as pending, its answer comes back on the GUI thread; Edit Mode
// picked during the read drops the answer.
TEST_F(ProgramPageEspTest, TheParentControllerOfASlowDeviceIsCheckedWithoutHoldingUpTheGuiThread) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Cord own;
  device.device->GetDeviceCord(own);
  StartFake(ImageScript(own.ControllerStamps().First() + 1));
  SlowRT slow(std::chrono::milliseconds(2000));
  slow.link = 0; // the page opens in edit mode at once
  slow.programId = ProgramStampOf(device);
  PageGoesFirst pageFirst{page, slow};
  mainForm.parentRead = [&] {
    CtrlStatusInfo status;
    slow.CtrlGetStatus(&status);
  };
  page = std::make_unique<IODEVProg>(*host);
  ProgramBinding binding;
  binding.device = device.device.get();
  binding.nodeRt = PageRunTime::Borrowed(&slow);
  binding.hostRt = PageRunTime::Borrowed(rt.get());
  binding.espRt = PageRunTime::Borrowed(rt.get());
  binding.deviceCord = own;
  page->Bind(binding);
  page->place(0, 0, 560, 360);
  ASSERT_TRUE(Settled());
  ASSERT_FALSE(page->RunMode());
  QWidget *window = page->intl()->window();

  GuiGapMeter meter;
  auto runUntil = [&](const std::function<bool()> &done) { return meter.RunUntil(harness, done); };
  auto idle = [&] { return !page->DeviceBusy(); };

  // The device check, the image, then the parent controller: it is current.
  meter.Step("run mode");
  page->newselect(kBlockToolbarId, kCmdRunMode, 1);
  meter.Step("loop");
  ASSERT_TRUE(runUntil([&] { return slow.statusReads.load() == 1; }));
  EXPECT_TRUE(page->RunModePending()) << "pending while the parent controller answers";
  EXPECT_EQ(window->cursor().shape(), Qt::BusyCursor);
  EXPECT_FALSE(page->RunMode());
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(mainForm.calls, (std::vector<std::string>{"parent read", "sync parent"}));
  EXPECT_TRUE(page->RunMode());
  EXPECT_FALSE(page->RunModePending());
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);

  // Edit Mode picked while the parent controller is read: its answer is
  // dropped.
  meter.Step("edit mode");
  page->newselect(kBlockToolbarId, kCmdEditMode, 1);
  ASSERT_TRUE(runUntil(idle));
  mainForm.calls.clear();
  meter.Step("run mode again");
  page->newselect(kBlockToolbarId, kCmdRunMode, 1);
  meter.Step("loop");
  ASSERT_TRUE(runUntil([&] { return slow.statusReads.load() == 2; }));
  meter.Step("edit mode during the read");
  page->newselect(kBlockToolbarId, kCmdEditMode, 1);
  EXPECT_FALSE(page->RunModePending());
  meter.Step("loop");
  ASSERT_TRUE(runUntil(idle));
  EXPECT_EQ(slow.statusAnswers.load(), 2);
  EXPECT_EQ(mainForm.calls, std::vector<std::string>{}) << "no answer for a dropped read";
  EXPECT_FALSE(page->RunMode());
  EXPECT_NE(window->cursor().shape(), Qt::BusyCursor);

  meter.ExpectNoWaitFor(slow);
}

// ---- the View dialog ----

class RecordingView : public ViewMagParent {
public:
  void ViewChanged(int32_t zoom, int32_t pageWidth) override { calls.emplace_back(zoom, pageWidth); }
  std::vector<std::pair<int32_t, int32_t>> calls;
};

TEST(ViewMagTest, SliderAndPageWidthConvert) {
  const std::pair<int32_t, int32_t> widths[] = {{33000, 0}, {200000, 100}, {20000, 0}, {116500, 50}, {100000, 40}};
  for (auto [width, position] : widths)
    EXPECT_EQ(ViewSliderOfWidth(width), position) << width;
  EXPECT_EQ(ViewWidthOfSlider(50), 116500);
  EXPECT_EQ(ViewWidthOfSlider(0), 33000);
  EXPECT_EQ(ViewWidthOfSlider(100), 200000);
}

TEST_F(ProgramPageTest, ViewDialogOpensOnTheCurrentValuesAndAppliesEveryChange) {
  RecordingView view;
  {
    auto dialog = CreateViewMagDlg(*host, view, 120, 200000);
    dialog->showform();
    EXPECT_TRUE(harness.checked(*dialog, 1105));
    EXPECT_TRUE(harness.enabled(*dialog, kViewMagCustomEdit));
    EXPECT_EQ(harness.text(*dialog, kViewMagCustomEdit), "120");
    dialog->settext(kViewMagCustomEdit, "");
    ASSERT_TRUE(harness.type(*dialog, kViewMagCustomEdit, "10"));
    ASSERT_FALSE(view.calls.empty());
    EXPECT_EQ(view.calls.back(), std::make_pair(25, 200000));
    EXPECT_EQ(harness.text(*dialog, kViewMagCustomEdit), "10");
    ASSERT_TRUE(harness.slide(*dialog, kViewMagSlider, 50));
    EXPECT_EQ(view.calls.back(), std::make_pair(25, 116500));
    ASSERT_TRUE(harness.press(*dialog, 1107));
    EXPECT_EQ(view.calls.back(), std::make_pair(-1, 116500));
    EXPECT_FALSE(harness.enabled(*dialog, kViewMagCustomEdit));
    view.calls.clear();
    EXPECT_TRUE(dialog->Action(kViewMagApply));
    EXPECT_EQ(view.calls, (std::vector<std::pair<int32_t, int32_t>>{{-1, 116500}}));
    dialog->close();
  }
  {
    auto dialog = CreateViewMagDlg(*host, view, 0, 33000);
    dialog->showform();
    EXPECT_TRUE(harness.checked(*dialog, 1106));
    EXPECT_FALSE(harness.enabled(*dialog, kViewMagCustomEdit));
    ASSERT_TRUE(harness.press(*dialog, 1103));
    EXPECT_EQ(view.calls.back(), std::make_pair(75, 33000));
    dialog->close();
  }
}

TEST_F(ProgramPageTest, EachMagnificationChecksOneEntryAndScrollsToEveryPartOfTheProgram) {
  // A block far right and low, so that most magnifications need scrolling.
  device.Add(kBlkAV, "Far").SetPosition(150000, 60000);
  Show(device, nullptr);
  const int32_t far = [&] {
    for (int32_t i = 0; i < page->Model()->BlockCount(); ++i)
      if (std::string(page->Model()->Block(i)->Name()) == "Far")
        return i;
    return -1;
  }();
  ASSERT_GE(far, 0);
  const std::pair<int32_t, int32_t> entries[] = {{1100, 200}, {1101, 150}, {1102, 100}, {1103, 75},
                                                 {1104, 50},  {1106, 0},   {1107, -1},  {1105, 120}};
  for (const auto &[radio, zoom] : entries) {
    harness.answer(kViewMagDialog, [&, radio = radio](Form &dialog) {
      harness.press(dialog, radio);
      if (radio == 1105) {
        dialog.settext(kViewMagCustomEdit, "");
        harness.type(dialog, kViewMagCustomEdit, "120");
      }
      for (int32_t id = 1100; id <= 1107; ++id)
        EXPECT_EQ(harness.checked(dialog, id), id == radio) << radio << " " << id;
      harness.press(dialog, 2);
    });
    Click(kCmdAdjustView);
    ASSERT_EQ(device.device->GetParamB(), zoom) << radio;
    DevProgqnImpl &c = Canvas();
    ASSERT_TRUE(c.Tools()) << zoom;
    const QWidget *w = harness.widget(*page, kProgramCanvasId);
    ASSERT_TRUE(w);
    const int32_t backW = c.Tools()->GetBackWidth(), backH = c.Tools()->GetBackHeight();
    EXPECT_EQ(c.MaxScrollX(), std::max(backW - w->width(), 0)) << zoom;
    EXPECT_EQ(c.MaxScrollY(), std::max(backH - w->height(), 0)) << zoom;
    // The far block lies in the buffer, and End and Page Down bring it into view.
    const QPoint at = c.BlockPosition(far);
    const int32_t side = c.BlockTools()->Width(kBlkAV);
    EXPECT_LE(at.x() + side, backW) << zoom;
    EXPECT_LE(at.y() + side, backH) << zoom;
    c.key(0x23, 1, 0);
    for (int i = 0; i < 200 && c.ScrollY() < c.MaxScrollY(); ++i)
      c.key(0x22, 1, 0);
    EXPECT_EQ(c.ScrollX(), c.MaxScrollX()) << zoom;
    EXPECT_EQ(c.ScrollY(), c.MaxScrollY()) << zoom;
    EXPECT_GE(at.x() - c.ScrollX(), 0) << zoom;
    EXPECT_LE(at.x() + side - c.ScrollX(), w->width()) << zoom;
    EXPECT_LE(at.y() + side - c.ScrollY(), w->height()) << zoom;
    if (zoom == 200 || zoom == 150)
      EXPECT_GT(c.MaxScrollX(), 0) << zoom;
  }
}

TEST_F(ProgramPageTest, AdjustViewRunsTheDialogAndStoresTheViewInTheDevice) {
  Show(device, nullptr);
  harness.answer(kViewMagDialog, [&](Form &dialog) {
    EXPECT_TRUE(harness.checked(dialog, 1106)) << "a new device fits the width";
    harness.press(dialog, 1101);
    harness.slide(dialog, kViewMagSlider, 100);
    harness.press(dialog, 2);
  });
  Click(kCmdAdjustView);
  EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
  EXPECT_EQ(device.device->GetParamB(), 150);
  EXPECT_EQ(device.device->GetParamA(), 200000);
}

} // namespace
