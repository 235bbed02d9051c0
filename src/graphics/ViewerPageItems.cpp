/*
 * Binds the item definitions of a page to drawable graphics and, for points and trends, to live
 * values and history. A common base keeps the device position, the dirty flag and the pointer to
 * the owner's pending word. It turns control coordinates into graphic coordinates on the way in,
 * and graphics answer through ItemEvent, which marks the item dirty, writes an entered value or
 * follows a link. The trend item runs a small cycle of its own: StartFetch hands a time range and
 * a flag to the parameter manager, and Poll takes the data in once that flag is set. Clock and
 * managers come from one replaceable set of services, so these have to be set before the items
 * that use them are made.
 */
#include "graphics/ViewerPageItems.h"

#include "base/ClampedInt.h"
#include "base/MsgBase.h"
#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "defs/Cord.h"
#include "graphics/GrPageItems.h"
#include "graphics/GrValueItems.h"
#include "graphics/SizedDrawingTools.h"
#include "history/HistParmMgr.h"
#include "history/PointItemDataMgr.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "project/DeviceDef.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

/// The address the data manager reads and writes a block by: the device's
/// own, which carries the definitions' stamps that a run time checks before
/// it takes a write (the point path's address has none); the path's address
/// for a block outside a device.
Cord BlockAddress(FncBlkDef *block, const Cord &pathCord) {
  // A block without a parent, or whose parent is no device, gives a null device here and so index
  // -1. The same index leads to the path's address when the device does not list the block.
  auto *device = dynamic_cast<DeviceDef *>(block->Parent);
  const int32_t index = device ? device->IndexOfBlock(block) : -1;
  if (index < 0)
    return pathCord;
  Cord stamped;
  device->GetBlockCord(stamped, index);
  return stamped;
}

// The one mutable instance, constructed at its first use. Outside this namespace it is reached
// through the const getter and the setter below.
ViewerServices &Services() {
  static ViewerServices services;
  return services;
}

// ---------------------------------------------------------------- base

/// Passes the drag's positions to the graphic relative to the item's place
/// as it was at the press.
class ItemDragProcessor final : public DragProcessor {
public:
  // The item is borrowed, so the processor must be dropped before the graphic goes. With the item
  // at 100, 50, a drag to 130, 45 reaches the graphic as 30, -5; negative values are normal once
  // the mouse leaves the item.
  ItemDragProcessor(GrItem *item, int32_t x, int32_t y) : item_(item), x_(x), y_(y) {}
  void Drag(int32_t x, int32_t y) override { item_->MouseMove(x - x_, y - y_); }
  void Drop(int32_t x, int32_t y) override { item_->LButtonUp(x - x_, y - y_); }

private:
  GrItem *item_;
  int32_t x_;
  int32_t y_;
};

// The base is virtual because point and trend items inherit ViewerPageItem a second time through
// their own interfaces. With a single shared subobject, the methods here implement both; without
// it those classes would stay abstract and conversions to ViewerPageItem would be ambiguous.
class ViewerPageItemImpl : public virtual ViewerPageItem {
public:
  // The position is converted once, here. An item therefore fits only the scale its tools had at
  // this moment and must be made again when that scale changes.
  ViewerPageItemImpl(PageItemDef *def, SizedDrawingTools *tools, int32_t *pending)
      : def_(def), x_(tools->ToDeviceX(def->GetX())), y_(tools->ToDeviceY(def->GetY())), ownerFlags_(pending) {}

