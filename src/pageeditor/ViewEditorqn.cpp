/*
 * Edits one page of items on a drawn control: it paints the items into a back buffer, paints their
 * index codes into a hit map, and turns mouse and key input into changes of the page. Handlers
 * mark work as bits in flags_, and Refresh carries it out in the order rebuild, redraw,
 * invalidate. A rebuild replaces the tools, the hit map and the model with its item wrappers, so a
 * running drag and hover_ must end with it. Item definitions belong to the page and outlast the
 * wrappers, which is why clicks_ holds definitions. hover_ is an index plus one, with 0 for no
 * item.
 */
#include "pageeditor/ViewEditorqnImpl.h"

#include "base/Blob.h"
#include "defs/Cord.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawObjects.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/GrItem.h"
#include "pageeditor/ItemDialogs.h"
#include "pageeditor/MultiPointFinder.h"
#include "pageeditor/PageGraphics.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

/// Ticks between two redraws of a hovered item (the counter runs 0 to 21).
constexpr int32_t kHoverRedrawTicks = 20;

int32_t theTicks = 0;
bool theShift = false;

struct ToolCursor {
  int32_t tool;
  int32_t cursor;
};
// PageToolCursor searches this from the front, so the rows need no order and two tools may share a
// cursor, as 1 and 20 share 189. Tool 13 has no row and gets 0.
constexpr ToolCursor kToolCursors[] = {
    {1, 189},   {20, 189},  {2, 190},   {3, 1193},  {4, 138},   {5, 158},   {6, 1054},  {7, 191},
    {22, 191},  {8, 1191},  {9, 1192},  {10, 1194}, {11, 1195}, {12, 1202}, {14, 1196}, {15, 1197},
    {16, 1198}, {17, 1199}, {18, 1200}, {19, 1201}, {21, 1203},
};

/// The graphic kinds whose grip resizes the item itself.
bool ResizesFromGrip(int32_t graphicKind) {
  // Trend graphics are absent because StartDrag tests for them itself and starts their resize with
  // the graph size limits.
  return graphicKind == kGrKindLink || graphicKind == kGrKindGroupBox || graphicKind == kGrKindImageFile ||
         graphicKind == kPageGrKindSmallGraph;
}

} // namespace

int32_t &PageCanvasTicks() { return theTicks; }
bool &PageCanvasShift() { return theShift; }

namespace {

PageItemDialogs ItemDialogsOfThePageEditor() {
  PageItemDialogs d;
  // The dialogs work on the definition data behind GetVDef, not on a canvas wrapper, so the
  // wrapper has to be rebuilt before an edit shows.
  d.text = [](Form *parent, ItemEditorParent *owner, TextItemDef &item) {
    ShowTextEditMain(owner, parent, item.GetVDef());
  };
  d.image = [](Form *parent, ItemEditorParent *owner, ImgItemDef &item, SizedDrawingTools *tools) {
    ShowImgItemDlg(owner, parent, item.GetVDef(), tools);
  };
  // The owner is not passed on here; OpenItem rebuilds the item's wrapper once the call returns.
  d.groupBox = [](Form *parent, ItemEditorParent *, GroupBoxItemDef &item) { ShowGroupBoxEdit(parent, item.GetVDef()); };
  d.properties = [](Form *parent, ItemEditorParent *owner, PageItemDef &item) {
    // An item that is not derived from PointItemDef opens nothing.
    if (auto *point = dynamic_cast<PointItemDef *>(&item))
      ShowItemProperties(owner, parent, point->GetVDef());
  };
  return d;
}

} // namespace

PageItemDialogs &ThePageItemDialogs() {
  // Built at the first call and handed out by reference, so an entry replaced by a caller stays
  // replaced for the rest of the program.
  static PageItemDialogs dialogs = ItemDialogsOfThePageEditor();
  return dialogs;
}

int32_t PageToolCursor(int32_t tool) {
  for (const ToolCursor &t : kToolCursors)
    if (t.tool == tool)
      return t.cursor;
  return 0;
}

// ---- drag processors ----

