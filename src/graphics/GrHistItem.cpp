/*
 * Paints a graph of recorded point histories and turns mouse input into hovering, pinning, panning
 * and zooming. SetCurves builds the curve entries, RefreshData gives them data for the window, and
 * Draw copies a cached picture to the page and adds the label that follows the mouse. UpdateFrame
 * repaints that picture and the hit map together, through DrawFrame, when the FrameKey differs
 * from the last one. TakeTarget decodes the hit map into hover_, and the button handlers act on
 * hover_. Hit codes hold positions in curves_ and in the annotation lists, so code that changes
 * either must raise version_ to have the map painted again.
 */
#include "graphics/GrHistItem.h"

#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/TextHelpers.h"
#include "defs/Cord.h"
#include "forms/DIBSect.h"
#include "graphics/DrawingKit.h"
#include "graphics/GrArrow.h"
#include "graphics/GrTrendButtons.h"
#include "graphics/GrTrendDrawing.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kLogDraw = kLogRMsg;
constexpr int32_t kUnitsSize = 20;
constexpr int64_t kTrendPixelsMax = int64_t{4096} * 4096;

/// A pinned value label: the record it shows and where its box was drawn.
struct TrendAnnotation {
  // A copy, so the label keeps its values when RefreshData replaces the data the record came from.
  ParmHistRecord record;
  // Set by DrawFrame in item coordinates; a label just pinned holds a null point until the next
  // frame is drawn.
  QPoint position;
};

struct TrendCurveEntry {
  // Borrowed: nothing here deletes it, so the owner must keep the parameter alive for as long as
  // its curve is listed.
  HistqnParm *parameters = nullptr;
  std::shared_ptr<HistCurve> curve;
  std::shared_ptr<ParmHistData> data;
  std::vector<TrendAnnotation> annotations;
  // 0 for an analog curve, otherwise the digital lane counted from 1 at the bottom. It travels
  // with the entry when the curves are reordered, so a lane keeps its place.
  int32_t ordinal = 0;
};

class GrHistItemImpl;

/// A button of the trend: its place, its primitive and whether it is active.
class HistButton {
public:
  // Takes ownership of the painter and deletes it once the button has been built, so callers pass
  // a fresh one and must not use it afterwards. The rectangle is in item coordinates, with right
  // and bottom exclusive.
  HistButton(GrHistItemImpl *owner, GrRect rect, GrBtnDraw *painter, DrawContext *reference)
      : owner_(owner), rect_(rect),
        button_(CreateGrBtn(rect.right - rect.left, rect.bottom - rect.top, painter, reference)) {
    delete painter;
  }
  virtual ~HistButton() = default;
  // Called when the left button goes down on this button; Release is its counterpart when it goes
  // up. Subclasses override what they need, so a button can act on either edge.
  virtual void Click() {}
  virtual void Release() {}
  // The last argument picks one of four looks: 0 idle, 1 hovered, 2 active, 3 active and hovered.
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool hover) {
    if (button_)
      button_->Draw(dc, x + rect_.left, y + rect_.top, (active_ ? 2 : 0) + (hover ? 1 : 0));
  }
  const GrRect &Rect() const { return rect_; }
  bool active_ = false;

protected:
  GrHistItemImpl *owner_;

private:
  GrRect rect_;
  std::unique_ptr<GrBtn> button_;
};

class GrHistItemImpl final : public GrHistItem, public MsgBase {
public:
  GrHistItemImpl(SizedDrawingTools *tools, int32_t width, int32_t height, const HistTimeWindow &window, int32_t id,
                 GrHistItemParent *parent, int32_t labelLevel);