  int32_t GetX() const override { return x_; }
  int32_t GetY() const override { return y_; }
  bool IsDirty() const override { return dirty_; }
  // Clears only the item's own flag. Bits already raised in the owner's word stay set until the
  // owner clears them. An item without a graphic becomes clean as well, so it is not left dirty
  // for good.
  void Draw(DrawContext *dc, bool highlight) override {
    if (item_)
      item_->Draw(dc, x_, y_, highlight, false);
    dirty_ = false;
  }
  void Erase(DrawContext *dc, DrawBrush *brush) override {
    if (item_)
      item_->Erase(dc, x_, y_, brush);
  }
  void Invalidate() override {
    dirty_ = true;
    Raise(kViewerPendDirty);
  }
  // The read-only test comes first, so a locked item's graphic never sees the press. A graphic
  // that takes it has usually changed its look, hence the Invalidate before the processor is
  // handed out.
  DragProcessor *LButtonDown(int32_t x, int32_t y, int32_t flags) override {
    if (IsReadOnly() || !item_ || !item_->LButtonDown(x - x_, y - y_, flags))
      return nullptr;
    Invalidate();
    return new ItemDragProcessor(item_.get(), x_, y_);
  }
  bool MouseHover(int32_t x, int32_t y) override {
    if (!item_ || !item_->MouseHover(x - x_, y - y_))
      return false;
    Invalidate();
    return true;
  }
  void Tick() override {
    if (item_)
      item_->Tick();
  }
  bool GetToolTip(int32_t *, int32_t *, const char **) override { return false; }
  // Sets the flag alone and raises no pending bit; the caller learns from the true answer that
  // there is something to draw. KeyDown works the same way.
  bool KeyChar(char ch) override {
    if (IsReadOnly() || !item_ || !item_->KeyChar(ch))
      return false;
    dirty_ = true;
    return true;
  }
  bool KeyDown(int32_t virtualKey) override {
    if (IsReadOnly() || !item_ || !item_->KeyDown(virtualKey))
      return false;
    dirty_ = true;
    return true;
  }
  // The call goes through the item's own KeyChar, so a read-only item skips it and an item that
  // did abandon an entry ends up dirty.
  void MouseLeave() override {
    if (item_)
      item_->MouseLeave();
    // Character 0 abandons an entry being typed.
    KeyChar(0);
  }
  GrItem *GetGraphic() const override { return item_.get(); }

protected:
  virtual bool IsReadOnly() const { return false; }
  // The bits are added to those already waiting, never replacing them. A null word is accepted,
  // and the item then only keeps its own dirty flag.
  void Raise(int32_t bits) {
    if (ownerFlags_)
      *ownerFlags_ |= bits;
  }

  PageItemDef *def_;
  // As a base member this outlives the members of the derived classes. A class whose graphic
  // points into its own members has to reset it in its own destructor.
  std::unique_ptr<GrItem> item_;
  bool dirty_ = true;
  int32_t x_;
  int32_t y_;
  int32_t *ownerFlags_;
};

// ---------------------------------------------------------------- text and link

class ViewerPageItemTextImpl final : public ViewerPageItemImpl, public GrItemParent {
public:
  ViewerPageItemTextImpl(PageItemDef *def, SizedDrawingTools *tools, int32_t *pending)
      : ViewerPageItemImpl(def, tools, pending) {
    // The kind is decided by the type of the stored definition, not by a kind number. A definition
    // that is neither leaves the item without a graphic, which the base methods tolerate by
    // testing for null.
    if (auto *text = dynamic_cast<vTextItemDef *>(&def->GetVDef())) {
      item_.reset(CreateGrItemText(tools, "Times New Roman", GrColor(text->Red, text->Green, text->Blue), text->Text,
                                   text->FontSize, text->Bold != 0, true, 0, 0));
    } else if (auto *box = dynamic_cast<vGroupBoxItemDef *>(&def->GetVDef())) {
      // A group box keeps only its caption: shown bold, at 12, in navy.
      const GrColor navy = kProgramPalette[5];
      item_.reset(CreateGrItemText(tools, "Times New Roman", navy, box->Caption, 12, true, true, 0, 0));
    }
  }
  bool ItemEvent(int32_t, int32_t code) override {
    if (code != kGrEventAbandoned)
      return false;
    Invalidate();
    return true;
  }
};

