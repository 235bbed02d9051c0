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

#include <atomic>
#include <memory>
#include <vector>

class ControllerRT;
class DeviceDef;

/// The most values and flags one worker pass uses (the buffers hold 2048).
inline constexpr int32_t kLiveValueBuffer = 2048;
inline constexpr int32_t kLiveValuesPerPass = 512;
/// What a value the run time did not give reads as.
inline constexpr float kNoLiveValue = -1e37f;

/// What a binding resolves to.
struct ProgramBinding {
  DeviceDef *device = nullptr;
  ControllerRT *nodeRt = nullptr;
  ControllerRT *hostRt = nullptr;
  ControllerRT *espRt = nullptr;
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
  /// The visibility bytes last given to the toolbar.
  const std::vector<char> &Visible() const { return visible_; }
  int32_t RowHeight() const { return rowHeight_; }
  int32_t CanvasTop() const { return canvasTop_; }

private:
  void set_dev();
  void set_blk_selector_height();
  void UpdateToolbar();
  bool InitialRunMode();
  bool ProgramCurrent();
  void RefreshDeviceCord();
  void SelectEditMode();
  /// Selects the button without acting on the selection.
  void QuietSelect(int32_t button);
  void EnterRunMode();
  int32_t VisibleCount() const;

  std::unique_ptr<SmpLock> lock_;
  bool shown_ = false;
  DeviceDef *device_ = nullptr;
  ControllerRT *nodeRt_ = nullptr;
  ControllerRT *espRt_ = nullptr;
  ControllerRT *hostRt_ = nullptr;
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
  // Worker side: its buffers and the binding it last read for.
  std::vector<float> values_;
  std::vector<uint8_t> flags_;
};