  int32_t GetKind() const override { return kGrKindTrend; }
  void Create(SizedDrawingTools *) override {}
  void Draw(DrawContext *dc, int32_t x, int32_t y, bool, bool) override;
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (!dc)
      return;
    DCStateGuard keep(dc);
    dc->selectobject(StockPen(kNullStock));
    if (brush)
      dc->selectobject(brush);
    dc->rectangle(x, y, x + width_ + 1, y + height_ + 1);
  }
  bool LButtonDown(int32_t x, int32_t y, int32_t) override;
  void MouseMove(int32_t x, int32_t y) override;
  void LButtonUp(int32_t x, int32_t y) override;
  bool MouseHover(int32_t x, int32_t y) override;
  bool KeyChar(char) override { return false; }
  bool KeyDown(int32_t) override { return false; }
  int32_t GetWidth() const override { return width_; }
  int32_t GetHeight() const override { return height_; }

  void SetCurves(std::vector<HistqnParm *> parameters) override;
  void RefreshData() override;
  // The version is raised even when the times are equal, so the next Draw repaints the frame.
  void SetTimeWindow(HistTimeWindow window) override {
    window_ = window;
    ++version_;
  }
  void ExportCSV() override;

  const HistTimeWindow &GetTimeWindow() const override { return window_; }
  const TrendScaleInfo &GetScaleInfo() const override { return scaleInfo_; }
  const TrendHoverTarget &GetHover() const override { return hover_; }
  GrRect GetPlot() const override { return plot_; }
  // BringToTop changes this order, so an index is good only until the next hover or press that
  // moves a curve.
  std::vector<const HistqnParm *> GetCurveOrder() const override {
    std::vector<const HistqnParm *> order;
    for (const TrendCurveEntry &e : curves_)
      order.push_back(e.parameters);
    return order;
  }
  int32_t GetAnnotationCount(int32_t curve) const override {
    return ValidCurve(curve) ? static_cast<int32_t>(curves_[static_cast<size_t>(curve)].annotations.size()) : 0;
  }
  QPoint GetAnnotationPosition(int32_t curve, int32_t annotation) const override {
    if (!ValidCurve(curve) || annotation < 0 || annotation >= GetAnnotationCount(curve))
      return {};
    return curves_[static_cast<size_t>(curve)].annotations[static_cast<size_t>(annotation)].position;
  }
  uint32_t HitCode(int32_t x, int32_t y) const override { return hitMap_ ? hitMap_->pixel(x, y) : 0; }
  bool GetShowHiLo() const override { return showHiLo_; }
  bool IsButtonActive(int32_t index) const override {
    return index >= 0 && index < kTrendButtons && buttons_[static_cast<size_t>(index)]->active_;
  }
  // An index out of range is clamped to the first or last button, unlike IsButtonActive, which
  // answers false for it.
  GrRect GetButtonRect(int32_t index) const override {
    return buttons_[static_cast<size_t>(std::clamp(index, 0, kTrendButtons - 1))]->Rect();
  }
  const std::string &GetExportPath() const override { return exportPath_; }

  // What the buttons do to the item.
  HistTimeWindow &Window() { return window_; }
  // Paints nothing itself: it asks the owner, which calls Draw in its own time. Without a parent
  // it does nothing.
  void Redraw() {
    if (parent_)
      parent_->ItemEvent(id_, 0);
  }
  // The owner hears of the window before the redraw request, so it can already supply data for the
  // new times when it comes to draw.
  void WindowChanged() {
    if (parent_)
      parent_->WindowChanged(id_, window_);
    Redraw();
  }
  // The curves are rendered with the high/low setting, so changing the flag alone would leave
  // their old shape; the data is fetched and rendered again.
  void ToggleHiLo() {
    showHiLo_ = !showHiLo_;
    RefreshData();
  }

private:
  bool ValidCurve(int32_t c) const { return c >= 0 && c < static_cast<int32_t>(curves_.size()); }
  // The y of a curve's origin: the plot's top for an analog curve, the lane's zero line for a
  // digital one. With bottom 400, rows of 10 and half rows of 5, lane 1 lies at 395 and lane 2 at
  // 380. A value other than zero rises one row, so lane 1 reaches 385 and stays 5 pixels clear of
  // lane 2.
  int32_t Baseline(const TrendCurveEntry &e) const {
    if (e.ordinal <= 0)
      return plot_.top;
    return plot_.bottom - (halfRow_ + rowHeight_) * (e.ordinal - 1) - halfRow_;
  }
  QPoint PointOf(const TrendCurveEntry &e, const ParmHistRecord &r) const;
  int32_t LabelDirection(QPoint p) const;
  const ParmHistRecord *RecordAt(int32_t curve, int32_t x) const;
  void DrawLabel(DrawContext *dc, int32_t x, int32_t y, const TrendCurveEntry &e, const ParmHistRecord &r,
                 int32_t direction, QPoint at, bool highlighted, bool closeBox);
  void BringToTop(int32_t c);
  bool SameTarget(const TrendHoverTarget &t) const;

  GrHistItemParent *parent_;
  int32_t labelLevel_;
  int32_t id_;
  // Declared ahead of the scales and buttons that are built with its raw pointer. Members are
  // destroyed in reverse order, so it outlives them.
  std::unique_ptr<HistDrawingTools> drawing_;
  int32_t width_;
  int32_t height_;
  int32_t rowHeight_ = 2;
  int32_t halfRow_ = 1;
  GrRect plot_;
  HistTimeWindow window_;
  // The window as it was when the drag began; MouseMove works each shift out from it.
  HistTimeWindow dragWindow_;
  std::vector<TrendCurveEntry> curves_;
  TrendHoverTarget hover_;
  // Follows the last analog curve brought to the top; until then the default 0 to 100 without
  // units is shown.
  TrendScaleInfo scaleInfo_;
  bool showHiLo_ = true;
  std::unique_ptr<DIBSect> hitMap_;
  // False while the hit map may be out of step with the curve order. MouseHover ignores the mouse
  // until Draw sets it again.
  bool drawn_ = false;
  std::unique_ptr<GrAnnotator> annotator_;
  std::unique_ptr<GrScales> valueScale_;
  std::unique_ptr<DrawTScales> timeScale_;
  std::array<std::unique_ptr<HistButton>, kTrendButtons> buttons_;
  int32_t dragStartX_ = 0;
  double lastDragShift_ = 0;
  std::string exportPath_;

  /// What the drawing without the read-out depends on besides the version.
  struct FrameKey {
    uint64_t version = 0;
    FILETIME start = 0, end = 0;
    // The hover's x and y are left out on purpose: moving along a curve changes only the read-out,
    // which Draw adds over the cached frame.
    int32_t mode = 0, hoverKind = 0, hoverIndex = 0, hoverAnnotation = 0;
    // One bit per button, set while it is active.
    uint32_t buttons = 0;
    ColorRef face = 0;
    bool hilo = false;
    bool operator==(const FrameKey &) const = default;
  };
  FrameKey CurrentKey(ColorRef face) const;
  /// Draws the frame anew when what it shows changed; the hit map is then
  /// the one of the item as it stands.
  void UpdateFrame();
  /// Everything but the read-out, into the frame at item offset (1, 5).
  void DrawFrame(ColorRef face);
  /// Takes the element the hit map holds at the point as the hover target,
  /// a curve or an annotation brought to the top; true when it changed.
  bool TakeTarget(int32_t x, int32_t y);
  /// The item's picture without the read-out that follows the mouse along
  /// a curve: moving it redraws the label over a copy of this, and the hit
  /// map stays as it is. Covers the item and the margin its background
  /// takes left and above.
  QImage frame_;
  // Paints into frame_ and is declared after it, so it is destroyed first.
  std::unique_ptr<DrawContext> frameDC_;
  bool frameValid_ = false;
  FrameKey frameKey_;
  /// Bumped by every change of curves, data, order and annotations.
  uint64_t version_ = 0;
};