RefHolder<PageItemDef> NewPageItem(PageItemDefParent *page, int32_t tool, int32_t x, int32_t y) {
  // Stays empty when no case matches, and the caller tests for that.
  RefHolder<PageItemDef> item;
  const Cord none;
  switch (tool) {
  case kItemText:
    item.reset(new TextItemDef(page, x, y, 0, 0, 12, false, ""));
    break;
  case kItemLink:
    item.reset(new LinkItemDef(page, x, y, 24648, 0, "", ""));
    break;
  case kItemNumeric:
  case kItemBarGraph:
  case kItemGauge:
  case kItemHBarGraph:
  case kItemSpinner:
  case kItemSmallGraph:
    // One class serves six kinds here; the tool passed last tells the item which of them it is.
    item.reset(new AnalogItemDef(page, x, y, 30000, 22000, nullptr, none, true, tool));
    break;
  case kItemLED:
    item.reset(new DigitalItemDef(page, x, y, 0, 0, nullptr, none, true, false, tool));
    // LED, alarm and switch kinds share this class and differ in the two flags before the tool:
    // true and false here, false and true for the alarm, true and true for the switches.
    break;
  case kItemGraph:
    item.reset(new GraphItemDef(page, x, y, 60000, 43656));
    break;
  case kItemImage:
    item.reset(new ImgItemDef(page, x, y, 60000, 43656));
    break;
  case kItemGroupBox:
    item.reset(new GroupBoxItemDef(page, x, y, 43656, 60000));
    break;
  case kItemAlarm:
    item.reset(new DigitalItemDef(page, x, y, 0, 0, nullptr, none, false, true, tool));
    break;
  case kItemOnOffSwitch:
  case kItemValve:
  case kItemFan:
  case kItemHeat:
  case kItemCool:
  case kItemPump:
  case kItemVerticalValve:
    item.reset(new DigitalItemDef(page, x, y, 0, 0, nullptr, none, true, true, tool));
    break;
  case kItemDnyText:
    item.reset(new DnyTextItemDef(page, x, y, 0, 0, nullptr, none, true, true, tool));
    break;
  case kItemCustomDigital:
    item.reset(new DigitalImgItemDef(page, x, y, 60000, 43656, nullptr, none, true, false, tool));
    break;
  default:
    break;
  }
  return item;
}


/// Places an item of the canvas's tool kind at the release point; a tool
/// that is no item kind places nothing. Either way the tool ends.
class NewItemDragProcessor final : public DragProcessor {
public:
  explicit NewItemDragProcessor(ViewEditorqnImpl &canvas) : canvas_(canvas) {}
  // Nothing follows the mouse while the button is down; only the release point counts.
  void Drag(int32_t, int32_t) override {}
  void Drop(int32_t x, int32_t y) override {
    PageDef *page = canvas_.page_;
    SizedDrawingTools *tools = canvas_.tools_.get();
    if (page && tools && canvas_.model_) {
      // The mouse gives pixels of the control, while a definition is placed in logical coordinates
      // that do not depend on the window's size.
      const int32_t lx = tools->ToLogicalX(x), ly = tools->ToLogicalY(y);
      RefHolder<PageItemDef> item = NewPageItem(page, canvas_.tool_, lx, ly);
      if (item) {
        // The page is given the holder before the model sees the item, because the model gets a
        // bare pointer and the local holder ends with this block.
        page->InsertItem(item, -1);
        canvas_.model_->AddItem(item.get());
        canvas_.flags_ |= kPageRefreshRedraw;
      }
    }
    if (canvas_.owner_)
      canvas_.owner_->ToolDone();
    // Cleared after the owner's callback, so a tool set from within ToolDone does not survive.
    canvas_.tool_ = 0;
    canvas_.setcursor(0);
  }

private:
  ViewEditorqnImpl &canvas_;
};

/// Moves the selected items with the mouse; the arrow keys make one and
/// drop it one pixel away.
class ItemMoverDragProcessor final : public DragProcessor {
public:
  ItemMoverDragProcessor(ViewEditorqnImpl &canvas, int32_t x, int32_t y) : canvas_(canvas), x0_(x), y0_(y) {
    std::vector<int32_t> selection;
    if (canvas.model_)
      canvas.model_->GetSelection(selection);
    // Remembers where each selected item stood at the press. The entries point at wrappers, so
    // they are good only until the next Rebuild, which cancels the drag first.
    for (int32_t index : selection)
      if (PageGrItem *item = canvas.model_->Item(index))
        entries_.push_back({item->GetX(), item->GetY(), item});
  }
  void Drag(int32_t x, int32_t y) override {
    // Each position is the starting place plus the whole mouse travel, so moves do not add up. For
    // an item at 40 pressed at 100, moves to 103 and then 107 put it at 43 and then 47.
    for (const Entry &e : entries_)
      e.item->MoveTo(e.x + (x - x0_), e.y + (y - y0_));
    canvas_.flags_ |= kPageRefreshRedraw;
  }
  void Drop(int32_t x, int32_t y) override {
    // Moves once more, so a drop with no drag before it, as Nudge makes, still takes effect.
    Drag(x, y);
    // A plain click ends here with no travel and must not mark the page as changed.
    if (canvas_.page_ && (x != x0_ || y != y0_))
      canvas_.page_->PageItemChanged();
  }

private:
  struct Entry {
    int32_t x, y;
    PageGrItem *item;
  };
  ViewEditorqnImpl &canvas_;
  int32_t x0_, y0_;
  std::vector<Entry> entries_;
};