class ViewerPageItemLinkImpl final : public ViewerPageItemImpl, public GrItemParent {
public:
  // A definition that is no link leaves both link_ and the graphic null. Only the width is scaled
  // from the definition; its height is not used here.
  ViewerPageItemLinkImpl(PageItemLinkParent *owner, PageItemDef *def, SizedDrawingTools *tools, int32_t *pending)
      : ViewerPageItemImpl(def, tools, pending), owner_(owner), link_(dynamic_cast<vLinkItemDef *>(&def->GetVDef())) {
    if (link_)
      item_.reset(CreateGrItemLink(tools, link_->LinkName, tools->ScaleX(link_->Width), 0, this));
  }
  bool ItemEvent(int32_t, int32_t code) override {
    if (code != kGrEventLink)
      return false;
    // The target handed on is the definition's own text, so the definition must live at least as
    // long as the item. Nothing of the item is read after the call.
    if (owner_ && link_)
      owner_->FollowLink(link_->LinkTarget);
    return true;
  }

private:
  PageItemLinkParent *owner_;
  vLinkItemDef *link_;
};

// ---------------------------------------------------------------- point items

class ViewerPageItemPointImpl : public ViewerPageItemImpl, public ViewerPageItemPoint, public GrItemParent {
public:
  enum class Graphic { kBarGraph, kNumeric, kLed };

  // Registers the point, then builds the format and finally the graphic that reads it. Each item
  // asks for a slot of its own, even when two items show the same block. Without a block the slot
  // stays -1 and name and label stay empty, yet a graphic is still made, so the other methods need
  // no test for it.
  ViewerPageItemPointImpl(Graphic graphic, PointItemDataMgr *dataMgr, PointItemDef *def, SizedDrawingTools *tools,
                          int32_t *pending, int32_t level)
      : ViewerPageItemImpl(def, tools, pending), dataMgr_(dataMgr), block_(def->GetBlock()), level_(level),
        readOnly_(def->GetVDef().Common.ReadOnly != 0) {
    const Cord cord = def->GetCord();
    char label[vItemCommon::kLabelSize + 1] = {};
    if (block_) {
      pointIndex_ = dataMgr_ ? dataMgr_->AddPoint(BlockAddress(block_, cord)) : -1;
      // The level drops leading parts of the path: for Main.RS485.Dev(3).AI1, level 2 leaves
      // RS485.Dev(3).AI1 and level 4 leaves AI1.
      cord.PathText(name_, kNameSize, level_);
      SafeStrCopy(label, def->GetVDef().Common.Label, sizeof label);
      fmt_.reset(CreateGrItemFmt(false, block_->Format));
    } else {
      fmt_.reset(CreateGrItemFmt(false, "", 0, 0.0f, 100.0f, nullptr));
    }
    GrValueItem *made = nullptr;
    switch (graphic) {
    case Graphic::kBarGraph:
      made = CreateGrItemBarGraph(tools, label, fmt_.get(), 0, this);
      break;
    case Graphic::kNumeric:
      made = CreateGrItemNumeric(tools, label, fmt_.get(), 0, this);
      break;
    case Graphic::kLed:
      // A label of blanks alone counts as no label, and the small LED gets an empty text instead
      // of those blanks.
      made = IsBlankText(label) ? CreateGrItemLedSmall(tools, "", fmt_.get(), 0, this)
                                : CreateGrItemLed(tools, label, fmt_.get(), 0, this);
      break;
    }
    // Two pointers to one graphic: item_ owns it, while pointItem_ gives access to the value
    // methods the general type lacks.
    pointItem_ = made;
    item_.reset(made);
  }
  // Members of this class are destroyed before those of the base, so without the reset fmt_ would
  // go while the graphic still pointed to it.
  ~ViewerPageItemPointImpl() override { item_.reset(); } // before the format it reads