// ------------------------------------------------------------ buttons

class LiveHistButton final : public HistButton {
public:
  using HistButton::HistButton;
  void Click() override;
};
class ZoomHistButton final : public HistButton {
public:
  ZoomHistButton(GrHistItemImpl *owner, GrRect rect, GrBtnDraw *painter, DrawContext *reference, int32_t value)
      : HistButton(owner, rect, painter, reference), value_(value) {}
  void Click() override;
  void Release() override;

private:
  int32_t value_;
};
class ZoomDayMonthYearHistButton final : public HistButton {
public:
  ZoomDayMonthYearHistButton(GrHistItemImpl *owner, GrRect rect, GrBtnDraw *painter, DrawContext *reference,
                             int32_t value)
      : HistButton(owner, rect, painter, reference), value_(value) {}
  void Click() override;
  void Release() override;

private:
  int32_t value_;
};
class HiLoHistButton final : public HistButton {
public:
  using HistButton::HistButton;
  void Release() override;
};
class ExportCSVHistButton final : public HistButton {
public:
  using HistButton::HistButton;
  void Click() override;
  void Release() override { active_ = false; }
};

// A toggle: the press switches between live (mode 1) and fixed (mode 0), and the inherited empty
// Release leaves it lit. Going live also moves the window to the present; going back keeps the
// time it had.
void LiveHistButton::Click() {
  active_ = !active_;
  owner_->Window().SetMode(active_ ? 1 : 0);
  if (active_)
    owner_->Window().SetTime(UtcFileTimeNow());
  owner_->WindowChanged();
}

// Zooms at the press and stays lit until the release. The constructor passes 1 for zooming out and
// 2 for zooming in.
void ZoomHistButton::Click() {
  active_ = true;
  owner_->Window().Zoom(value_);
  owner_->WindowChanged();
}
void ZoomHistButton::Release() {
  active_ = false;
  owner_->Redraw();
}

void ZoomDayMonthYearHistButton::Click() {
  active_ = true;
  // The constructor stores the button index less kTrendPresetFirst plus 4, and this undoes it: the
  // second preset button holds 5, which gives kTrendPresetFirst + 1.
  owner_->Window().SetSpanSeconds(TrendPresetOf(value_ - 4 + kTrendPresetFirst).seconds);
  owner_->WindowChanged();
}
void ZoomDayMonthYearHistButton::Release() {
  active_ = false;
  owner_->Redraw();
}

// Acts on release, unlike the other buttons. active_ starts false while showHiLo_ starts true and
// both flip together, so a lit button means the high/low values are hidden.
void HiLoHistButton::Release() {
  active_ = !active_;
  owner_->ToggleHiLo();
  owner_->Redraw();
}

void ExportCSVHistButton::Click() {
  active_ = true;
  owner_->ExportCSV();
}

// ------------------------------------------------------------ the item