/// Selects the items wholly inside a band; with Ctrl the band adds to the
/// selection.
class ViewerSelectionDragProcessor final : public DragProcessor {
public:
  // Uses the model without a test: mouse returns early when there is none, and StartDrag is
  // reached only from its press handler.
  ViewerSelectionDragProcessor(ViewEditorqnImpl &canvas, int32_t x, int32_t y, int32_t flags)
      : canvas_(canvas) {
    canvas.band_.Start(x, y);
    if (flags & kMkControl)
      return;
    std::vector<int32_t> selection;
    canvas.model_->GetSelection(selection);
    if (!selection.empty()) {
      canvas.ClearClicks();
      canvas.model_->ClearSelection();
      canvas.flags_ |= kPageRefreshRedraw;
    }
  }
  void Drag(int32_t x, int32_t y) override {
    canvas_.band_.Follow(x, y);
    // A repaint is enough, because paint draws the band over the copied back buffer and the items
    // below it stay as they are.
    canvas_.flags_ |= kPageRefreshInvalidate;
  }
  void Drop(int32_t x, int32_t y) override {
    canvas_.band_.Follow(x, y);
    PageContents &model = *canvas_.model_;
    // The page measures the band by how far the mouse went.
    const QRect span = canvas_.band_.Span();
    // QRect::right() is one less than left plus width, so the far edges are computed: left 10 and
    // width 30 give 40, not 39.
    const GrRect band{span.left(), span.top(), span.left() + span.width(), span.top() + span.height()};
    std::vector<int32_t> inside;
    for (int32_t i = 0; i < model.Count(); ++i) {
      GrRect r;
      model.Item(i)->GetRect(r);
      // The item is wholly inside when cutting it with the band leaves it unchanged. With a band
      // from 10 to 50, an item from 20 to 60 is cut to 20 to 50 and is not taken; one from 20 to
      // 50 is.
      const GrRect cut{std::max(r.left, band.left), std::max(r.top, band.top), std::min(r.right, band.right),
                       std::min(r.bottom, band.bottom)};
      // An item of zero width or height counts as empty and is not selected, although its cut
      // equals its rectangle.
      const bool empty = cut.left >= cut.right || cut.top >= cut.bottom;
      if (!empty && cut == r) {
        model.Select(i);
        inside.push_back(i);
      }
    }
    // Raising waits until the loop is over, because it changes the indexes the loop counts by.
    // hover_ is dropped for the same reason.
    model.RaiseItems(inside);
    canvas_.hover_ = 0;
    canvas_.flags_ |= kPageRefreshRedraw;
    canvas_.band_.Hide();
  }

private:
  ViewEditorqnImpl &canvas_;
};

/// Resizes the hovered item from its graphic's grip: a graph keeps a
/// height of at least 45 % of its width and a width of at least one pixel;
/// the other kinds size as their graphic follows the grip.
class ItemResizeDragProcessor final : public DragProcessor {
public:
  ItemResizeDragProcessor(ViewEditorqnImpl &canvas, bool graph) : canvas_(canvas), graph_(graph) {
    // StartDrag has already set hover_ to the item's index after raising, so this finds the
    // pressed item and not the one now in its old place.
    item_ = canvas.model_->Item(canvas.hover_ - 1);
    if (item_) {
      x_ = item_->GetX();
      y_ = item_->GetY();
    }
  }
  void Drag(int32_t x, int32_t y) override {
    GrItem *graphic = item_ ? item_->GetGrItem() : nullptr;
    if (!graphic)
      return;
    if (graph_) {
      // A graph no wider than nothing would leave the page's script to
      // divide by its width.
      const int32_t w = std::max(x - x_, 1);
      // A graph dragged to 200 by 50 becomes 200 by 90, since 45 % of 200 is 90; dragged to 200 by
      // 120 it keeps the 120.
      const int32_t h = std::max(y - y_, static_cast<int32_t>(std::trunc(w * 0.45)));
      graphic->MouseMove(w, h);
    } else {
      graphic->MouseMove(x - x_, y - y_);
    }
    canvas_.flags_ |= kPageRefreshRedraw;
  }
  // The release point is ignored: the graphic already holds the size of the last Drag, with the
  // graph limits applied.
  void Drop(int32_t, int32_t) override {
    GrItem *graphic = item_ ? item_->GetGrItem() : nullptr;
    SizedDrawingTools *tools = canvas_.tools_.get();
    if (!graphic || !tools)
      return;
    PageItemDef *def = item_->GetDef();
    // The graphic measures in pixels of the current view. The size is scaled back so that the
    // definition does not depend on the window.
    def->SetWidth(tools->UnscaleX(graphic->GetWidth()));
    def->SetHeight(tools->UnscaleY(graphic->GetHeight()));
    if (canvas_.page_)
      canvas_.page_->PageItemChanged();
  }

private:
  ViewEditorqnImpl &canvas_;
  bool graph_;
  PageGrItem *item_ = nullptr;
  int32_t x_ = 0;
  int32_t y_ = 0;
};

