// ViewEditorqnImpl: the page canvas behind its interface, for the canvas's
// own sources and its tests: the buffers, the pending work, the model and
// the drag processors that work on them.
#pragma once

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "forms/DIBSect.h"
#include "graphics/CanvasBase.h"
#include "graphics/GrObject.h"
#include "graphics/SizedDrawingTools.h"
#include "pageeditor/PageContents.h"
#include "pageeditor/PageDialogs.h"
#include "pageeditor/ViewEditorqn.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

class PageGraphics;
class PageItemDef;
class PageItemDefParent;

class ViewEditorqnImpl : public Cctrl, public ViewEditorqn, public ItemEditorParent, public MsgBase {
public:
  /// graphics null: the viewer graphics.
  explicit ViewEditorqnImpl(CctrlWidget *window, PageGraphics *graphics = nullptr);
  ~ViewEditorqnImpl() override;

  // ViewEditorqn
  void SetPage(PageDef *page) override;
  void SetTool(int32_t tool) override;
  bool Paste() override;
  bool Delete() override;
  void Copy() override;
  bool Cut() override;
  void CheckPage() override;
  void AlignCenterVertically() override;
  void AlignCenterHorizontally() override;
  void DistributeHorizontally() override;
  void DistributeVertically() override;
  void AlignTop() override;
  void AlignBottom() override;
  void AlignRight() override;
  void SameHeight() override;
  void SameWidth() override;
  void AlignLeft() override;
  void Tick() override;

  // Cctrl
  void attach(Form *form, intptr_t parameter) override;
  void do_resize(int32_t width, int32_t height) override;
  void paint(DrawContext &dc) override;
  void key(int32_t virtualKey, int32_t pressed, int32_t flags) override;
  void lostfocus() override;
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) override;
  FormControl *getcontrol(FormControlParent *parent) override;

  // ItemEditorParent
  void ItemChanged() override;

  /// Runs the pending work.
  void Refresh();
  /// index + 1 of the topmost item at the client point, 0 for none.
  int32_t HitAt(int32_t x, int32_t y) const;

  // ---- state, for the tests and the drag processors ----
  PageContents *Model() const { return model_.get(); }
  SizedDrawingTools *Tools() const { return tools_.get(); }
  PageDef *Page() const { return page_; }
  /// The items selected by clicks and Tab, in order (only compared, never
  /// followed: an item may have left the page since).
  const std::vector<const PageItemDef *> &ClickList() const { return clicks_; }
  int32_t Hover() const { return hover_; }
  int32_t Tool() const { return tool_; }
  int32_t Pending() const { return flags_; }
  bool Dragging() const { return gesture_.Dragging(); }
  bool BandShown() const { return band_.Shown(); }
  QRect Band() const { return band_.Span(); }
  const QImage &Background() const { return background_; }
  /// How often the model was rebuilt and the items redrawn.
  int32_t Rebuilds() const { return rebuilds_; }
  int32_t Redraws() const { return redraws_; }
  ViewqnParent *Owner() const { return owner_; }

private:
  friend class NewItemDragProcessor;
  friend class ItemMoverDragProcessor;
  friend class ViewerSelectionDragProcessor;
  friend class ItemResizeDragProcessor;

  void Rebuild();
  void Redraw();
  void Invalidate();
  void RebuildBackground();
  DragProcessor *StartDrag(int32_t x, int32_t y, int32_t flags);
  void Hover(int32_t x, int32_t y);
  void OpenItem();
  void Nudge(int32_t dx, int32_t dy);
  void ReportPageChange();
  void ForgetHover();
  void ClearClicks() { clicks_.clear(); }
  template <typename Op> void Align(Op op);
  void SameSize(void (PageContents::*op)());

  ViewqnParent *owner_ = nullptr;
  Form *form_ = nullptr;
  PageGraphics *graphics_;
  std::unique_ptr<DIBSect> hitMap_;
  std::unique_ptr<SizedDrawingTools> tools_;
  QImage background_;
  PageDef *page_ = nullptr;
  std::vector<const PageItemDef *> clicks_;
  std::unique_ptr<PageContents> model_;
  CanvasGesture gesture_;
  int32_t tool_ = 0;
  CanvasRubberBand band_;
  int32_t hover_ = 0;
  int32_t flags_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  int32_t pageWidth_ = 0;
  int32_t pageHeight_ = 0;
  int32_t backRed_ = -1;
  int32_t backGreen_ = -1;
  int32_t backBlue_ = -1;
  double pageScale_ = 0;
  bool pasteLatch_ = false;
  bool controlHeld_ = false;
  int32_t rebuilds_ = 0;
  int32_t redraws_ = 0;
};

/// The definition a placing tool makes at the logical point (x, y) for the
/// page: empty for a tool that is no item kind.
RefHolder<PageItemDef> NewPageItem(PageItemDefParent *page, int32_t tool, int32_t x, int32_t y);

/// The tick counter all canvases share, and the Shift key as last reported
/// to any canvas (for the tests).
int32_t &PageCanvasTicks();
bool &PageCanvasShift();