GrHistItemImpl::GrHistItemImpl(SizedDrawingTools *tools, int32_t width, int32_t height, const HistTimeWindow &window,
                               int32_t id, GrHistItemParent *parent, int32_t labelLevel)
    : MsgBase("GrHistItemImpl"), parent_(parent), labelLevel_(labelLevel), id_(id),
      width_(std::max(width, 0)), height_(std::max(height, 0)), window_(window) {
  // Has to come before the scales and button painters below, which take its pointer.
  drawing_ = std::make_unique<HistDrawingTools>(width_, height_, *tools);
  // An item of more pixels than any canvas has gets no hit map and draws
  // nothing.
  if (int64_t{width_} * height_ <= kTrendPixelsMax) {
    hitMap_ = NewDIBSect64k(width_, height_);
    if (hitMap_) {
      // One column and five rows larger than the item, for the margin at the left and top.
      // DrawFrame therefore paints at (1, 5), and Draw copies the picture to (x - 1, y - 5).
      frame_ = QImage(width_ + 1, height_ + 5, QImage::Format_RGB32);
      if (!frame_.isNull())
        frameDC_ = std::make_unique<DrawContext>(&frame_);
    }
  }
  const int32_t B = tools->ScaleX(5600);
  const int32_t m = tools->ScaleX(10000);
  // Keeps the scaled label measure between 60 and 80 pixels: 50 gives a factor of 1.2 and 100
  // gives 0.8, while anything from 60 to 80 stays at 1.
  const double factor = m < 60 ? 60.0 / m : m > 80 ? 80.0 / m : 1.0;
  annotator_.reset(CreateGrAnnotator(tools, factor));
  valueScale_.reset(CreateGrScales(tools, drawing_.get()));
  timeScale_.reset(CreateDrawTScales(tools, drawing_.get()));
  // The plot is what the value scale leaves at the left and the time scale at the bottom, so both
  // scales must exist before it can be worked out.
  plot_ = {valueScale_->GetWidth() + 1, tools->ScaleY(1600), width_ - 1,
           height_ - timeScale_->GetHeight() - B / 4};
  // A digital lane's swing is a fortieth of the plot's height, 10 pixels in a plot of 400. The
  // floor of 2 keeps halfRow_ at 1 or more, so lanes stay apart in a tiny plot.
  rowHeight_ = std::max(2, (plot_.bottom - plot_.top) / 40);
  halfRow_ = rowHeight_ / 2;
  const std::array<GrRect, kTrendButtons> at = TrendButtonLayout(*tools, height_, plot_.right, plot_.bottom);
  HistDrawingTools *d = drawing_.get();
  DrawContext *ref = tools->GetBackDC();
  const auto size = [&](int32_t i) {
    const GrRect &r = at[static_cast<size_t>(i)];
    return std::pair<int32_t, int32_t>(r.right - r.left, r.bottom - r.top);
  };
  const auto [zw, zh] = size(kTrendZoomOut);
  buttons_[kTrendZoomOut] =
      std::make_unique<ZoomHistButton>(this, at[kTrendZoomOut], CreateMagButton(zw, zh, true, d), ref, 1);
  buttons_[kTrendZoomIn] =
      std::make_unique<ZoomHistButton>(this, at[kTrendZoomIn], CreateMagButton(zw, zh, false, d), ref, 2);
  const auto [lw, lh] = size(kTrendLive);
  buttons_[kTrendLive] = std::make_unique<LiveHistButton>(this, at[kTrendLive], CreatePlayButton(lw, lh, d), ref);
  // An item created with a live window starts with the button lit, so the first press ends live
  // mode instead of starting it.
  buttons_[kTrendLive]->active_ = window_.GetMode() == 1;
  for (int32_t i = kTrendPresetFirst; i < kTrendPresetFirst + 5; ++i) {
    const auto [pw, ph] = size(i);
    const char *label = TrendPresetOf(i).label;
    buttons_[static_cast<size_t>(i)] = std::make_unique<ZoomDayMonthYearHistButton>(
        this, at[static_cast<size_t>(i)], CreateTextButton(pw, ph, label, label, d), ref, i - kTrendPresetFirst + 4);
  }
  const auto [hw, hh] = size(kTrendHiLo);
  buttons_[kTrendHiLo] = std::make_unique<HiLoHistButton>(this, at[kTrendHiLo], CreateHiLoButton(hw, hh, d), ref);
  const auto [ew, eh] = size(kTrendExport);
  buttons_[kTrendExport] =
      std::make_unique<ExportCSVHistButton>(this, at[kTrendExport], CreateSaveCSVButton(ew, eh, d), ref);
}

// Null parameters are skipped, so a curve's index may differ from its place in the argument. The
// new entries have no data until RefreshData runs; RecordAt finds no record for them before that.
void GrHistItemImpl::SetCurves(std::vector<HistqnParm *> parameters) {
  ++version_;
  curves_.clear();
  // The old target named a curve by index and would now point at another one or at none.
  hover_ = {};
  const int32_t pw = plot_.right - plot_.left, ph = plot_.bottom - plot_.top;
  int32_t digital = 0;
  for (HistqnParm *p : parameters) {
    if (!p)
      continue;
    TrendCurveEntry e;
    e.parameters = p;
    const HistqnScale *scale = p->Scale();
    // A parameter without a scale counts as analog. Lanes are numbered over the digital curves
    // alone, so analog ones in between leave no gaps.
    if (scale && !scale->IsAnalog()) {
      e.ordinal = ++digital;
      e.curve.reset(CreateHistDCurve(*p, pw, ph));
    } else {
      e.curve.reset(CreateHistCurve(*p, pw, ph));
    }
    curves_.push_back(std::move(e));
  }
  drawn_ = false;
  Redraw();
}

// Each entry takes ownership of the data returned for it. Raising the version is needed because
// FrameKey sees the window's times but not the data. No redraw is asked for here, so callers do
// that themselves.
void GrHistItemImpl::RefreshData() {
  ++version_;
  const FILETIME s = window_.StartTime(), e = window_.EndTime();
  for (TrendCurveEntry &entry : curves_) {
    ParmHistData *data = entry.parameters->GetData(HistTime(static_cast<int64_t>(s)), HistTime(static_cast<int64_t>(e)),
                                                   width_);
    // A null result becomes an empty data object, so Render can be given a reference and the old
    // data does not linger.
    entry.data.reset(data ? data : new BlankParmHistData);
    entry.curve->Render(*entry.data, s, e, showHiLo_);
  }
}