// ---- the canvas ----

ViewEditorqnImpl::ViewEditorqnImpl(CctrlWidget *window, PageGraphics *graphics)
    : Cctrl(window), MsgBase("ViewEditorqnImpl"), graphics_(graphics) {
  // Without a window the client size stays 0 by 0, and Rebuild makes no tools until do_resize
  // brings a real size.
  if (window) {
    clientWidth_ = window->width();
    clientHeight_ = window->height();
  }
}

ViewEditorqnImpl::~ViewEditorqnImpl() {
  // The processors point into the model.
  gesture_.Cancel();
  model_.reset();
}

void ViewEditorqnImpl::attach(Form *form, intptr_t) { form_ = form; }

FormControl *ViewEditorqnImpl::getcontrol(FormControlParent *parent) {
  // A parent of another type leaves owner_ null, so each use of owner_ tests it.
  owner_ = dynamic_cast<ViewqnParent *>(parent);
  return static_cast<ViewEditorqn *>(this);
}

void ViewEditorqnImpl::Refresh() {
  // The second value of a row is the bit of the row below it. The order matters: Redraw needs the
  // tools and the model that Rebuild makes, and Invalidate shows what Redraw drew.
  static constexpr CanvasStep<ViewEditorqnImpl> kSteps[] = {
      {kPageRefreshRebuild, kPageRefreshRedraw, true, &ViewEditorqnImpl::Rebuild},
      {kPageRefreshRedraw, kPageRefreshInvalidate, false, &ViewEditorqnImpl::Redraw},
      {kPageRefreshInvalidate, 0, false, &ViewEditorqnImpl::Invalidate},
  };
  RunPending<ViewEditorqnImpl>(*this, flags_, kSteps);
}

void ViewEditorqnImpl::Invalidate() {
  if (window)
    window->update();
}

void ViewEditorqnImpl::Rebuild() {
  if (!page_)
    return;
  // A rebuild releases the wrappers a drag in progress points at: the drag
  // ends here, and the moves and the release after it find none.
  gesture_.Cancel();
  band_.Hide();
  // Scale, size and colour are kept as the state CheckPage later compares the page with.
  pageScale_ = page_->GetScale();
  page_->GetSize(pageWidth_, pageHeight_);
  page_->GetBackColor(backRed_, backGreen_, backBlue_);
  // The old model was created on the old tools, so it goes before they are replaced.
  model_.reset();
  hover_ = 0;
  // A canvas with no area gets neither tools nor hit map nor model, so Redraw, paint and mouse
  // return early; do_resize marks the next rebuild.
  if (clientWidth_ <= 0 || clientHeight_ <= 0) {
    tools_.reset();
    hitMap_.reset();
    return;
  }
  ++rebuilds_;
  tools_.reset(CreatePageDrawingTools(nullptr, clientWidth_, clientHeight_, pageWidth_, pageHeight_, pageScale_));
  page_->SetViewWidth(tools_->UnscaleX(tools_->GetPageWidth()));
  page_->SetViewHeight(tools_->UnscaleY(tools_->GetPageHeight()));
  hitMap_ = NewPickBuffer(clientWidth_, clientHeight_);
  tools_->ClearBack();
  model_.reset(CreatePageContents(page_, tools_.get(), graphics_));
  // Assigned and not or-ed: a rebuild bit still pending would repeat the work just done, for
  // instance when SameSize calls this directly.
  flags_ = kPageRefreshRedraw;
  RebuildBackground();
  if (owner_)
    owner_->ShowItemText("", tools_->GetOriginX());
}

void ViewEditorqnImpl::RebuildBackground() {
  // Three pixels on each side are left to the bevel, matching the offset of 3 in Redraw: a page
  // 500 wide gets a background of 494. The lower limit of 1 keeps the image valid on a tiny page.
  const int32_t w = std::max(tools_->GetPageWidth() - 6, 1), h = std::max(tools_->GetPageHeight() - 6, 1);
  background_ = QImage(w, h, QImage::Format_RGB32);
  background_.fill(QColor(std::clamp(backRed_, 0, 255), std::clamp(backGreen_, 0, 255), std::clamp(backBlue_, 0, 255)));
  int32_t kind = 0;
  RefHolder<Blob> bytes = page_->GetBackgroundImage(kind);
  // Ten bytes or fewer count as no picture, and the plain colour filled above remains. The same
  // holds for data that cannot be decoded.
  if (!bytes || bytes->Size() <= 10)
    return;
  QImage picture;
  if (!picture.loadFromData(bytes->Data(), bytes->Size()))
    return;
  QPainter painter(&background_);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The picture is stretched over the whole background; its own proportions are not kept.
  painter.drawImage(QRect(0, 0, w, h), picture);
}

