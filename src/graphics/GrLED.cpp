/*
 * Shows a digital value as a lamp in two sizes, drawn from a picture kept in memory. Each
 * constructor takes the pens and sizes for its scale from a shared slot, then has a callback paint
 * the fixed parts and the off lamp into the picture. From then on Draw, in the common base,
 * repaints only the lamp inside that picture when the value changes, copies the picture out and
 * adds the frames on top. The tools passed in are borrowed and used again at each lamp repaint, so
 * they must outlive the lamp.
 */
#include "graphics/GrLED.h"

#include "base/TextHelpers.h"
#include "graphics/DrawingKit.h"
#include "graphics/GdiplusUtil.h"
#include "graphics/SizedRes.h"

#include <QPainterPath>

#include <algorithm>
#include <memory>

namespace {

// Pixels left in this colour let the page show through, as at the rounded corners.
constexpr ColorRef kLedKey = RGBRef(192, 192, 192);
// Counts the terminating null, hence names of at most 19 characters.
constexpr int32_t kLedNameSize = 20;

/// The three looks of a lamp: outer and inner palette entries of its
/// gradient and the index of its outline.
struct LampLook {
  int32_t outer;
  int32_t inner;
  int32_t outline;
};

/// Blank (grey), off (dark) or on (bright): a value at or below the blank
/// limit is blank, exactly 0 is off, anything else (NaN included) is on.
LampLook LookOfValue(float v) {
  // Tested first, since a blank value is also nonzero. -1e36 is blank while -9.9e35 is on; NaN
  // fails both comparisons and so reaches the last return.
  if (v <= kGrBlankLimit)
    return {2, 3, 0};
  if (v == 0)
    return {17, 16, 2};
  return {15, 14, 1};
}

/// What both lamps share: the picture rendered once over the key colour,
/// the lamp re-rendered in it only when the shown value changes, and the
/// picture drawn with its highlight and selection frames.
template <class Intf> class LampPanel : public Intf {
public:
  void Draw(DrawContext *dc, int32_t x, int32_t y, float value, bool highlight, bool selected) override {
    // Comes before the check of dc, so a null dc still updates the lamp. Without an image context
    // last_ stays as it was, and a later call tries again.
    if (image_->GetImageDC())
      RenderLamp(*image_->GetImageDC(), value);
    if (!dc)
      return;
    image_->Draw(dc, x, y);
    DCStateGuard keep(dc);
    if (highlight) {
      // With a brush selected the outline shapes would be filled and cover the lamp.
      dc->selectobject(StockBrush(kNullStock));
      OutlineHighlight(*dc, x, y);
    }
    // Goes round the reported size, which for the small LED leaves out the cross.
    if (selected)
      DrawFrameOutside(dc, SelectionPen(), x, y, x + this->width, y + this->height, 2);
  }
  int32_t GetRenderCount() const override { return renders_; }

protected:
  /// first: the value taken as shown before the first render, so that the
  /// new lamp shows off at once.
  explicit LampPanel(float first) : last_(first) {}

  /// Paints the lamp for v, unless v is what it shows already.
  void RenderLamp(DrawContext &dc, float v) {
    // Compares values, not looks: going from 1 to 7 paints the same look again. NaN never equals
    // itself, so it repaints at each draw.
    if (v == last_)
      return;
    last_ = v;
    ++renders_;
    PaintLamp(dc, LookOfValue(v));
  }
  // Paints in picture coordinates over the previous look, which is not cleared first.
  virtual void PaintLamp(DrawContext &dc, const LampLook &look) = 0;
  /// Outlines the lamp at (x, y) in the highlight pen (no fill selected).
  virtual void OutlineHighlight(DrawContext &dc, int32_t x, int32_t y) = 0;
  virtual DrawPen *SelectionPen() const = 0;

  // Set by the subclass constructor; Draw uses it unchecked.
  std::unique_ptr<GrMaskedImage> image_;

private:
  float last_;
  int32_t renders_ = 0;
};

// ------------------------------------------------------------ large LED

struct GrLEDSizedRes {
  // body is built from width and height, so those must stay declared above it. At scale 1000 the
  // LED is 245 by 43 pixels and the button (150, 9, 220, 34).
  explicit GrLEDSizedRes(const SizedDrawingTools &t)
      : scale(t.GetScale()), width(t.ScaleX(24500)), height(t.ScaleY(4300)), bodyCorner(t.ScaleX(2900)),
        buttonCorner(t.ScaleX(2100)), button{t.ScaleX(15000), t.ScaleY(900), t.ScaleX(22000), t.ScaleY(3400)},
        body{0, 0, width, height} {
    const int32_t fh = std::max(t.ScaleY(3200), 4);
    labelFont.Reset(MakeFont(fh > 7 ? "Arial Black" : "Small Fonts", fh, false, false, 0));
    const double penWidth = std::max(t.ScaleX(200), 2);
    // Indexed by LampLook::outline: 2 for blank, 19 for on, 18 for off.
    const int32_t penColors[3] = {2, 19, 18};
    for (int i = 0; i < 3; ++i)
      pens[i] = {StdColorRef(penColors[i]), penWidth};
    // The rectangle of button, given by its size: 22000 - 15000 = 7000 and 3400 - 900 = 2500.
    AddRoundRectPath(buttonPath, t.ScaleX(15000), t.ScaleY(900), t.ScaleX(7000), t.ScaleY(2500), buttonCorner,
                     buttonCorner);
    highlightPen.Reset(new DrawPen(kPsSolid, t.ScaleX(600), RGBRef(80, 0, 0)));
  }
  int32_t scale;
  int32_t width, height;
  int32_t bodyCorner, buttonCorner;
  GdiHandle<DrawFont> labelFont;
  GrRect button;
  GrRect body;
  GrSmoothPen pens[3];
  QPainterPath buttonPath;
  GdiHandle<DrawPen> highlightPen;
};

// Holds one set at a time, while LEDs already made keep theirs through res_. Going from scale 1000
// to 1200 and back therefore builds a third set.
SizedResSlot<GrLEDSizedRes> &LedSlot() {
  static SizedResSlot<GrLEDSizedRes> slot;
  return slot;
}

class GrLEDImpl final : public LampPanel<GrLED> {
public:
  // tools must not be null, which CreateGrLED checks. The base starts at 1 so that the first
  // render, of 0, counts as a change.
  GrLEDImpl(const char *name, SizedDrawingTools *tools)
      : LampPanel(1.0f),
        res_(LedSlot().GetSizedRes(*tools, [](const SizedDrawingTools &t) { return new GrLEDSizedRes(t); })),
        tools_(tools) {
    SafeStrCopy(name_, name, kLedNameSize);
    width = res_->width;
    height = res_->height;
    // 245 / 2 gives 122 at scale 1000, so x = 121 is on the label and 122 is not.
    label_ = {0, 0, width / 2, height};
    // image_ is still null while the callback runs, so it paints through the dc it is given. What
    // it reads, such as res_ and name_, must be set before this.
    image_ = std::make_unique<GrMaskedImage>(width, height, kLedKey, [this](DrawContext &dc) {
      DrawGradientFrame(&dc, GrBox(res_->body), tools_->ScaleX(1470), tools_->ScaleY(1075), StdColor(7),
                        StdColor(13));
      // Reaches this class's PaintLamp because its own constructor body is running; from the base
      // constructor the call would hit the pure virtual.
      RenderLamp(dc, 0);
      dc.selectobject(res_->labelFont.Get());
      dc.settextcolor(StdColorRef(1));
      dc.setbkmode(kBkTransparent);
      dc.settextalign(kTaBaseline | kTaLeft);
      dc.textout(tools_->ScaleX(2200), tools_->ScaleX(2900), name_);
    });
  }

  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    EraseRoundPanel(dc, x, y, width, height, res_->bodyCorner, brush);
  }