void GrHistItemImpl::ExportCSV() {
  std::vector<HistqnParm *> parameters;
  for (const TrendCurveEntry &e : curves_)
    parameters.push_back(e.parameters);
  std::string error;
  if (!ExportTrendCsv(window_, parameters, &exportPath_, &error))
    Msg(kLogErr, "CSV export to %s failed: %s", exportPath_.c_str(), error.c_str());
}

// Maps a record to item coordinates. In a plot 400 pixels wide and high over 8 hours, a record 2
// hours in with value 25 on a scale of 0 to 100 lies 100 pixels from the left and 100 above the
// bottom. A record outside the window gets a point outside the plot, which clipping removes.
QPoint GrHistItemImpl::PointOf(const TrendCurveEntry &e, const ParmHistRecord &r) const {
  const double span = window_.SpanSeconds();
  const double seconds = window_.SecondsFromStart(static_cast<FILETIME>(r.time.Ticks()));
  const double fx = span > 0 ? (plot_.right - plot_.left) * seconds / span : 0;
  // Converting a double that does not fit into an int is undefined, so the value is bounded first;
  // a billion still leaves room to add the plot's edge.
  const int32_t x = plot_.left + static_cast<int32_t>(std::clamp(std::trunc(fx), -1e9, 1e9));
  if (e.ordinal > 0)
    return {x, Baseline(e) - (r.value.value != 0 ? rowHeight_ : 0)};
  const HistqnScale *scale = e.parameters->Scale();
  const float min = scale ? scale->Min() : 0, max = scale ? scale->Max() : 100;
  // A scale without a range puts its points on the bottom line.
  if (!(max != min))
    return {x, plot_.bottom};
  // Subtracts in double, and the added half rounds to the nearest pixel once the fraction is cut
  // off.
  const double fy = (plot_.bottom - plot_.top) * (static_cast<double>(r.value.value) - min) / (max - min) + 0.5;
  // A value or a scale that gives no number (a history file may hold any
  // float) lies on the bottom line, where its curve is drawn.
  if (std::isnan(fy))
    return {x, plot_.bottom};
  return {x, plot_.bottom - static_cast<int32_t>(std::clamp(std::trunc(fy), -1e9, 1e9))};
}

// Chooses the side on which the label fits: 0, 1 or 2 for a point near the left edge, in the
// middle or near the right edge, plus 3 when there is no room above. In a plot from 50 to 450 with
// a label 80 wide, x = 430 would reach 470, so the code is 2, or 5 close to the top.
int32_t GrHistItemImpl::LabelDirection(QPoint p) const {
  int32_t code = 1;
  const int32_t w = annotator_->GetWidth(), h = annotator_->GetHeight();
  if (p.x() + w / 2 > plot_.right)
    code = 2;
  else if (p.x() - w / 2 < plot_.left)
    code = 0;
  if (p.y() - h < plot_.top)
    code += 3;
  return code;
}

// The reverse of PointOf along the time axis: turns x into a fraction of the window and takes the
// record nearest that time. Null when there is no such curve, data or record. Do not keep the
// pointer across RefreshData or SetCurves, which drop the data; pinning copies the record.
const ParmHistRecord *GrHistItemImpl::RecordAt(int32_t curve, int32_t x) const {
  if (!ValidCurve(curve))
    return nullptr;
  const TrendCurveEntry &e = curves_[static_cast<size_t>(curve)];
  const int32_t pw = plot_.right - plot_.left;
  if (!e.data || pw <= 0)
    return nullptr;
  const double f = static_cast<double>(x - plot_.left) / pw;
  const HistRecordPos pos = e.data->NearestRecord(HistTime(static_cast<int64_t>(window_.TimeAt(f))));
  if (!pos.IsValid())
    return nullptr;
  return e.data->Record(pos.segment, pos.record);
}

void GrHistItemImpl::DrawLabel(DrawContext *dc, int32_t x, int32_t y, const TrendCurveEntry &e,
                               const ParmHistRecord &r, int32_t direction, QPoint at, bool highlighted,
                               bool closeBox) {
  // Without a scale the value and high/low texts stay empty and the label is drawn as for an
  // analog point.
  const HistqnScale *scale = e.parameters->Scale();
  char value[64] = "", hilo[64] = "";
  if (scale) {
    TrendValueText(value, sizeof value, *scale, r.value.value);
    if (showHiLo_)
      TrendHiLoText(hilo, sizeof hilo, *scale, r.value.max, r.value.min);
  }
  const std::string time = FileTimeToZoneTime(static_cast<FILETIME>(r.time.Ticks()));
  const std::string date = FileTimeToZoneDate(static_cast<FILETIME>(r.time.Ticks()));
  annotator_->Draw(dc, x + at.x(), y + at.y(), TrendLightBrush(e.parameters->Index()), direction,
                   !scale || scale->IsAnalog(), e.parameters->Name(), value, hilo, time.c_str(), date.c_str(),
                   highlighted, closeBox);
}