void ViewEditorqnImpl::Redraw() {
  if (!page_ || !tools_ || !model_)
    return;
  ++redraws_;
  DrawContext *back = tools_->GetBackDC();
  tools_->ClearBack();
  // Cleared together with the back buffer, or an item that moved or went would still be hit at its
  // old place.
  if (hitMap_)
    hitMap_->fill(kPickNothing);
  const int32_t ox = tools_->GetOriginX(), oy = tools_->GetOriginY();
  const int32_t pw = tools_->GetPageWidth(), ph = tools_->GetPageHeight();
  DrawSunkenBevel(back, GrRect{ox, oy, ox + pw - 3, oy + ph - 3}, tools_->GetThinWidth());
  back->drawimage(ox + 3, oy + 3, background_);
  // Items are painted in index order into both images, so where two overlap the one with the
  // higher index is seen and is also the one hit.
  for (int32_t i = 0; i < model_->Count(); ++i) {
    PageGrItem *item = model_->Item(i);
    item->Draw(back);
    // An item that is not pickable is still drawn but leaves no code, so the mouse finds whatever
    // lies below it.
    if (hitMap_ && Pickable(i)) {
      DrawBrush code(hitMap_->colorof(PickCode(kHitItem, i)));
      item->Erase(&hitMap_->hdc(), &code);
    }
  }
}

void ViewEditorqnImpl::paint(DrawContext &dc) {
  if (!tools_ || !page_)
    return;
  const int32_t w = tools_->GetOriginX() + tools_->GetPageWidth();
  const int32_t h = tools_->GetOriginY() + tools_->GetPageHeight();
  dc.bitblt(0, 0, w, h, *tools_->GetBackDC(), 0, 0);
  const ColorRef face = CanvasFace();
  // Covers what the back buffer leaves free. In a client area of 800 by 600 with 700 by 500 drawn,
  // the right strip is 100 by 600 and the bottom strip 700 by 100, so they do not overlap.
  if (w < clientWidth_)
    dc.fillrect(QRect(w, 0, clientWidth_ - w, clientHeight_), face);
  if (h < clientHeight_)
    dc.fillrect(QRect(0, h, std::min(w, clientWidth_), clientHeight_ - h), face);
  if (band_.Shown())
    CanvasRubberBand::Draw(dc, band_.Span());
}

void ViewEditorqnImpl::do_resize(int32_t width, int32_t height) {
  if (width == clientWidth_ && height == clientHeight_)
    return;
  clientWidth_ = width;
  clientHeight_ = height;
  // Only marked here; the rebuild runs at the next Refresh.
  flags_ |= kPageRefreshRebuild;
  if (owner_)
    owner_->CanvasResized();
}

// ---- the editor page's commands ----

void ViewEditorqnImpl::SetPage(PageDef *page) {
  page_ = page;
  // Done here as well as in Rebuild, because Rebuild returns before its own cancel when there is
  // no page.
  gesture_.Cancel();
  band_.Hide();
  if (!page) {
    // The last drawing stays; the wrappers of a page that may go do not.
    model_.reset();
    clicks_.clear();
    hover_ = 0;
  }
  flags_ |= kPageRefreshRebuild;
  if (window)
    window->setFocus();
}

void ViewEditorqnImpl::SetTool(int32_t tool) {
  tool_ = tool;
  setcursor(PageToolCursor(tool));
}

bool ViewEditorqnImpl::Paste() {
  if (!model_ || !model_->Paste())
    return false;
  // The redraw is only marked. The key handler calls Refresh when this returns true, and so it
  // does for Delete and Cut.
  flags_ |= kPageRefreshRedraw;
  return true;
}

void ViewEditorqnImpl::ForgetHover() {
  // Indexes may have shifted with the removal, so the old value could name another item. The next
  // mouse move looks the item up again.
  hover_ = 0;
  // The status line no longer names an item that went.
  if (owner_ && tools_)
    owner_->ShowItemText("", tools_->GetOriginX());
}

bool ViewEditorqnImpl::Delete() {
  if (!model_ || !model_->DeleteSelected())
    return false;
  flags_ |= kPageRefreshRedraw;
  ForgetHover();
  return true;
}

void ViewEditorqnImpl::Copy() {
  if (model_)
    model_->Copy();
}

bool ViewEditorqnImpl::Cut() {
  if (!model_ || !model_->Cut())
    return false;
  flags_ |= kPageRefreshRedraw;
  ForgetHover();
  return true;
}

