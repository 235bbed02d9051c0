#include "graphics/Viewerqn.h"

#include "base/MsgBase.h"
#include "base/SmpLock.h"
#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DIBSect.h"
#include "forms/DrawObjects.h"
#include "graphics/CanvasBase.h"
#include "graphics/GlobalGraphics.h"
#include "graphics/GrPageItems.h"
#include "graphics/SizedDrawingTools.h"
#include "history/PointItemDataMgr.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"


#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

/// The point cycle: a read of every point at most every five seconds, then
/// one item takes its new value per step.
class PointRefreshList {
public:
  explicit PointRefreshList(PointItemDataMgr *dataMgr) : dataMgr_(dataMgr) {}

  void Add(ViewerPageItemPoint *item) { items_.push_back(item); }
  /// Whether the step did work.
  bool Step() {
    switch (state_) {
    case 1: {
      const FILETIME now = ViewerNow();
      if (lastTrigger_ != 0 && FileTimeDiffSeconds(lastTrigger_, now) < kPeriodSeconds)
        return false;
      done_.store(false);
      if (dataMgr_)
        dataMgr_->Trigger(&done_);
      else
        done_.store(true);
      ++triggers_;
      lastTrigger_ = now;
      state_ = 2;
      index_ = 0;
      return true;
    }
    case 2:
      if (!done_.load(std::memory_order_acquire))
        return false;
      if (index_ < items_.size()) {
        items_[index_++]->Refresh();
        return true;
      }
      state_ = 0;
      return false;
    default:
      state_ = 1;
      return false;
    }
  }
  int32_t Triggers() const { return triggers_; }

private:
  static constexpr double kPeriodSeconds = 5.0;

  PointItemDataMgr *dataMgr_;
  std::vector<ViewerPageItemPoint *> items_;
  int32_t state_ = 0;
  size_t index_ = 0;
  std::atomic<bool> done_{false}; // set by the data manager's worker
  FILETIME lastTrigger_ = 0;
  int32_t triggers_ = 0;
};

/// The trend cycle: every item follows the present, then starts its fetch,
/// then each is polled in turn until its fetch is in.
class TrendItemList {
public:
  void Add(ViewerPageItemHist *item) { items_.push_back(item); }
  bool Empty() const { return items_.empty(); }
  bool AnyTakeRedraw() {
    bool any = false;
    for (ViewerPageItemHist *item : items_)
      any = item->TakeRedraw() || any;
    return any;
  }
  bool Step() {
    switch (phase_) {
    case 1:
    case 2:
      if (index_ < items_.size()) {
        if (phase_ == 1)
          items_[index_]->FollowLive();
        else
          items_[index_]->StartFetch();
        ++index_;
        return true;
      }
      ++phase_;
      index_ = 0;
      return false;
    case 3:
      if (index_ < items_.size()) {
        if (!items_[index_]->Poll())
          return false;
        ++index_;
        return true;
      }
      phase_ = 0;
      index_ = 0;
      return false;
    default:
      ++cycles_;
      phase_ = 1;
      index_ = 0;
      return false;
    }
  }
  int32_t Cycles() const { return cycles_; }
  int32_t Index() const { return static_cast<int32_t>(index_); }

private:
  std::vector<ViewerPageItemHist *> items_;
  int32_t phase_ = 0;
  size_t index_ = 0;
  int32_t cycles_ = 0;
};

/// Two rectangles of a hover's part are drawn in one pass when that draws
/// at most this many pixels more.
constexpr int64_t kJoinWaste = 20000;
/// How far an item's drawing may stand beyond its size (outlines, the
/// tool tip's rounded corners), and the trend's frame above and left of it.
constexpr int32_t kItemMargin = 2;
constexpr int32_t kTrendFrameTop = 5;
constexpr int32_t kTrendFrameLeft = 1;

class ViewerqnImpl final : public Viewerqn, public Cctrl, public PageItemLinkParent, public MsgBase {
public:
  explicit ViewerqnImpl(CctrlWidget *window)
      : Cctrl(window), MsgBase("Viewerqn"), lock_(CreateSmpLock()), bannerFont_(MakeFont("Arial", 12, false, false, 0)) {}
  // The data manager's worker writes the point cycle's flag: it is stopped
  // before the cycle goes.
  ~ViewerqnImpl() override {
    gesture_.Cancel();
    dataMgr_.reset();
    pointCycle_.reset();
    trendCycle_.reset();
    items_.clear();
  }