GrHistItemImpl::FrameKey GrHistItemImpl::CurrentKey(ColorRef face) const {
  FrameKey key;
  key.version = version_;
  key.start = window_.StartTime();
  key.end = window_.EndTime();
  key.mode = window_.GetMode();
  key.hoverKind = hover_.kind;
  key.hoverIndex = hover_.index;
  key.hoverAnnotation = hover_.annotation;
  for (int32_t b = 0; b < kTrendButtons; ++b)
    if (buttons_[static_cast<size_t>(b)]->active_)
      key.buttons |= 1u << b;
  key.face = face;
  key.hilo = showHiLo_;
  return key;
}

// Brings the picture and the hit map up to date, and does nothing when the key is unchanged.
// Anything DrawFrame shows must be in the key or raise version_, or a stale picture stays up. The
// palette's button colour is part of the key, so a change of theme repaints too.
void GrHistItemImpl::UpdateFrame() {
  if (!hitMap_ || !frameDC_)
    return;
  const QColor faceColour = QApplication::palette().color(QPalette::Button);
  const ColorRef face = RGBRef(faceColour.red(), faceColour.green(), faceColour.blue());
  const FrameKey key = CurrentKey(face);
  if (!frameValid_ || !(key == frameKey_)) {
    DrawFrame(face);
    frameKey_ = key;
    frameValid_ = true;
  }
}

// x and y are the item's place on the page. Pinned labels are already in the frame; what is added
// here is the label of a hovered curve, at the record nearest the mouse.
void GrHistItemImpl::Draw(DrawContext *dc, int32_t x, int32_t y, bool, bool) {
  if (!dc || !hitMap_ || !frameDC_)
    return;
  Msg(kLogDraw, "Draw - start");
  UpdateFrame();
  DCStateGuard keep(dc);
  dc->bitblt(x - 1, y - 5, frame_.width(), frame_.height(), *frameDC_, 0, 0);
  if (hover_.kind == 1) {
    const ParmHistRecord *r = RecordAt(hover_.index, hover_.x);
    if (r) {
      // Within the owner's clip: it may draw a part of the page only.
      DCStateGuard label(dc);
      dc->intersectcliprect(QRect(x + plot_.left, y + plot_.top, plot_.right - plot_.left, plot_.bottom - plot_.top));
      dc->settextcolor(RGBRef(0, 0, 0));
      const TrendCurveEntry &entry = curves_[static_cast<size_t>(hover_.index)];
      const QPoint at = PointOf(entry, *r);
      DrawLabel(dc, x, y, entry, *r, LabelDirection(at), at, true, false);
    }
  }
  // The hit map now matches the curve order, so MouseHover may use it again.
  drawn_ = true;
  Msg(kLogDraw, "Draw - end");
}

// The picture is painted at offset (1, 5), but the hit map in plain item coordinates, because
// HitCode is asked with those. That is why calls on hits leave out x and y.
void GrHistItemImpl::DrawFrame(ColorRef face) {
  DrawContext *dc = frameDC_.get();
  const int32_t x = 1, y = 5;
  DCStateGuard keep(dc);
  dc->fillrect(QRect(QPoint(x - 1, y - 5), QPoint(x + width_ - 1, y + height_ - 1)), face);
  // Code 0 is the background, so whatever is not painted over below counts as empty plot.
  hitMap_->fill(0);
  DrawContext &hits = hitMap_->hdc();
  const int32_t pw = plot_.right - plot_.left, ph = plot_.bottom - plot_.top;
  // The plot's background and grid.
  dc->fillrect(QRect(x + plot_.left, y + plot_.top, pw, ph), RGBRef(255, 255, 255));
  dc->selectobject(drawing_->gridPen.Get());
  for (int32_t i = 0; i <= 10; ++i) {
    const int32_t gy = y + plot_.bottom - static_cast<int32_t>(std::trunc(i * ph / 10.0));
    dc->line(x + plot_.left, gy, x + plot_.right, gy);
  }
  // At least one step, since the loop divides by it.
  const int32_t n = std::max(window_.SpanSteps(), 1);
  for (int32_t j = 0; j <= n; ++j) {
    const int32_t gx = x + plot_.left + static_cast<int32_t>(std::trunc(static_cast<double>(j) * pw / n));
    dc->line(gx, y + plot_.top, gx, y + plot_.bottom);
  }
  dc->selectobject(drawing_->referencePen.Get());
  // The reference line marks the right edge in live mode and the middle of the plot otherwise; one
  // pixel less keeps it inside the plot.
  const int32_t rx = window_.GetMode() == 1 ? plot_.right - 1 : (plot_.left + plot_.right) / 2;
  dc->line(x + rx, y + plot_.top, x + rx, y + plot_.bottom);
  timeScale_->Draw(dc, x + plot_.left, y + plot_.bottom, pw, window_);
  valueScale_->Draw(dc, x, y + plot_.top, ph, scaleInfo_.units.c_str(), scaleInfo_.min, scaleInfo_.max,
                    scaleInfo_.divisions);

  // Set after the scales, which lie outside the plot, and lifted again before the buttons.
  dc->setcliprect(QRect(x + plot_.left, y + plot_.top, pw, ph));
  dc->settextcolor(RGBRef(0, 0, 0));
  const FILETIME s = window_.StartTime(), e = window_.EndTime();
  if (hover_.kind == 1 && ValidCurve(hover_.index)) {
    const TrendCurveEntry &entry = curves_[static_cast<size_t>(hover_.index)];
    if (labelLevel_ < 4) {
      Cord cord;
      entry.parameters->GetCord(cord);
      char path[256];
      cord.PathText(path, sizeof path, labelLevel_);
      DCStateGuard text(dc);
      dc->selectobject(drawing_->fontOfB.Get());
      dc->setbkmode(kBkTransparent);
      dc->settextalign(kTaLeft | kTaTop);
      dc->textout(x + plot_.left + 10, y + 10, path);
    }
    // The highlighted form goes down first and the loop below draws the same curve again over it,
    // so the highlight stays beneath the curves.
    entry.curve->Draw(dc, x + plot_.left, y + Baseline(entry), s, e, true);
  }
  for (size_t c = 0; c < curves_.size(); ++c) {
    TrendCurveEntry &entry = curves_[c];
    const int32_t base = Baseline(entry);
    entry.curve->Draw(dc, x + plot_.left, y + base, s, e, false);
    // Painted in the same order as the picture, so where elements overlap the map holds the code
    // of the one seen on top.
    entry.curve->DrawHitMask(&hits, plot_.left, base, s, e, hitMap_->colorof(TrendCurveCode(static_cast<int32_t>(c))));
    for (size_t d = 0; d < entry.annotations.size(); ++d) {
      TrendAnnotation &a = entry.annotations[d];
      const bool hovered = hover_.kind == 2 && hover_.index == static_cast<int32_t>(c) &&
                           hover_.annotation == static_cast<int32_t>(d);
      const QPoint at = PointOf(entry, a.record);
      const int32_t direction = LabelDirection(at);
      DrawLabel(dc, x, y, entry, a.record, direction, at, hovered, true);
      DrawBrush code(hitMap_->colorof(TrendAnnotationCode(static_cast<int32_t>(c), static_cast<int32_t>(d))));
      QPoint topLeft;
      annotator_->DrawBackground(&topLeft, &hits, at.x(), at.y(), direction, &code);
      // Kept so that a later press can tell whether it hit this label's close box.
      a.position = topLeft;
    }
  }
  dc->clearclip();
  for (int32_t b = 0; b < kTrendButtons; ++b) {
    HistButton &button = *buttons_[static_cast<size_t>(b)];
    button.Draw(dc, x, y, hover_.kind == 3 && hover_.index == b);
    const GrRect &r = button.Rect();
    // A QRect built from two points includes both, while the button's right and bottom are
    // exclusive, hence the minus one.
    hits.fillrect(QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)), hitMap_->colorof(TrendButtonCode(b)));
  }
}