void ViewEditorqnImpl::CheckPage() {
  if (page_) {
    int32_t w = 0, h = 0, r = 0, g = 0, b = 0;
    page_->GetSize(w, h);
    page_->GetBackColor(r, g, b);
    if (page_->GetScale() != pageScale_ || w != pageWidth_ || h != pageHeight_ || r != backRed_ || g != backGreen_ ||
        b != backBlue_)
      flags_ |= kPageRefreshRebuild;
  }
  // Runs even when nothing differs, so it also carries out work that was only marked before, such
  // as a SetPage.
  Refresh();
}

// Op is a pointer to a PageContents member. Without a model the redraw is still marked, but Redraw
// then returns at once.
template <typename Op> void ViewEditorqnImpl::Align(Op op) {
  if (model_)
    (model_.get()->*op)();
  flags_ |= kPageRefreshRedraw;
  Refresh();
}

void ViewEditorqnImpl::AlignCenterVertically() { Align(&PageContents::AlignCenterVertically); }
void ViewEditorqnImpl::AlignCenterHorizontally() { Align(&PageContents::AlignCenterHorizontally); }
void ViewEditorqnImpl::DistributeHorizontally() { Align(&PageContents::DistributeHorizontally); }
void ViewEditorqnImpl::DistributeVertically() { Align(&PageContents::DistributeVertically); }
void ViewEditorqnImpl::AlignTop() { Align(&PageContents::AlignTop); }
void ViewEditorqnImpl::AlignBottom() { Align(&PageContents::AlignBottom); }
void ViewEditorqnImpl::AlignRight() { Align(&PageContents::AlignRight); }
void ViewEditorqnImpl::AlignLeft() { Align(&PageContents::AlignLeft); }

void ViewEditorqnImpl::SameSize(void (PageContents::*op)()) {
  if (model_) {
    (model_.get()->*op)();
    // The sizes come back from the items' graphics: a full rebuild, then
    // the clicked items are selected again. Raising and the rebuild change
    // the items' places, so the click list holds their definitions.
    Rebuild();
    // Rebuild was called directly because the selection has to be made in the new model. It may
    // leave no model when the canvas has no area, hence the test in the loop condition.
    for (int32_t i = 0; model_ && i < model_->Count(); ++i)
      if (std::find(clicks_.begin(), clicks_.end(), model_->Item(i)->GetDef()) != clicks_.end())
        model_->Select(i);
  }
  flags_ |= kPageRefreshRedraw;
  Refresh();
}

void ViewEditorqnImpl::SameHeight() { SameSize(&PageContents::SameHeight); }
void ViewEditorqnImpl::SameWidth() { SameSize(&PageContents::SameWidth); }

void ViewEditorqnImpl::Tick() {
  // Compares the value before counting: calls 1 to 21 see 0 to 20, and call 22 sees 21 and fires.
  // At 50 ms a tick that is a redraw about every 1.1 seconds. The counter is shared, so several
  // canvases ticking together use it up faster.
  if (theTicks++ > kHoverRedrawTicks) {
    theTicks = 0;
    if (hover_) {
      flags_ |= kPageRefreshRedraw;
      Refresh();
    }
  }
}

// Item dialogs report through this while they are open, so an edit can show before OpenItem does
// its own update at the end.
void ViewEditorqnImpl::ItemChanged() {
  if (model_)
    if (PageGrItem *item = model_->Item(hover_ - 1))
      item->Rebuild();
  flags_ |= kPageRefreshRedraw;
  Refresh();
}

// ---- mouse ----

int32_t ViewEditorqnImpl::HitAt(int32_t x, int32_t y) const {
  // A miss is index -1 and becomes 0; item 3 becomes 4.
  return PickIndexOf(PickAt(hitMap_.get(), x, y), kHitItem) + 1;
}

void ViewEditorqnImpl::mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) {
  // Without a model there is nothing to hit, and the handlers below use the model untested.
  if (!model_)
    return;
  CanvasGesture::Handlers handlers;
  handlers.press = [this](int32_t px, int32_t py, int32_t f) {
    // The item under the press counts, also when no move came before it
    // (a rebuild forgets the hovered item; a window may get a press first).
    Hover(px, py);
    // Takes ownership of the new processor. StartDrag returns null for a Ctrl press that only
    // deselects, and then no drag runs.
    gesture_.Start(std::unique_ptr<DragProcessor>(StartDrag(px, py, f)));
  };
  // The processor is held until Drop returns: the drop may not end it twice.
  handlers.release = [this](int32_t px, int32_t py) { gesture_.Drop(px, py); };
  handlers.doubleClick = [this](int32_t px, int32_t py) {
    Hover(px, py);
    OpenItem();
  };
  handlers.hover = [this](int32_t px, int32_t py) { Hover(px, py); };
  if (!gesture_.Dispatch(kind, state, x, y, flags, handlers))
    return;
  Refresh();
}