  // ---------------------------------------------------------------- Viewerqn
  void SetPage(PageDef *page) override {
    SmpLockGuard guard(lock_.get());
    DropItems();
    page_ = page;
    if (page_) {
      if (window)
        window->setFocus();
      pending_ |= kViewerPendItems;
      cyclePhase_ = 0;
      level_ = page_->CommonPointLevel();
      NewDataMgr();
    } else {
      dataMgr_.reset();
    }
  }
  void Refresh() override {
    if (page_ && page_->GetScale() != appliedScale_)
      pending_ |= kViewerPendTools;
    ProcessPending();
  }
  void Tick() override {
    const bool rebuilding = pending_ >= kViewerPendItems;
    if (!rebuilding && !(trendCycle_ && trendCycle_->AnyTakeRedraw())) {
      switch (cyclePhase_) {
      case 0:
        cyclePhase_ = 1;
        break;
      case 1:
        if (!pointCycle_ || !pointCycle_->Step())
          cyclePhase_ = 2;
        break;
      case 2:
        if (!trendCycle_ || !trendCycle_->Step())
          cyclePhase_ = 0;
        break;
      default:
        cyclePhase_ = 0;
        break;
      }
      const int32_t before = pending_;
      for (auto &item : items_)
        item->Tick();
      TipsAsHover(before);
    }
    ProcessPending();
  }
  int32_t ItemCount() const override { return static_cast<int32_t>(items_.size()); }
  ViewerPageItem *Item(int32_t index) const override {
    return index >= 0 && index < ItemCount() ? items_[static_cast<size_t>(index)].get() : nullptr;
  }
  int32_t ItemAt(int32_t x, int32_t y) const override {
    const int32_t index = PickIndexOf(PickAt(hitMap_.get(), x, y), kHitItem);
    return index >= 0 && index < ItemCount() ? index : kViewerNoItem;
  }
  int32_t Hovered() const override { return hovered_; }
  int32_t Pending() const override { return pending_; }
  std::string BannerText() const override { return bannerText_; }
  QRect BannerRect() const override { return bannerRect_; }
  std::string ToolTipText() const override { return tipText_; }
  QPoint ToolTipPlace() const override { return tipPlace_; }
  QRect ItemArea(int32_t index) const override {
    const ViewerPageItem *item = Item(index);
    const GrItem *graphic = item ? item->GetGraphic() : nullptr;
    if (!graphic)
      return {};
    const bool trend = graphic->GetKind() == kGrKindTrend;
    const int32_t left = kItemMargin + (trend ? kTrendFrameLeft : 0);
    const int32_t top = kItemMargin + (trend ? kTrendFrameTop : 0);
    return QRect(item->GetX(), item->GetY(), graphic->GetWidth(), graphic->GetHeight())
        .adjusted(-left, -top, kItemMargin, kItemMargin);
  }
  void Redraw() override {
    pending_ |= kViewerPendRedrawAll;
    ProcessPending();
  }
  int32_t Redraws() const override { return redraws_; }
  int32_t PartialRedraws() const override { return partialRedraws_; }
  SizedDrawingTools *GetTools() const override { return tools_.get(); }
  PointItemDataMgr *GetDataMgr() const override { return dataMgr_.get(); }
  int32_t PointTriggers() const override { return pointCycle_ ? pointCycle_->Triggers() : 0; }
  int32_t TrendCycles() const override { return trendCycle_ ? trendCycle_->Cycles() : 0; }
  int32_t TrendIndex() const override { return trendCycle_ ? trendCycle_->Index() : 0; }