// Compares what is hovered, not where: x and y are ignored, and TakeTarget checks the movement
// along a curve itself.
bool GrHistItemImpl::SameTarget(const TrendHoverTarget &t) const {
  if (t.kind != hover_.kind)
    return false;
  switch (t.kind) {
  case 1:
  case 3: return t.index == hover_.index;
  case 2: return t.index == hover_.index && t.annotation == hover_.annotation;
  default: return true;
  }
}

// Moves the curve to the end of curves_, where it is drawn last, and shows its range on the value
// scale. A digital curve leaves the previous scale standing.
void GrHistItemImpl::BringToTop(int32_t c) {
  if (!ValidCurve(c))
    return;
  // Raised even when the curve is on top already, because scaleInfo_ may change below and is not
  // part of FrameKey.
  ++version_;
  if (c != static_cast<int32_t>(curves_.size()) - 1) {
    TrendCurveEntry entry = std::move(curves_[static_cast<size_t>(c)]);
    curves_.erase(curves_.begin() + c);
    curves_.push_back(std::move(entry));
    // The hit map still holds the old indexes, so hovering waits for the next Draw.
    drawn_ = false;
  }
  const HistqnScale *scale = curves_.back().parameters->Scale();
  if (scale && scale->IsAnalog()) {
    char units[kUnitsSize];
    SafeStrCopy(units, scale->Units(), kUnitsSize);
    scaleInfo_ = {units, scale->Min(), scale->Max(), scale->MajorDivisions()};
  }
}

bool GrHistItemImpl::MouseHover(int32_t x, int32_t y) {
  if (!drawn_)
    return false;
  return TakeTarget(x, y);
}

bool GrHistItemImpl::TakeTarget(int32_t x, int32_t y) {
  TrendHoverTarget t = DecodeTrendCode(HitCode(x, y));
  t.x = x;
  t.y = y;
  // A code naming nothing that is there any more is the background.
  if ((t.kind == 1 || t.kind == 2) && !ValidCurve(t.index))
    t = {0, 0, 0, x, y};
  if (t.kind == 2 && t.annotation >= GetAnnotationCount(t.index))
    t = {0, 0, 0, x, y};
  if (t.kind == 3 && (t.index < 0 || t.index >= kTrendButtons))
    t = {0, 0, 0, x, y};
  if (SameTarget(t)) {
    // Still on the same curve, but the read-out has to move to another record; the frame itself
    // stays valid.
    if (t.kind == 1 && t.x != hover_.x) {
      hover_ = t;
      Redraw();
      return true;
    }
    return false;
  }
  if (t.kind == 1 || t.kind == 2) {
    BringToTop(t.index);
    // BringToTop has just moved the curve to the end, so the decoded index is replaced by its new
    // one. The same goes for the annotation below.
    t.index = static_cast<int32_t>(curves_.size()) - 1;
    if (t.kind == 2) {
      std::vector<TrendAnnotation> &list = curves_.back().annotations;
      if (t.annotation != static_cast<int32_t>(list.size()) - 1) {
        ++version_;
        TrendAnnotation a = list[static_cast<size_t>(t.annotation)];
        list.erase(list.begin() + t.annotation);
        list.push_back(a);
        drawn_ = false;
      }
      t.annotation = static_cast<int32_t>(list.size()) - 1;
    }
  }
  hover_ = t;
  Redraw();
  return true;
}