DragProcessor *ViewEditorqnImpl::StartDrag(int32_t x, int32_t y, int32_t flags) {
  if (window)
    window->setFocus();
  // The tool is tested before the hovered item, so with a tool chosen a press on an existing item
  // places a new one and leaves the selection alone.
  if (tool_ != 0)
    return new NewItemDragProcessor(*this);
  if (hover_ == 0)
    return new ViewerSelectionDragProcessor(*this, x, y, flags);
  const int32_t index = hover_ - 1;
  PageGrItem *item = model_->Item(index);
  if (!item) {
    // The hit map can name an index the model has no item for; the press then counts as one on
    // empty ground.
    hover_ = 0;
    return new ViewerSelectionDragProcessor(*this, x, y, flags);
  }
  const bool control = (flags & kMkControl) != 0;
  // A press on an item already selected keeps the whole selection, so that a group can be dragged
  // by any of its members.
  if (!item->IsSelected() && !control) {
    model_->ClearSelection();
    clicks_.clear();
    flags_ |= kPageRefreshRedraw;
  }
  // Ctrl on a selected item takes it out of the selection and starts no drag.
  if (item->IsSelected() && control) {
    model_->Deselect(index);
    flags_ |= kPageRefreshRedraw;
    return nullptr;
  }
  model_->Select(index);
  // An item pressed repeatedly is listed repeatedly; that does no harm, as SameSize only asks
  // whether a definition is in the list.
  clicks_.push_back(item->GetDef());
  // Raising gives the item a new index, and hover_ must follow, because the resize processor and
  // the lookup below go by it. If RaiseItem returns 4, hover_ becomes 5.
  hover_ = model_->RaiseItem(index) + 1;
  flags_ |= kPageRefreshRedraw;
  item = model_->Item(hover_ - 1);
  GrItem *graphic = item ? item->GetGrItem() : nullptr;
  if (graphic) {
    const int32_t kind = graphic->GetKind();
    const bool graph = kind == kGrKindTrend;
    // The graphic gets the point relative to the item's corner and tells whether it takes the
    // press as a resize. If it does not, the press moves the selection.
    if ((graph || ResizesFromGrip(kind)) && graphic->LButtonDown(x - item->GetX(), y - item->GetY(), flags))
      return new ItemResizeDragProcessor(*this, graph);
  }
  return new ItemMoverDragProcessor(*this, x, y);
}

void ViewEditorqnImpl::Hover(int32_t x, int32_t y) {
  const int32_t id = HitAt(x, y);
  // The status text changes only when the mouse reaches another item or leaves one, not at each
  // move.
  if (id != hover_) {
    if (window)
      window->update();
    hover_ = id;
    PageGrItem *item = id ? model_->Item(id - 1) : nullptr;
    if (owner_ && tools_)
      owner_->ShowItemText(item ? item->GetText() : "", tools_->GetOriginX());
  }
  hover_ = id;
}

void ViewEditorqnImpl::ReportPageChange() {
  if (page_)
    page_->PageItemChanged();
}

void ViewEditorqnImpl::OpenItem() {
  if (hover_ == 0 || !page_)
    return;
  PageGrItem *item = model_->Item(hover_ - 1);
  if (!item)
    return;
  PageItemDef *def = item->GetDef();
  // The item stays alive while its dialog runs, whatever the page does.
  const RefHolder<PageItemDef> keep = page_->ItemHolder(page_->ItemIndex(def));
  if (!keep)
    return;
  ReportPageChange();
  // Kept for comparison after the dialog only and never followed, as a rebuild may have deleted
  // the model by then.
  const PageContents *model = model_.get();
  PageItemDialogs &dialogs = ThePageItemDialogs();
  bool rebuild = false;
  // The static casts below rely on each kind having the class that NewPageItem creates for it.
  switch (def->GetVDef().Kind) {
  case kItemText:
    if (dialogs.text)
      dialogs.text(form_, this, static_cast<TextItemDef &>(*def));
    break;
  case kItemLink:
    ShowLinkPicker(this, form_, static_cast<LinkItemDef &>(*def).GetVDef());
    break;
  case kItemGraph: {
    vHistGraphItemDef &graph = static_cast<GraphItemDef &>(*def).GetVDef();
    // The finder works on copies of curves, span and title. They are written back in every case,
    // so a finder that leaves its arguments alone leaves the graph's curves and title as they
    // were.
    std::vector<vItemCommon> curves = graph.Curves;
    auto span = static_cast<float>(graph.Span);
    char title[vPageItemDef::kTextSize];
    // A title too long for the buffer is cut and still ends with a null character.
    std::snprintf(title, sizeof title, "%s", graph.Title);
    ShowMultiPointFinder(form_, curves, span, title);
    graph.Curves = curves;
    graph.Span = span;
    std::snprintf(graph.Title, sizeof graph.Title, "%s", title);
    break;
  }
  case kItemImage:
    if (dialogs.image)
      dialogs.image(form_, this, static_cast<ImgItemDef &>(*def), tools_.get());
    // An image gets the full rebuild even when no dialog is set.
    rebuild = true;
    break;
  case kItemGroupBox:
    if (dialogs.groupBox)
      dialogs.groupBox(form_, this, static_cast<GroupBoxItemDef &>(*def));
    break;
  default:
    if (dialogs.properties)
      dialogs.properties(form_, this, *def);
    break;
  }
  // A rebuild while the dialog ran (a resize, a reload) made new wrappers.
  if (rebuild || model_.get() != model) {
    flags_ |= kPageRefreshRebuild;
  } else {
    // Finds the wrapper by its definition, since the item's index may have changed during the
    // dialog. This branch is reached only with the same model as before, so model_ is not null
    // here.
    for (int32_t i = 0; i < model_->Count(); ++i)
      if (model_->Item(i)->GetDef() == def)
        model_->Item(i)->Rebuild();
    flags_ |= kPageRefreshRedraw;
  }
  Refresh();
}