  // Without a data manager the graphic gets the unset value. An item without a slot still asks the
  // manager, with -1, so a manager has to cope with that index.
  void Refresh() override {
    const float v = dataMgr_ ? dataMgr_->GetValue(pointIndex_) : PointItemDataMgr::kUnsetValue;
    SetValue(v);
  }
  void SetValue(float value) override {
    pointItem_->SetValue(value);
    Invalidate();
  }
  int32_t GetPointIndex() const override { return pointIndex_; }
  const char *GetName() const override { return name_; }
  // The text points into the item and is valid only as long as the item lives.
  bool GetToolTip(int32_t *x, int32_t *y, const char **text) override {
    if (!pointItem_->IsToolTipShown())
      return false;
    *x = x_;
    *y = y_;
    *text = name_;
    return true;
  }
  bool ItemEvent(int32_t, int32_t code) override {
    switch (code) {
    case kGrEventAbandoned:
    case kGrEventChanging:
      Invalidate();
      return true;
    case kGrEventEntered:
      Invalidate();
      // The value is written only when an entry is completed. The changing and abandoned events
      // above redraw but send nothing to the manager.
      if (dataMgr_)
        dataMgr_->SetValue(pointIndex_, pointItem_->GetValue());
      return true;
    case kGrEventShowTip:
    // A tip concerns the whole page rather than the item's own area, so a full redraw is asked for
    // and the item itself stays clean.
    case kGrEventHideTip:
      Raise(kViewerPendRedrawAll);
      return true;
    default:
      return false;
    }
  }

protected:
  bool IsReadOnly() const override { return readOnly_; }

private:
  static constexpr int kNameSize = 256;

  PointItemDataMgr *dataMgr_;
  int32_t pointIndex_ = -1;
  FncBlkDef *block_;
  GrPointItem *pointItem_ = nullptr;
  char name_[kNameSize] = {};
  int32_t level_;
  bool readOnly_;
  std::unique_ptr<GrItemFmt> fmt_;
};

// A null definition is fine, as the cast passes null through. A definition of another type also
// gives null instead of an item.
ViewerPageItemPoint *MakePointItem(ViewerPageItemPointImpl::Graphic graphic, PointItemDataMgr *dataMgr,
                                   PageItemDef *def, SizedDrawingTools *tools, int32_t *pending, int32_t level) {
  auto *point = dynamic_cast<PointItemDef *>(def);
  return point ? new ViewerPageItemPointImpl(graphic, dataMgr, point, tools, pending, level) : nullptr;
}

// ---------------------------------------------------------------- trend