  // ---------------------------------------------------------------- Cctrl
  void attach(Form *form, intptr_t parameter) override {
    owner_ = form;
    showFrame_ = parameter != 1;
  }
  void do_resize(int32_t width, int32_t height) override {
    if (width == width_ && height == height_)
      return;
    width_ = width;
    height_ = height;
    pending_ |= kViewerPendTools;
  }
  void paint(DrawContext &dc) override {
    if (!tools_)
      return;
    const int32_t right = tools_->GetOriginX() + tools_->GetPageWidth();
    const int32_t bottom = tools_->GetOriginY() + tools_->GetPageHeight();
    dc.bitblt(0, 0, right, bottom, *tools_->GetBackDC(), 0, 0);
    const ColorRef faceRef = CanvasFace();
    dc.fillrect(QRect(QPoint(right, 0), QPoint(width_ - 1, height_ - 1)), faceRef);
    dc.fillrect(QRect(QPoint(0, bottom), QPoint(width_ - 1, height_ - 1)), faceRef);
  }
  void key(int32_t virtualKey, int32_t pressed, int32_t) override {
    ToItems([&] {
      if (pressed && hovered_ < ItemCount())
        items_[static_cast<size_t>(hovered_)]->KeyDown(virtualKey);
    });
    ProcessPending();
  }
  void character(int32_t ch) override {
    ToItems([&] {
      if (const char typed = ItemKeyChar(ch); typed && hovered_ < ItemCount())
        items_[static_cast<size_t>(hovered_)]->KeyChar(typed);
    });
    ProcessPending();
  }
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) override {
    CanvasGesture::Handlers handlers;
    // The widget keeps the mouse while the button is held.
    handlers.press = [this](int32_t px, int32_t py, int32_t f) {
      // The item under the press gets it, also when no move came before it
      // (a touch, a pointer that jumped in, a rebuild that forgot the hover).
      Hover(px, py);
      gesture_.Start(std::unique_ptr<DragProcessor>(
          hovered_ < ItemCount() ? items_[static_cast<size_t>(hovered_)]->LButtonDown(px, py, f) : nullptr));
    };
    handlers.release = [this](int32_t px, int32_t py) { gesture_.Drop(px, py); };
    handlers.hover = [this](int32_t px, int32_t py) { Hover(px, py); };
    ToItems([&] { gesture_.Dispatch(kind, state, x, y, flags, handlers); });
    ProcessPending();
  }
  FormControl *getcontrol(FormControlParent *parent) override {
    parent_ = dynamic_cast<ViewerqnParent *>(parent);
    return static_cast<Viewerqn *>(this);
  }

  // ---------------------------------------------------------------- links
  /// Asked by a link item from inside its own handling: the page, which
  /// drops every item, opens once the item has returned.
  void FollowLink(const char *pageName) override {
    linkTarget_ = pageName ? pageName : "";
    if (!inItems_)
      OpenLinkTarget();
  }