// A button gets its click, a curve gets a label pinned, a label may be closed, and the background
// starts a drag.
bool GrHistItemImpl::LButtonDown(int32_t x, int32_t y, int32_t) {
  // The press acts on what lies under it now. The last hover may be older:
  // no move may have come before the press (a touch, a pointer that jumped
  // in), and a refresh or a reordering may have come after it.
  UpdateFrame();
  TakeTarget(x, y);
  switch (hover_.kind) {
  case 3:
    buttons_[static_cast<size_t>(std::clamp(hover_.index, 0, kTrendButtons - 1))]->Click();
    return true;
  case 1: {
    const ParmHistRecord *r = RecordAt(hover_.index, x);
    if (r) {
      std::vector<TrendAnnotation> &list = curves_[static_cast<size_t>(hover_.index)].annotations;
      ++version_;
      list.push_back({*r, QPoint()});
      // The hover moves to the new label, so pressing again at once does not pin a second one.
      hover_ = {2, hover_.index, static_cast<int32_t>(list.size()) - 1, x, y};
      Redraw();
    }
    return false;
  }
  case 2: {
    if (!ValidCurve(hover_.index) || hover_.annotation < 0 || hover_.annotation >= GetAnnotationCount(hover_.index))
      return false;
    std::vector<TrendAnnotation> &list = curves_[static_cast<size_t>(hover_.index)].annotations;
    const QPoint at = list[static_cast<size_t>(hover_.annotation)].position;
    // The position comes from the frame UpdateFrame has just ensured, and it moved along with its
    // label if TakeTarget reordered the list.
    if (annotator_->HitClose(at.x(), at.y(), x, y)) {
      ++version_;
      list.erase(list.begin() + hover_.annotation);
      // The target no longer exists, so the hover falls back to the background until the mouse
      // reports again.
      hover_ = {0, 0, 0, x, y};
      Redraw();
    }
    return false;
  }
  default:
    dragWindow_ = window_;
    dragStartX_ = x;
    lastDragShift_ = 0;
    // Live mode returns false here, as its window is not to be dragged.
    return window_.GetMode() == 0;
  }
}

// Pans during a drag and relies on LButtonDown having stored the starting window and x. Pulling
// right goes back in time: 50 pixels in a plot of 400 over 8 hours (28800 s) gives a shift of
// -3600 s, one hour earlier.
void GrHistItemImpl::MouseMove(int32_t x, int32_t) {
  const int32_t pw = plot_.right - plot_.left;
  // A plot of no width has nothing to pan.
  if (hover_.kind != 0 || pw <= 0)
    return;
  const double shift = window_.SpanSeconds() * (dragStartX_ - x) / pw;
  if (shift == lastDragShift_)
    return;
  // Starts from the stored window each time, so rounding does not add up over many moves and
  // returning to the start restores it exactly.
  window_ = dragWindow_;
  window_.Shift(shift);
  lastDragShift_ = shift;
  Redraw();
}

void GrHistItemImpl::LButtonUp(int32_t, int32_t) {
  // The owner learns of the panned window here, once per drag; the moves before it merely redraw
  // with the data at hand. A click without movement reports as well.
  if (hover_.kind == 0)
    WindowChanged();
  else if (hover_.kind == 3)
    buttons_[static_cast<size_t>(std::clamp(hover_.index, 0, kTrendButtons - 1))]->Release();
}

} // namespace

// The remainder by 8 is the kind. 41 is 5 × 8 + 1, curve 5; 27 is 3 × 8 + 3, button 3; 154 is 2 ×
// 64 + 3 × 8 + 2, annotation 3 of curve 2. Other remainders give the background. Indexes are not
// checked against what exists; TakeTarget does that.
TrendHoverTarget DecodeTrendCode(uint32_t code) {
  TrendHoverTarget t;
  t.kind = static_cast<int32_t>(code % 8);
  if (t.kind == 1 || t.kind == 3) {
    t.index = static_cast<int32_t>(code / 8);
  } else if (t.kind == 2) {
    t.index = static_cast<int32_t>(code / 64);
    t.annotation = static_cast<int32_t>((code / 8) % 8);
  } else {
    t.kind = 0;
  }
  return t;
}

GrHistItem *CreateGrHistItem(SizedDrawingTools *tools, int32_t width, int32_t height, const HistTimeWindow &window,
                             int32_t id, GrHistItemParent *parent, int32_t labelLevel) {
  // The constructor uses the tools at once, so without them there is no item and the caller must
  // expect null.
  return tools ? new GrHistItemImpl(tools, width, height, window, id, parent, labelLevel) : nullptr;
}