  // Tests the plain rectangle, so the corners cut off by the rounding count as hits.
  bool HitButton(int32_t x, int32_t y) const override { return PtInGrRect(res_->button, x, y); }
  bool HitLabel(int32_t x, int32_t y) const override { return PtInGrRect(label_, x, y); }
  const void *SharedResources() const override { return res_.get(); }

private:
  /// Paints the lamp button.
  void PaintLamp(DrawContext &dc, const LampLook &look) override {
    DrawGradientFrame(&dc, GrBox(res_->button), tools_->ScaleX(630), tools_->ScaleY(1450), StdColor(look.outer),
                      StdColor(look.inner));
    const GrSmoothPen &pen = res_->pens[look.outline];
    dc.strokepath(res_->buttonPath, pen.color, pen.width);
  }

  void OutlineHighlight(DrawContext &dc, int32_t x, int32_t y) override {
    dc.selectobject(res_->highlightPen.Get());
    dc.roundrect(x + 1, y + 1, x + width - 1, y + height - 1, res_->bodyCorner, res_->bodyCorner);
  }
  DrawPen *SelectionPen() const override { return tools_->GetRedPen(); }

  RefHolder<GrLEDSizedRes> res_;
  SizedDrawingTools *tools_;
  char name_[kLedNameSize] = {};
  GrRect label_;
};

// ------------------------------------------------------------ small LED