class ViewerPageItemHistImpl final : public ViewerPageItemImpl,
                                     public ViewerPageItemHist,
                                     public GrHistItemParent,
                                     public MsgBase {
public:
  // Builds the fetcher over the curves' points in definition order, then the graph, and joins them
  // at the end. Nothing is fetched yet; that waits for the first StartFetch or a window change.
  ViewerPageItemHistImpl(PointItemDataMgr *dataMgr, PageItemDef *def, vHistGraphItemDef &graph,
                         SizedDrawingTools *tools, int32_t *pending, int32_t level)
      : ViewerPageItemImpl(def, tools, pending), MsgBase("ViewerPageItemHist"), graph_(graph), dataMgr_(dataMgr) {
    window_.SetSpanSeconds(graph_.Span);
    std::vector<Cord> points;
    for (const vItemCommon &curve : graph_.Curves)
      points.push_back(PointPathCord(curve.PointPath));
    const ViewerServices &services = GetViewerServices();
    fetcher_.reset(services.makeFetcher ? services.makeFetcher(points) : CreateHistParmMgr(points));
    trend_ = CreateGrHistItem(tools, tools->ScaleX(graph_.Width), tools->ScaleY(graph_.Height), window_, 0, this,
                              level);
    item_.reset(trend_);
    if (fetcher_) {
      // The selection has to be made before it is read, as the graph shows the selected parameters
      // only.
      fetcher_->SelectAll();
      std::vector<HistqnParm *> curves;
      trend_->SetCurves(fetcher_->GetSelection(curves));
    }
  }
  // The trend shows the fetcher's parameters: it goes first, then the
  // fetcher stops its worker, and only then does the flag it sets go.
  ~ViewerPageItemHistImpl() override {
    item_.reset();
    trend_ = nullptr;
    fetcher_.reset();
  }

  // Only a window that ends at its time follows the clock. Any other one stays where the user put
  // it.
  void FollowLive() override {
    if (window_.GetMode() != HistTimeWindow::kModeEnding)
      return;
    window_.SetTime(ViewerNow());
    trend_->SetTimeWindow(window_);
    Invalidate();
  }
  void StartFetch() override {
    if (!fetcher_)
      return;
    fetcher_->Poll();
    FILETIME end = window_.EndTime();
    const FILETIME now = ViewerNow();
    // There is no history beyond the present, so the request is cut there. A window from 1800 s
    // before now to 1800 s after it is asked for as the last 1800 s, and that shortened range is
    // also what later calls compare with.
    if (window_.GetMode() == HistTimeWindow::kModeCentred && end > now)
      end = now;
    const FILETIME start = window_.StartTime();
    if (!forceFetch_ && !TrendNeedsFetch(start, end, lastStart_, lastEnd_))
      return;
    // Must come before the request: a quick worker could set the flag at once, and clearing it
    // afterwards would leave Poll waiting for good.
    fetchDone_.store(false);
    // A request the manager refuses (no history for these points, or one
    // still running) leaves the item idle, so the trend cycle moves on; the
    // range counts as fetched either way.
    fetching_ = fetcher_->RequestScan(HistTime(static_cast<int64_t>(start)), HistTime(static_cast<int64_t>(end)),
                                      &fetchDone_);
    if (!fetching_)
      Msg(kLogRMsg, "history request for the window refused");
    forceFetch_ = false;
    lastStart_ = start;
    lastEnd_ = end;
  }
  bool Poll() override {
    if (triggerIndex_ >= 0 && dataMgr_) {
      const bool on = ClampedInt32(dataMgr_->GetValue(triggerIndex_)) != 0;
      if (on != triggerOn_) {
        if (on)
          trend_->ExportCSV();
        triggerOn_ = on;
      }
    }
    if (!fetching_)
      return true;
    // The acquire pairs with the releasing store of whoever sets the flag, so the data written
    // before that store is visible to RefreshData below.
    if (!fetchDone_.load(std::memory_order_acquire))
      return false;
    // Runs once for each fetch, because fetching_ is cleared right after and later polls then
    // return early with true.
    trend_->RefreshData();
    fetching_ = false;
    Invalidate();
    return true;
  }
  bool TakeRedraw() override {
    if (redrawRequest_ && Poll()) {
      redrawRequest_ = false;
      return true;
    }
    return false;
  }
  bool IsFetching() const override { return fetching_; }
  GrHistItem *GetTrend() const override { return trend_; }
  const HistTimeWindow &GetWindow() const override { return window_; }

  bool ItemEvent(int32_t, int32_t code) override {
    if (code != kGrEventAbandoned)
      return false;
    Invalidate();
    return true;
  }
  // The new window is stored in every case, but a fetch follows only if it differs enough from the
  // last range. A small shift just shows data already held.
  void WindowChanged(int32_t, HistTimeWindow window) override {
    window_ = window;
    StartFetch();
  }

private:
  vHistGraphItemDef &graph_;
  GrHistItem *trend_ = nullptr; // held by item_
  PointItemDataMgr *dataMgr_;
  int32_t triggerIndex_ = -1; // nothing names a trigger point yet
  bool triggerOn_ = true;
  bool fetching_ = false;
  // Its address is given to the fetcher with each request, so it must stay in place and outlive
  // the fetcher's worker.
  std::atomic<bool> fetchDone_{false};
  std::unique_ptr<HistParmMgr> fetcher_;
  HistTimeWindow window_;
  bool redrawRequest_ = false;
  // The range last asked for, with its end already cut to the present. While forceFetch_ is set
  // these values do not matter.
  FILETIME lastStart_ = 0;
  FILETIME lastEnd_ = 0;
  bool forceFetch_ = true;
};

} // namespace

