// IODEVProg behind its interface, for the page's own source and its tests.
#pragma once

#include "base/CThread.h"
#include "base/EventFlag.h"
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "defs/Cord.h"
#include "forms/Form.h"
#include "progeditor/BlkEditor.h"
#include "progeditor/DevProgqn.h"
#include "progeditor/ProgramPage.h"
#include "progeditor/ProqnContents.h"
#include "project/ControllerRT.h"
#include "shell/DeviceCheck.h"
#include "shell/ParentCheck.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class DeviceDef;

/// The most values and flags one worker pass uses (the buffers hold 2048).
inline constexpr int32_t kLiveValueBuffer = 2048;
inline constexpr int32_t kLiveValuesPerPass = 512;
/// What a value the run time did not give reads as.
inline constexpr float kNoLiveValue = -1e37f;

/// Messages the worker posts to the page's form (usermsg's first value).
enum ProgramPageMessage : intptr_t {
  kPageMsgReadFailed = 0, ///< a live read failed: the toolbar shows "Edit Mode"
  kPageMsgJobDone = 1,    ///< a device job has a result waiting
};

/// A run time the page calls, with the holder that keeps it alive. The
/// project replaces its run times on the GUI thread whenever it likes (a new
/// address on the identification tab, another project opened) while the
/// worker may be inside a call of the old one: the binding, every job and
/// every live read hold theirs for as long as they call it, and the last of
/// them to let go deletes a replaced one. A borrowed run time is kept alive
/// by its owner for longer than the page uses it.
class PageRunTime {
public:
  PageRunTime() = default;
  explicit PageRunTime(RefHolder<ControllerRT> held) : rt_(held.get()), held_(std::move(held)) {}
  static PageRunTime Borrowed(ControllerRT *rt) {
    PageRunTime borrowed;
    borrowed.rt_ = rt;
    return borrowed;
  }

  ControllerRT *get() const { return rt_; }
  ControllerRT *operator->() const { return rt_; }
  ControllerRT &operator*() const { return *rt_; }
  explicit operator bool() const { return rt_ != nullptr; }

private:
  ControllerRT *rt_ = nullptr;
  RefHolder<ControllerRT> held_;
};

/// Device work the page hands to its worker, so that no run-time call is
/// made on the GUI thread.
struct ProgramPageJob {
  enum Kind { kWriteValue, kWriteManual, kCancelScan, kProbeRunMode, kCheckDevice, kCheckProgram, kCheckParent };
  Kind kind = kWriteValue;
  PageRunTime rt;
  PageRunTime espRt;
  Cord cord;
  float value = 0;
  uint8_t flag = 0;
  /// The program stamp the ESP32 image must carry to be current.
  int64_t stamp = 0;
  /// The page's mode ticket when the job was made: a mode result whose
  /// ticket is no longer the page's is dropped.
  uint64_t ticket = 0;
  /// The device check of "Run Mode" (kCheckDevice): the worker makes its
  /// read (or sends the copy of the definition its resynchronisation took),
  /// the page answers it. Only one thread uses it at a time; whoever holds
  /// it holds the run times it calls.
  std::shared_ptr<DeviceCheck> check;
  /// The parent controller's check of "Run Mode" on an ESP32 controller
  /// whose program is not current (kCheckParent), held as the device check.
  std::shared_ptr<ParentCheck> parent;
};

/// What a job gave, handed back to the GUI thread.
struct ProgramPageResult {
  ProgramPageJob::Kind kind = ProgramPageJob::kWriteValue;
  uint64_t ticket = 0;
  bool ok = false;
  std::string text;
  std::shared_ptr<DeviceCheck> check;
  std::shared_ptr<ParentCheck> parent;
};

/// What a binding resolves to.
struct ProgramBinding {
  DeviceDef *device = nullptr;
  PageRunTime nodeRt;
  PageRunTime hostRt;
  PageRunTime espRt;
  Cord deviceCord;
};