struct GrQNLEDSizedRes {
  // At scale 1000 the picture is 30 by 14 pixels and the lamp (0, 4, 20, 14).
  explicit GrQNLEDSizedRes(const SizedDrawingTools &t)
      : scale(t.GetScale()), width(t.ScaleX(3000)), height(t.ScaleY(1375)), corner(t.ScaleX(550)),
        full{0, 0, width, height}, body{0, t.ScaleX(375), t.ScaleX(2000), t.ScaleY(1375)} {
    const int32_t w = std::max(t.ScaleX(210), 2);
    onPen.Reset(new DrawPen(kPsSolid, w, StdColorRef(15)));
    offPen.Reset(new DrawPen(kPsSolid, w, StdColorRef(17)));
    crossPen.Reset(new DrawPen(kPsSolid, w, StdColorRef(17)));
    highlightPen.Reset(new DrawPen(kPsSolid, std::max(t.ScaleX(200), 1), StdColorRef(8)));
    blankPen.Reset(new DrawPen(kPsSolid, w, StdColorRef(2)));
  }
  int32_t scale;
  int32_t width, height, corner;
  GrRect full;
  GrRect body;
  GdiHandle<DrawPen> onPen, offPen, crossPen, highlightPen, blankPen;
};

// Separate from LedSlot, so making a small LED does not displace the large set.
SizedResSlot<GrQNLEDSizedRes> &QNLedSlot() {
  static SizedResSlot<GrQNLEDSizedRes> slot;
  return slot;
}

class GrQNLEDImpl final : public LampPanel<GrQNLED> {
public:
  GrQNLEDImpl(const char *name, SizedDrawingTools *tools)
      : LampPanel(-1.0f),
        res_(QNLedSlot().GetSizedRes(*tools, [](const SizedDrawingTools &t) { return new GrQNLEDSizedRes(t); })),
        tools_(tools) {
    SafeStrCopy(name_, name, kLedNameSize);
    // Stops at the lamp: 30 - 10 = 20 at scale 1000, with the cross from 22 to 29. The picture and
    // Erase take res_->width instead, or the cross would be cut off or left behind.
    width = res_->width - tools->ScaleX(1000);
    height = res_->height;
    body_ = res_->body;
    cross_ = {tools->ScaleX(2200), tools->ScaleX(0), tools->ScaleX(2900), tools->ScaleX(700)};
    image_ = std::make_unique<GrMaskedImage>(res_->width, res_->height, kLedKey, [this](DrawContext &dc) {
      // Painted once only: lamp repaints stay inside body_, to the left of the cross.
      dc.selectobject(res_->crossPen.Get());
      dc.line(cross_.left, cross_.top, cross_.right, cross_.bottom);
      dc.line(cross_.right, cross_.top, cross_.left, cross_.bottom);
      RenderLamp(dc, 0);
    });
  }

  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    EraseRoundPanel(dc, x, y, res_->width, res_->height, res_->corner, brush);
  }

  bool HitBody(int32_t x, int32_t y) const override { return PtInGrRect(body_, x, y); }
  // True for points beyond GetWidth(), so a caller must not discard those beforehand.
  bool HitCross(int32_t x, int32_t y) const override { return PtInGrRect(cross_, x, y); }
  const void *SharedResources() const override { return res_.get(); }

private:
  void PaintLamp(DrawContext &dc, const LampLook &look) override {
    DrawPen *outlines[3] = {res_->blankPen.Get(), res_->offPen.Get(), res_->onPen.Get()};
    DrawGradientFrame(&dc, GrBox(body_), tools_->ScaleX(300), tools_->ScaleY(250), StdColor(look.outer),
                      StdColor(look.inner));
    DCStateGuard keep(&dc);
    // Keeps the rectangle below from filling over the gradient just painted.
    dc.selectobject(StockBrush(kNullStock));
    dc.selectobject(outlines[look.outline]);
    dc.rectangle(body_.left, body_.top, body_.right, body_.bottom);
  }

  void OutlineHighlight(DrawContext &dc, int32_t x, int32_t y) override {
    dc.selectobject(res_->highlightPen.Get());
    dc.rectangle(x + body_.left, y + body_.top, x + body_.right, y + body_.bottom);
  }
  DrawPen *SelectionPen() const override { return GetGlobalGraphics()->GetPalettePen(9); }

  RefHolder<GrQNLEDSizedRes> res_;
  SizedDrawingTools *tools_;
  char name_[kLedNameSize] = {};
  GrRect body_;
  GrRect cross_;
};

} // namespace

// Null tools give null. StartGdiplus comes first because the constructor already paints.
GrLED *CreateGrLED(const char *name, SizedDrawingTools *tools) {
  StartGdiplus();
  return tools ? new GrLEDImpl(name, tools) : nullptr;
}

GrQNLED *CreateGrQNLED(const char *name, SizedDrawingTools *tools) {
  StartGdiplus();
  return tools ? new GrQNLEDImpl(name, tools) : nullptr;
}