const ViewerServices &GetViewerServices() { return Services(); }

// Moves the old set out and the new one in. The caller should keep the answer and set it again
// later, as dropping it loses the earlier services.
ViewerServices SetViewerServices(ViewerServices services) {
  ViewerServices previous = std::move(Services());
  Services() = std::move(services);
  return previous;
}

FILETIME ViewerNow() {
  const ViewerServices &s = Services();
  return s.clock ? s.clock() : UtcFileTimeNow();
}

// All tolerances derive from the new span. For 3600 s the margin is 36 s; for 3564 s it is 35 s,
// so the 36 s difference to a fetched hour already calls for a fetch.
bool TrendNeedsFetch(FILETIME start, FILETIME end, FILETIME lastStart, FILETIME lastEnd) {
  // An earlier start has no tolerance, because the time before lastStart was not asked for. A
  // later start alone is no reason to fetch.
  if (start < lastStart)
    return true;
  const double span = FileTimeDiffSeconds(start, end);
  const double lastSpan = FileTimeDiffSeconds(lastStart, lastEnd);
  // The fraction is cut off, so a span under 100 s has margin 0, and any later end or a whole
  // second of difference in length triggers a fetch.
  const int64_t margin = static_cast<int64_t>(span / 100);
  if (static_cast<int64_t>(std::fabs(span - lastSpan)) > margin)
    return true;
  // Strictly beyond: after a fetched hour an end 36 s later is still covered and one 37 s later is
  // not.
  return end > FileTimeAddSeconds(lastEnd, static_cast<int32_t>(margin));
}

ViewerPageItem *CreateViewerPageItemText(PageItemDef *def, SizedDrawingTools *tools, int32_t *pending) {
  return def ? new ViewerPageItemTextImpl(def, tools, pending) : nullptr;
}

ViewerPageItem *CreateViewerPageItemLink(PageItemLinkParent *owner, PageItemDef *def, SizedDrawingTools *tools,
                                         int32_t *pending) {
  return def ? new ViewerPageItemLinkImpl(owner, def, tools, pending) : nullptr;
}

ViewerPageItemPoint *CreateViewerPageItemBargraph(PointItemDataMgr *dataMgr, PageItemDef *def,
                                                  SizedDrawingTools *tools, int32_t *pending, int32_t level) {
  return MakePointItem(ViewerPageItemPointImpl::Graphic::kBarGraph, dataMgr, def, tools, pending, level);
}

ViewerPageItemPoint *CreateViewerPageItemNumeric(PointItemDataMgr *dataMgr, PageItemDef *def,
                                                 SizedDrawingTools *tools, int32_t *pending, int32_t level) {
  return MakePointItem(ViewerPageItemPointImpl::Graphic::kNumeric, dataMgr, def, tools, pending, level);
}

ViewerPageItemPoint *CreateViewerPageItemLed(PointItemDataMgr *dataMgr, PageItemDef *def, SizedDrawingTools *tools,
                                             int32_t *pending, int32_t level) {
  return MakePointItem(ViewerPageItemPointImpl::Graphic::kLed, dataMgr, def, tools, pending, level);
}

ViewerPageItemHist *CreateViewerPageItemHist(PointItemDataMgr *dataMgr, PageItemDef *def, SizedDrawingTools *tools,
                                             int32_t *pending, int32_t level) {
  // Both a null definition and one of another kind end in a null result, so callers have to test
  // it.
  auto *graph = def ? dynamic_cast<vHistGraphItemDef *>(&def->GetVDef()) : nullptr;
  return graph ? new ViewerPageItemHistImpl(dataMgr, def, *graph, tools, pending, level) : nullptr;
}