class IODEVProg : public MsgBase,
                  public QNDevPage,
                  public Form,
                  public CThread,
                  public ContentsMgrParent,
                  public DevProgqnParent,
                  public ViewMagParent,
                  public BlkEditorMgrParent {
public:
  explicit IODEVProg(Form &parent);
  ~IODEVProg() override;

  // QNDevPage
  void show() override;
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void hide() override;
  bool editcmd(int32_t command) override;
  void setdefcord(Cord cord) override;

  // Form
  bool Action(int32_t id) override;
  bool newselect(int32_t id, int32_t sx, int32_t select) override;
  void newsize() override;
  void timer() override;
  void usermsg(intptr_t first, intptr_t second) override;

  // ContentsMgrParent
  void SetBlockManual(Cord block, uint8_t flag) override;
  void SetBlockValue(Cord block, float value) override;
  // DevProgqnParent
  void RequestLiveValues() override;
  void CanvasResized() override;
  void BlockPlaced() override;
  void EditBlock(int32_t x, int32_t y, int32_t index) override;
  int32_t DeviceModelCode() override;
  // ViewMagParent
  void ViewChanged(int32_t zoom, int32_t pageWidth) override;
  // BlkEditorMgrParent
  void BlockEdited() override;

  // CThread: one pass of the live-value worker per wake.
  bool threadloop() override;

  /// Binds to what a Cord resolved to (setdefcord resolves through the
  /// project); binds the model at once when shown.
  void Bind(const ProgramBinding &binding);
  /// The binding a Cord resolves to in the open project.
  static ProgramBinding Resolve(const Cord &cord);

  // ---- state, for the tests ----
  bool RunMode() const { return runMode_; }
  bool TwoRows() const { return twoRows_; }
  DevProgqn *Canvas() const { return canvas_; }
  ProqnContentsMgr *Model() const { return model_.get(); }
  BlkEditorMgr *EditorMgr() const { return editors_.get(); }
  const Cord &DeviceCord() const { return deviceCord_; }
  /// Device writes handed to the worker whose result has not come back.
  int32_t PendingWrites() const { return pendingWrites_; }
  /// True from "Run Mode" until the page is in run mode or refused it (or
  /// the user chose something else meanwhile).
  bool RunModePending() const { return runPending_; }
  /// True while device work (a write, the run-mode probe) is queued or
  /// running, or its result has not reached the page.
  bool DeviceBusy();
  /// The visibility bytes last given to the toolbar.
  const std::vector<char> &Visible() const { return visible_; }
  int32_t RowHeight() const { return rowHeight_; }
  int32_t CanvasTop() const { return canvasTop_; }

private:
  void set_dev();
  void set_blk_selector_height();
  void UpdateToolbar();
  /// Hands the job to the worker.
  void Queue(ProgramPageJob job);
  /// On the worker: runs one job and posts its result.
  void RunJob(const ProgramPageJob &job);
  /// On the worker: one pass of live values.
  void LivePass();
  /// On the GUI thread: a job's result.
  void TakeResult(const ProgramPageResult &result);
  /// Queues the initial-mode probe of the current binding.
  void ProbeRunMode();
  /// The program stamp of the device's own controller.
  int64_t ProgramStamp() const;
  /// The device Cord with its stamps renewed from the project.
  Cord RefreshedCord() const;
  void RefreshDeviceCord();
  /// Moves the mode ticket: what the worker still finds out for the
  /// previous choice is dropped, and "Run Mode" is no longer pending.
  void NewModeTicket();
  /// Hands the device check's next read to the worker.
  void QueueCheck(std::shared_ptr<DeviceCheck> check);
  /// On the GUI thread: the device check's answer to its last read.
  void AnswerCheck(const ProgramPageResult &result);
  /// On the GUI thread, after an answer that may have bound the page anew
  /// (a resynchronisation shows the definitions again): whether the check of
  /// "Run Mode" made for that device on that run time goes on.
  bool CheckGoesOn(const DeviceDef *device, const ControllerRT *rt, uint64_t ticket);
  /// "Run Mode" once the device check passed: the program's currency on an
  /// ESP32 controller, then the run mode.
  void CheckProgram();
  /// Hands the parent controller's check's next read to the worker.
  void QueueParentCheck(std::shared_ptr<ParentCheck> check);
  /// On the GUI thread: the parent controller's check's answer to its last
  /// read.
  void AnswerParentCheck(const ProgramPageResult &result);
  /// The rest of "Run Mode" once the program is known to be current.
  void FinishRunMode();
  /// "Run Mode" refused: back to "Edit Mode".
  void RefuseRunMode();
  /// The busy cursor while a write or the run-mode check is on its way.
  void ShowPendingWrites();
  void SelectEditMode();
  /// Selects the button without acting on the selection.
  void QuietSelect(int32_t button);
  void EnterRunMode();
  int32_t VisibleCount() const;

  std::unique_ptr<SmpLock> lock_;
  bool shown_ = false;
  DeviceDef *device_ = nullptr;
  // Written on the GUI thread under lock_; the worker copies nodeRt_ there.
  PageRunTime nodeRt_;
  PageRunTime espRt_;
  PageRunTime hostRt_;
  Form &parentForm_;
  DevProgqn *canvas_ = nullptr;
  RefHolder<EventFlag> wake_;
  std::unique_ptr<ProqnContentsMgr> model_;
  bool twoRows_ = false;
  int32_t rowHeight_ = 0;
  int32_t doubleRowHeight_ = 0;
  int32_t canvasTop_ = 0;
  int32_t canvasTopTwoRows_ = 0;
  bool runMode_ = false;
  bool quiet_ = false;
  std::unique_ptr<BlkEditorMgr> editors_;
  Cord deviceCord_;
  bool flagsRead_ = false;
  std::atomic<bool> stop_{false};
  FormPoster poster_;
  std::vector<char> visible_;
  /// Counts the bindings (and the re-reads a run-mode entry asks for); a
  /// live pass drops what it read when the count moved meanwhile. Under lock_.
  uint64_t binding_ = 0;
  /// Moved by every binding, mode selection and hiding, on the GUI thread
  /// only.
  uint64_t modeTicket_ = 0;
  int32_t pendingWrites_ = 0;
  bool runPending_ = false;
  // The worker's queue and results, under jobsLock_.
  std::mutex jobsLock_;
  std::deque<ProgramPageJob> jobs_;
  std::deque<ProgramPageResult> results_;
  int32_t jobsOut_ = 0; ///< queued, running or with a result not yet taken
  std::atomic<bool> liveWanted_{false};
  // Worker side: its buffers.
  std::vector<float> values_;
  std::vector<uint8_t> flags_;
};