private:
  /// Hands an input to the items; a link followed meanwhile opens after.
  template <class Deliver> void ToItems(Deliver deliver) {
    ++inItems_;
    deliver();
    --inItems_;
    if (!inItems_)
      OpenLinkTarget();
  }
  void OpenLinkTarget() {
    if (!linkTarget_)
      return;
    const std::string target = std::move(*linkTarget_);
    linkTarget_.reset();
    if (parent_)
      parent_->OpenPage(target.c_str());
  }

  /// The hover changes the hovered items' areas and the tool tip's: those
  /// alone are drawn again (the hit map does not depend on the hover).
  void Hover(int32_t x, int32_t y) {
    if (!hitMap_)
      return;
    const int32_t before = pending_;
    const int32_t i = ItemAt(x, y);
    if (i != hovered_) {
      if (hovered_ < ItemCount())
        items_[static_cast<size_t>(hovered_)]->MouseLeave();
      hoverRegion_.Add(ItemArea(hovered_));
      hovered_ = i;
      hoverRegion_.Add(ItemArea(hovered_));
      pending_ |= kViewerPendHover;
    }
    if (hovered_ < ItemCount() && items_[static_cast<size_t>(hovered_)]->MouseHover(x, y)) {
      hoverRegion_.Add(ItemArea(hovered_));
      pending_ |= kViewerPendHover;
    }
    TipsAsHover(before);
  }

  /// Items ask for the whole page only when their tool tip comes or goes:
  /// raised while they took the hover or a tick, that is the tool tip's
  /// part, which the hover's redraw covers.
  void TipsAsHover(int32_t before) {
    if ((pending_ & kViewerPendRedrawAll) && !(before & kViewerPendRedrawAll))
      pending_ = (pending_ & ~kViewerPendRedrawAll) | kViewerPendHover;
  }

  /// Each step replaces the whole word, so the tools' bit runs every step
  /// and a full redraw takes the dirty items' one with it.
  void ProcessPending() {
    static constexpr CanvasStep<ViewerqnImpl> kSteps[] = {
        {kViewerPendTools, kViewerPendItems, true, &ViewerqnImpl::RebuildTools},
        {kViewerPendItems, kViewerPendRedrawAll, true, &ViewerqnImpl::RebuildItems},
        {kViewerPendRedrawAll, kViewerPendRepaint, false, &ViewerqnImpl::RedrawAll},
        {kViewerPendHover, kViewerPendRepaint, false, &ViewerqnImpl::RedrawHover},
        {kViewerPendDirty, kViewerPendRepaint, false, &ViewerqnImpl::RedrawDirty},
        {kViewerPendRepaint, 0, false, &ViewerqnImpl::Repaint},
    };
    RunPending<ViewerqnImpl>(*this, pending_, kSteps);
  }
  void Repaint() {
    if (window)
      window->update();
  }

  void RebuildTools() {
    if (!page_)
      return;
    appliedScale_ = page_->GetScale();
    tools_.reset(CreatePageDrawingTools(nullptr, width_, height_, 5, 4, appliedScale_));
    hitMap_ = NewPickBuffer(width_, height_);
    tools_->ClearBack();
  }

  void RebuildItems() {
    if (!page_)
      return;
    SmpLockGuard guard(lock_.get());
    if (!tools_)
      RebuildTools();
    DropItems();
    // Items made before registered their points with the manager: a fresh
    // one keeps the registrations to this build's points.
    if (!dataMgrFresh_)
      NewDataMgr();
    dataMgrFresh_ = false;
    pointCycle_ = std::make_unique<PointRefreshList>(dataMgr_.get());
    trendCycle_ = std::make_unique<TrendItemList>();
    int32_t *pending = &pending_;
    SizedDrawingTools *tools = tools_.get();
    for (int32_t i = 0; i < page_->ItemCount(); ++i) {
      // Indexes stay below the value that names no item.
      if (ItemCount() >= kViewerNoItem) {
        Msg(kLogErr, "page holds more items than the viewer tells apart; %d shown", ItemCount());
        break;
      }
      PageItemDef *def = page_->Item(i);
      if (!def)
        continue;
      ViewerPageItem *made = nullptr;
      switch (def->Kind()) {
      case kItemText:
      case kItemGroupBox:
        made = CreateViewerPageItemText(def, tools, pending);
        break;
      case kItemLink:
        made = CreateViewerPageItemLink(this, def, tools, pending);
        break;
      case kItemNumeric:
      case kItemBarGraph:
      case kItemLED: {
        ViewerPageItemPoint *point =
            def->Kind() == kItemNumeric  ? CreateViewerPageItemNumeric(dataMgr_.get(), def, tools, pending, level_)
            : def->Kind() == kItemBarGraph ? CreateViewerPageItemBargraph(dataMgr_.get(), def, tools, pending, level_)
                                           : CreateViewerPageItemLed(dataMgr_.get(), def, tools, pending, level_);
        if (point)
          pointCycle_->Add(point);
        made = point;
        break;
      }
      case kItemGraph: {
        ViewerPageItemHist *trend = CreateViewerPageItemHist(dataMgr_.get(), def, tools, pending, level_);
        if (trend)
          trendCycle_->Add(trend);
        made = trend;
        break;
      }
      default: // gauges, horizontal bars, images and the symbol kinds have no run-time item
        break;
      }
      if (made)
        items_.emplace_back(made);
    }
    if (dataMgr_)
      dataMgr_->Start();
  }

  /// Empties the items and the cycles; the point cycle's flag may be in the
  /// data manager's hands, so the manager is stopped first when it has one.
  void DropItems() {
    gesture_.Cancel();
    hovered_ = kViewerNoItem;
    hoverRegion_.Clear();
    if (pointCycle_ && dataMgr_) {
      dataMgr_.reset();
      dataMgrFresh_ = false;
    }
    pointCycle_.reset();
    trendCycle_.reset();
    items_.clear();
  }

  void NewDataMgr() {
    dataMgr_.reset(); // its worker stops before the next one starts
    const ViewerServices &services = GetViewerServices();
    dataMgr_.reset(services.makeDataMgr ? services.makeDataMgr() : CreatePointItemDataMgr());
    dataMgrFresh_ = true;
  }

  void RedrawAll() {
    if (!page_ || !tools_)
      return;
    Msg(kLogRMsg, "redraw_all()");
    ++redraws_;
    hoverRegion_.Clear();
    const ToolTip tip = MakeToolTip();
    DrawContext *dc = tools_->GetBackDC();
    tools_->ClearBack();
    if (hitMap_)
      hitMap_->hdc().fillrect(QRect(0, 0, hitMap_->width(), hitMap_->height()), hitMap_->colorof(kPickNothing));
    const int32_t ox = tools_->GetOriginX();
    const int32_t oy = tools_->GetOriginY();
    const int32_t pw = tools_->GetPageWidth();
    const int32_t ph = tools_->GetPageHeight();
    if (showFrame_)
      DrawSunkenBevel(dc, GrRect{ox, oy, ox + pw - 3, oy + ph - 3}, tools_->GetThinWidth());
    DrawBanner(dc, ox + pw, oy + ph);
    for (size_t i = 0; i < items_.size(); ++i) {
      const auto index = static_cast<int32_t>(i);
      DrawItem(dc, index);
      if (hitMap_ && Pickable(index)) {
        DrawBrush code(hitMap_->colorof(PickCode(kHitItem, index)));
        items_[i]->Erase(&hitMap_->hdc(), &code);
      }
    }
    DrawToolTip(dc, tip);
  }

  /// Draws the hover's part of the back buffer as RedrawAll draws it there:
  /// the hovered items before and now, the tool tip as last drawn and as
  /// now, and the dirty items, which it takes with it.
  void RedrawHover() {
    if (!page_ || !tools_) {
      hoverRegion_.Clear();
      return;
    }
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i]->IsDirty())
        hoverRegion_.Add(ItemArea(static_cast<int32_t>(i)));
    const ToolTip tip = MakeToolTip();
    hoverRegion_.Add(tipArea_);
    hoverRegion_.Add(tip.area);
    const std::vector<QRect> rects =
        hoverRegion_.Rects(QRect(0, 0, tools_->GetBackWidth(), tools_->GetBackHeight()), 16, kJoinWaste);
    hoverRegion_.Clear();
    if (rects.empty())
      return;
    ++redraws_;
    ++partialRedraws_;
    DrawContext *dc = tools_->GetBackDC();
    const ColorRef faceRef = CanvasFace();
    const int32_t ox = tools_->GetOriginX();
    const int32_t oy = tools_->GetOriginY();
    const int32_t pw = tools_->GetPageWidth();
    const int32_t ph = tools_->GetPageHeight();
    for (const QRect &r : rects) {
      dc->setcliprect(r);
      dc->fillrect(r, faceRef);
      if (showFrame_)
        DrawSunkenBevel(dc, GrRect{ox, oy, ox + pw - 3, oy + ph - 3}, tools_->GetThinWidth());
      DrawBanner(dc, ox + pw, oy + ph);
      for (size_t i = 0; i < items_.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        if (ItemArea(index).intersects(r))
          DrawItem(dc, index);
      }
      DrawToolTip(dc, tip);
    }
    dc->clearclip();
  }

  void RedrawDirty() {
    if (!page_ || !tools_)
      return;
    DrawContext *dc = tools_->GetBackDC();
    for (size_t i = 0; i < items_.size(); ++i)
      if (items_[i]->IsDirty())
        DrawItem(dc, static_cast<int32_t>(i));
    DrawToolTip(dc, MakeToolTip());
  }

  /// Draws the item inside its area only (and inside the clip already set):
  /// what it draws past its area, such as a value wider than the item, is
  /// cut there, so a redraw that clears the area leaves none of it behind.
  void DrawItem(DrawContext *dc, int32_t index) {
    const int32_t level = dc->save();
    dc->intersectcliprect(ItemArea(index));
    items_[static_cast<size_t>(index)]->Draw(dc, index == hovered_);
    dc->restore(level);
  }

  void DrawBanner(DrawContext *dc, int32_t right, int32_t bottom) {
    char text[300];
    std::snprintf(text, sizeof text, "%s Viewer %s", parent_ ? parent_->GetTitle() : "", kViewerVersionText);
    bannerText_ = text;
    dc->save();
    dc->selectobject(bannerFont_.Get());
    dc->settextcolor(StandardPalette[2].ToColorRef());
    dc->setbkmode(kBkTransparent);
    const QSize size = dc->textextent(bannerText_);
    bannerRect_ = QRect(right - size.width() - 5, bottom - size.height() - 5, size.width(), size.height());
    dc->textout(bannerRect_.left(), bannerRect_.top(), bannerText_);
    dc->restore();
  }

  /// The hovered item's tool tip, when it shows one: right of the item and
  /// two thirds of its height above it, held at the top.
  struct ToolTip {
    std::unique_ptr<GrItem> item;
    std::string text;
    QPoint place;
    QRect area; ///< what its drawing can reach
  };
  ToolTip MakeToolTip() const {
    ToolTip tip;
    if (hovered_ >= ItemCount() || !tools_)
      return tip;
    int32_t x = 0;
    int32_t y = 0;
    const char *text = nullptr;
    if (!items_[static_cast<size_t>(hovered_)]->GetToolTip(&x, &y, &text) || !text)
      return tip;
    tip.item.reset(CreateGrItemQNToolTip(tools_.get(), text, 0, 0));
    if (!tip.item)
      return tip;
    x += tools_->ScaleX(1500);
    y -= tip.item->GetHeight() * 2 / 3;
    if (y <= 0)
      y = 0;
    tip.text = text;
    tip.place = QPoint(x, y);
    tip.area = QRect(x, y, tip.item->GetWidth(), tip.item->GetHeight())
                   .adjusted(-kItemMargin, -kItemMargin, kItemMargin, kItemMargin);
    return tip;
  }

  void DrawToolTip(DrawContext *dc, const ToolTip &tip) {
    tipText_ = tip.text;
    tipArea_ = tip.area;
    if (!tip.item)
      return;
    tip.item->Draw(dc, tip.place.x(), tip.place.y(), false, false);
    tipPlace_ = tip.place;
  }

  Form *owner_ = nullptr;
  ViewerqnParent *parent_ = nullptr;
  int32_t inItems_ = 0;
  std::optional<std::string> linkTarget_; // a link followed inside an item's handling
  PageDef *page_ = nullptr;
  std::unique_ptr<PointItemDataMgr> dataMgr_;
  bool dataMgrFresh_ = false; // no item has registered with it yet
  std::unique_ptr<PointRefreshList> pointCycle_;
  std::unique_ptr<TrendItemList> trendCycle_;
  std::vector<std::unique_ptr<ViewerPageItem>> items_;
  int32_t height_ = 0;
  int32_t width_ = 0;
  bool showFrame_ = true;
  std::unique_ptr<SizedDrawingTools> tools_;
  std::unique_ptr<DIBSect> hitMap_;
  CanvasGesture gesture_;
  int32_t hovered_ = kViewerNoItem;
  int32_t pending_ = 0;
  double appliedScale_ = 0;
  int32_t level_ = 4;
  std::unique_ptr<SmpLock> lock_;
  GdiHandle<DrawFont> bannerFont_;
  int32_t cyclePhase_ = 0;
  std::string bannerText_;
  QRect bannerRect_;
  std::string tipText_;
  QPoint tipPlace_;
  QRect tipArea_; ///< the tool tip as last drawn
  CanvasDirtyRegion hoverRegion_;
  int32_t redraws_ = 0;
  int32_t partialRedraws_ = 0;
};

class ViewerqnFactory final : public CctrlFactory {
public:
  Cctrl *create(int32_t, CctrlWidget *window, intptr_t) override { return new ViewerqnImpl(window); }
};

} // namespace

void RegisterViewerqn(int32_t id) {
  static ViewerqnFactory factory;
  RegisterCctrlFactory(&factory, id);
}