// ---- keyboard ----

void ViewEditorqnImpl::Nudge(int32_t dx, int32_t dy) {
  // Starting at 0, 0 makes the drop point the offset itself: Drop(-1, 0) takes an item from 40 to
  // 39. The mover lives on the stack and does not pass through gesture_.
  ItemMoverDragProcessor mover(*this, 0, 0);
  mover.Drop(dx, dy);
}

// A Ctrl release after the focus is gone would not arrive here, and a plain C or X pressed later
// would act as a command.
void ViewEditorqnImpl::lostfocus() { controlHeld_ = false; }

void ViewEditorqnImpl::key(int32_t virtualKey, int32_t pressed, int32_t /*flags*/) {
  const bool down = pressed != 0;
  if (virtualKey == kVkShift) {
    // Recorded before the model is tested, so the state stays right while no page is shown.
    theShift = down;
    return;
  }
  // Ctrl+C, X and V are told by the Ctrl key's own presses and releases,
  // which the control sees while it has the focus.
  if (virtualKey == kVkControl) {
    controlHeld_ = down;
    return;
  }
  // Must come before the return for released keys, or the latch would stay set and V would paste
  // only once.
  if (virtualKey == kVkV && !down) {
    pasteLatch_ = false;
    return;
  }
  if (!down || !model_)
    return;
  bool changed = false;
  switch (virtualKey) {
  case kVkTab: {
    std::vector<int32_t> selection;
    model_->GetSelection(selection);
    const int32_t count = model_->Count();
    if (count == 0)
      break;
    int32_t next = 0;
    // Steps from the first selected index and wraps at both ends. With 5 items, plain Tab goes
    // from 0 to 4 and Shift+Tab from 4 to 0; with nothing selected it starts at 0.
    if (!selection.empty()) {
      const int32_t s = selection.front();
      if (theShift)
        next = s + 1 >= count ? 0 : s + 1;
      else
        next = s - 1 < 0 ? count - 1 : s - 1;
    }
    clicks_.clear();
    model_->ClearSelection();
    // The item is not raised, unlike one that is pressed: a new index would make the next Tab
    // continue from another place.
    model_->Select(next);
    clicks_.push_back(model_->Item(next)->GetDef());
    flags_ |= kPageRefreshRedraw;
    changed = true;
    break;
  }
  case kVkLeft:
    Nudge(-1, 0);
    changed = true;
    break;
  case kVkRight:
    Nudge(1, 0);
    changed = true;
    break;
  case kVkUp:
    Nudge(0, -1);
    changed = true;
    break;
  case kVkDown:
    Nudge(0, 1);
    changed = true;
    break;
  case kVkDelete:
    changed = Delete();
    break;
  case kVkC:
    if (controlHeld_)
      Copy();
    break;
  case kVkX:
    if (controlHeld_)
      changed = Cut();
    break;
  case kVkV:
    if (controlHeld_ && !pasteLatch_) {
      // A held key repeats its press, and the latch lets only the first one paste until V is
      // released.
      pasteLatch_ = true;
      changed = Paste();
    }
    break;
  default:
    break;
  }
  if (changed)
    Refresh();
}

// ---- factory ----

Cctrl *ViewqnFactory::create(int32_t id, CctrlWidget *window, intptr_t /*createData*/) {
  return id == kPageCanvasId ? new ViewEditorqnImpl(window) : nullptr;
}

void RegisterViewEditorqnFactory() {
  // Registration keeps the address, so the factory is static and outlives this call.
  static ViewqnFactory factory;
  RegisterCctrlFactory(&factory, kPageCanvasId);
}
