/*
 * Draws three kinds of bar graph panel, each as a ready-made picture with the current value put
 * over it. A panel's constructor copies its texts, works out its rectangles and paints what stays
 * the same into a masked image. Draw then copies that image, calls the class's DrawValue for the
 * changing part and adds the highlight and selection frames. Sizes, fonts and the outline come
 * from a resource set shared by the panels of one class and scale. Rectangles and hit tests are
 * relative to the panel's top-left corner. The range fit functions measure a text in the label
 * font without needing a panel.
 */
#include "graphics/GrBarGraph.h"

#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "graphics/DrawingKit.h"
#include "graphics/GdiplusUtil.h"
#include "graphics/SizedRes.h"

#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

namespace {

// The mask is built from this colour, so the picture code must not paint a visible part of a panel
// in exactly this grey.
constexpr ColorRef kBarKey = RGBRef(192, 192, 192);
// Buffer length with the terminator, which leaves 19 characters for a name, a unit or a range end.
constexpr int32_t kBarTextSize = 20;
constexpr int32_t kBarValueSize = 256;

/// The panel's logical sizes: width, height, corner, font height, bold
/// font height.
struct BarPanelSizes {
  // Logical units, which ScaleX turns into pixels: at scale 1000 a width of 15929 becomes 159.
  int32_t w, h, c, f, g;
};

/// What the panels of one class share at one scale: sizes, fonts, the
/// outline's pen and path.
struct BarSizedRes {
  BarSizedRes(const SizedDrawingTools &t, const BarPanelSizes &s)
      : scale(t.GetScale()), width(t.ScaleX(s.w)), height(t.ScaleX(s.h)), corner(t.ScaleX(s.c)),
        frame{0, 0, width, height} {
    // Heights are held at 4 or more however small the scale, and at 7 or less the small face
    // replaces Arial. For the large panel at scale 1000, 3186 gives 32 and so Arial.
    const int32_t f = std::max(t.ScaleX(s.f), 4), g = std::max(t.ScaleX(s.g), 4);
    labelFont.Reset(MakeFont(f > 7 ? "Arial" : "Small Fonts", f, false, false, 0));
    titleFont.Reset(MakeFont(f > 7 ? "Arial Black" : "Small Fonts", f, false, false, 0));
    boldFont.Reset(MakeFont(f > 7 ? "Arial" : "Small Fonts", g, true, false, 0));
    outline = {StdColor(12).Scale(0.75).ToColorRef(), static_cast<double>(std::max(t.ScaleX(200), 1))};
    // The path starts at (0, 0), so it fits the panel's own picture and not a target where the
    // panel lies elsewhere.
    AddRoundRectPath(path, 0, 0, width, height, corner, corner);
  }
  int32_t scale;
  int32_t width, height, corner;
  GdiHandle<DrawFont> labelFont, titleFont, boldFont;
  // Built from width and height in the constructor's initializer list, so those two must stay
  // declared before it.
  GrRect frame;
  GrSmoothPen outline;
  QPainterPath path;
};

// One type per class, each with its own slot.
struct GrBarGraphSizedRes : BarSizedRes {
  explicit GrBarGraphSizedRes(const SizedDrawingTools &t) : BarSizedRes(t, {15929, 24425, 4248, 3186, 4248}) {}
};
struct GrQNBarGraphSizedRes : BarSizedRes {
  explicit GrQNBarGraphSizedRes(const SizedDrawingTools &t) : BarSizedRes(t, {7825, 12000, 2087, 1565, 2087}) {}
};
struct GrQNSmallBarGraphSizedRes : BarSizedRes {
  explicit GrQNSmallBarGraphSizedRes(const SizedDrawingTools &t) : BarSizedRes(t, {7964, 4000, 2124, 1593, 2124}) {}
};

template <typename Res> RefHolder<Res> BarRes(const SizedDrawingTools &tools) {
  // A static inside a template exists once per type, so each resource struct gets its own slot.
  // That is why the three structs are separate types although they differ only in their numbers.
  static SizedResSlot<Res> slot;
  return slot.GetSizedRes(tools, [](const SizedDrawingTools &t) { return new Res(t); });
}

/// Shade 0.75 and 0.85 of the lavender: the panels' edges.
GrColor BarShade(double factor) { return StdColor(12).Scale(factor); }

/// The panels' two gradient frames, cx by cy wide: the lavender edge round
/// the whole panel, then the white face below the title band of height top.
void DrawPanelFrames(DrawContext &dc, int32_t width, int32_t height, int32_t top, int32_t cx, int32_t cy) {
  // GrBox takes left, right, top, bottom here, unlike GrRect with left, top, right, bottom. The
  // face is painted second because it covers the lower part of the first frame.
  DrawGradientFrame(&dc, GrBox(0, width, 0, height), cx, cy, BarShade(0.75), StdColor(12));
  DrawGradientFrame(&dc, GrBox(0, width, top, height), cx, cy, BarShade(0.85), StdColor(1));
}

/// Fills with a horizontal gradient between two points, as the panels'
/// side bands are painted.
void BarBand(DrawContext &dc, double x, double y, double w, double h, QPointF from, GrColor c1, QPointF to,
             GrColor c2) {
  // The gradient points are in the same picture coordinates as the rectangle, not relative to it.
  dc.fillgradient(QRectF(x, y, w, h), from, c1.ToColorRef(), to, c2.ToColorRef());
}

/// The scale beside the bar: a bracket from top to bottom with ticks every t
/// pixels, in the lavender pen.
void DrawBarScale(DrawContext &dc, int32_t t, int32_t sx, int32_t top, int32_t bottom) {
  // t must be at least 1, or the tick loop would never reach bottom; the callers clamp it. The
  // ends get marks of length t and the steps between them half of that. In the large panel at
  // scale 1000, top 74, bottom 181 and t 10 put ticks at 84, 94 and on to 174.
  dc.selectobject(GetGlobalGraphics()->GetPalettePen(12));
  dc.moveto(sx - t, top);
  dc.lineto(sx, top);
  dc.lineto(sx, bottom);
  dc.moveto(sx - t, bottom);
  dc.lineto(sx, bottom);
  for (int32_t y = top + t; y < bottom; y += t)
    dc.line(sx - t / 2, y, sx, y);
}

/// The range's ends and the units beside the scale.
void DrawBarLabels(DrawContext &dc, const BarSizedRes &res, int32_t t, int32_t sx, int32_t top, int32_t bottom,
                   const char *minText, const char *maxText, const char *units) {
  dc.selectobject(res.labelFont.Get());
  dc.settextcolor(StdColorRef(12));
  dc.setbkmode(kBkTransparent);
  // With baseline alignment the range ends stand on the bracket's end lines, the minimum at the
  // bottom and the maximum at the top. The units follow four ticks below the top.
  dc.settextalign(kTaBaseline | kTaLeft);
  dc.textout(sx + t, bottom, minText);
  dc.textout(sx + t, top, maxText);
  dc.selectobject(res.titleFont.Get());
  dc.textout(sx + t, top + 4 * t, units);
}

/// A box's two diagonals, or its outline, in the white pen.
void DrawCrossBox(DrawContext &dc, const GrRect &r) {
  dc.selectobject(GetGlobalGraphics()->GetPalettePen(1));
  dc.line(r.left, r.top, r.right, r.bottom);
  dc.line(r.right, r.top, r.left, r.bottom);
}
void DrawEmptyBox(DrawContext &dc, const GrRect &r) {
  dc.selectobject(GetGlobalGraphics()->GetPalettePen(1));
  // The null brush leaves the title band visible inside the box.
  dc.selectobject(StockBrush(kNullStock));
  dc.rectangle(r.left, r.top, r.right, r.bottom);
}

/// f limited to 0..1: not below 1 (NaN included) gives 1, not above 0
/// gives 0.
float BarFractionAt(const GrRect &bar, int32_t y) {
  // Dividing as float keeps a bar of no height from trapping: the result is then infinite or NaN
  // and the tests below still settle it. With top 75 and bottom 180, y = 127 gives 53 / 105, about
  // 0.5, while y = 75 gives 1 and y = 180 gives 0.
  const float f = static_cast<float>(bar.bottom - y) / static_cast<float>(bar.bottom - bar.top);
  // Written as a negated comparison so that NaN, for which every ordered comparison is false, also
  // ends here.
  if (!(f < 1))
    return 1;
  if (f <= 0)
    return 0;
  return f;
}

/// What the three panels share: the resource set, the picture and the
/// frames drawn over it.
template <typename Iface, typename Res> class BarPanel : public Iface {
public:
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    EraseRoundPanel(dc, x, y, this->width, this->height, res_->corner, brush);
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, float fraction, const char *text, bool highlight,
            bool selected) override {
    if (!dc)
      return;
    // The picture goes first, since the value, the bar and the frames are drawn on top of it. A
    // null text is passed on as an empty one, so DrawValue never has to check for it.
    image_->Draw(dc, x, y);
    DCStateGuard keep(dc);
    DrawValue(*dc, x, y, fraction, text ? text : "");
    if (highlight) {
      // Half the pen's width is taken off each side so that the thick line, centred on its path,
      // stays within the panel. The null brush keeps the rounded rectangle from filling over the
      // value.
      const int32_t half = tools_->GetThickWidth() / 2;
      const int32_t c = static_cast<int32_t>(res_->corner * 0.5);
      dc->selectobject(StockBrush(kNullStock));
      dc->selectobject(tools_->GetNavyPen());
      dc->roundrect(x + half, y + half, x + this->width - half, y + this->height - half, c, c);
    }
    if (selected)
      DrawFrameOutside(dc, tools_->GetRedPen(), x, y, x + this->width, y + this->height, 2);
  }

  const void *SharedResources() const override { return res_.get(); }

  bool FitsValue(std::string_view text) const override {
    // Measured in the title font, the one the DrawValue methods select, so the two must change
    // together.
    return TextFitsRoom(tools_->GetBackDC(), res_->titleFont.Get(), text, ValueRoom());
  }

protected:
  // The size is copied from the shared set at once, because the derived constructors use width and
  // height for their layout.
  explicit BarPanel(SizedDrawingTools *tools) : tools_(tools), res_(BarRes<Res>(*tools)) {
    this->width = res_->width;
    this->height = res_->height;
  }
  /// Paints the picture with render, then builds the mask of its key.
  template <typename Render> void RenderBackground(Render render) {
    // The render functions capture constructor locals by reference, so they have to run within
    // this call. Members that a render function reads, such as the texts and box rectangles, must
    // be set before it.
    image_ = std::make_unique<GrMaskedImage>(this->width, this->height, kBarKey, [&](DrawContext &dc) {
      DCStateGuard keep(&dc);
      render(dc);
    });
  }
  // Draws what changes from call to call; (x, y) is the panel's top-left on the target.
  virtual void DrawValue(DrawContext &dc, int32_t x, int32_t y, float fraction, const char *text) = 0;
  /// The width a value text may take.
  virtual int32_t ValueRoom() const = 0;

  /// The value text centred across at y (from the panel's left edge when
  /// wider), in the target's own background mode and alignment, then the
  /// bar filled from the bottom by fraction.
  void DrawTextAndBar(DrawContext &dc, int32_t x, int32_t y, float fraction, const char *text, int32_t textY) {
    dc.selectobject(res_->titleFont.Get());
    dc.settextcolor(StdColorRef(5));
    // A panel 159 wide and a text 60 wide give an offset of 49. A text wider than the panel would
    // give a negative one, which is raised to 0.
    const int32_t dx = std::max((this->width - dc.textextent(text).width()) / 2, 0);
    dc.textout(x + dx, y + textY, text);
    // Clamping would let NaN through, and converting it to an integer is undefined, so an unknown
    // fraction shows the text without a bar.
    if (std::isnan(fraction))
      return;
    fraction = std::clamp(fraction, 0.0f, 1.0f);
    // The height is cut to whole pixels: a bar 105 high at 0.5 fills 52, and at 0.005 it fills
    // none. Fractions above 1 fill the whole bar.
    const int32_t fill = static_cast<int32_t>(static_cast<float>(bar_.bottom - bar_.top) * fraction);
    if (fill > 0)
      dc.fillrect(QRect(x + bar_.left, y + bar_.bottom - fill, bar_.right - bar_.left, fill), StdColorRef(5));
  }

  // Not owned, and read again for offsets and pens at each draw, so the tools must outlive the
  // panel. Its picture keeps the scale of construction, so the tools should still have that scale
  // when it is drawn.
  SizedDrawingTools *tools_;
  RefHolder<Res> res_;
  std::unique_ptr<GrMaskedImage> image_;
  // Relative to the panel and set by the classes that show a bar; the small monitor leaves it
  // alone and never calls DrawTextAndBar.
  GrRect bar_;
};

// ------------------------------------------------------------ bar graph

class GrBarGraphImpl final : public BarPanel<GrBarGraph, GrBarGraphSizedRes> {
public:
  GrBarGraphImpl(const char *name, const char *units, const char *minText, const char *maxText,
                 SizedDrawingTools *tools)
      : BarPanel(tools) {
    SafeStrCopy(name_, name, kBarTextSize);
    SafeStrCopy(units_, units, kBarTextSize);
    SafeStrCopy(min_, minText, kBarTextSize);
    SafeStrCopy(max_, maxText, kBarTextSize);
    const SizedDrawingTools &t = *tools;
    title_ = {0, 0, width, t.ScaleX(3500)};
    bar_ = {t.ScaleX(3000), t.ScaleX(7500), t.ScaleX(5000), t.ScaleX(18000)};
    // Same height as the bar but reaching further right, over the scale beside it: at scale 1000
    // the bar spans 30 to 50 across and the hit area 30 to 70.
    barHit_ = {t.ScaleX(3000), t.ScaleX(7500), t.ScaleX(7000), t.ScaleX(18000)};
    RenderBackground([&](DrawContext &dc) {
      const GrColor white = StdColor(1);
      DrawPanelFrames(dc, width, height, t.ScaleX(3500), t.ScaleX(1274), t.ScaleY(1954));
      // bx is the width of each side band and iw what remains between them, so the bands and the
      // middle together make up the full width.
      const int32_t bx = t.ScaleX(1274), h2 = height - t.ScaleX(3500), iw = width - 2 * bx, t2 = t.ScaleY(3500);
      BarBand(dc, 1, t2, bx, h2 - 2 * t2, QPointF(1, 0), BarShade(0.85), QPointF(bx + 1, 0), white);
      BarBand(dc, bx + iw, t2, bx, h2 - 2 * t2, QPointF(bx + iw - 1, 0), white, QPointF(width, 0), BarShade(0.85));
      // With white at both ends this is a flat fill, which clears the middle of the face just
      // below the title band.
      BarBand(dc, bx, t2, iw, 2 * t2, QPointF(bx, 0), white, QPointF(bx + iw, 0), white);
      // Stroked after the bands, which would otherwise cover parts of the outline.
      dc.strokepath(res_->path, res_->outline.color, res_->outline.width);
      dc.selectobject(res_->titleFont.Get());
      dc.settextcolor(white.ToColorRef());
      dc.setbkmode(kBkTransparent);
      dc.settextalign(kTaBaseline | kTaLeft);
      dc.textout(t.ScaleX(2200), t.ScaleX(2900), name_);
      // FitsBarGraphRange repeats this tick and scale position; change them in both places or the
      // fit test no longer matches the drawing.
      const int32_t tick = std::max(t.ScaleX(1000), 1), sx = t.ScaleX(6372);
      const int32_t top = t.ScaleX(7434), bottom = t.ScaleX(18053);
      DrawBarScale(dc, tick, sx, top, bottom);
      DrawBarLabels(dc, *res_, tick, sx, top, bottom, min_, max_, units_);
    });
  }

  bool HitBar(int32_t x, int32_t y) const override { return PtInGrRect(barHit_, x, y); }
  float PosToFraction(int32_t, int32_t y) const override { return BarFractionAt(bar_, y); }
  bool HitTitle(int32_t x, int32_t y) const override { return PtInGrRect(title_, x, y); }

private:
  void DrawValue(DrawContext &dc, int32_t x, int32_t y, float fraction, const char *text) override {
    DrawTextAndBar(dc, x, y, fraction, text, tools_->ScaleX(19000));
  }
  // Leaves out the shaded band on either side: at scale 1000, 159 - 2 × 13 = 133 pixels.
  int32_t ValueRoom() const override { return width - 2 * tools_->ScaleX(1274); }

  char name_[kBarTextSize] = {}, units_[kBarTextSize] = {}, min_[kBarTextSize] = {}, max_[kBarTextSize] = {};
  GrRect barHit_, title_;
};

// ------------------------------------------------------------ large monitor

class GrQNBarGraphImpl final : public BarPanel<GrQNBarGraph, GrQNBarGraphSizedRes> {
public:
  GrQNBarGraphImpl(const char *units, const char *minText, const char *maxText, SizedDrawingTools *tools)
      : BarPanel(tools) {
    SafeStrCopy(units_, units, kBarTextSize);
    SafeStrCopy(min_, minText, kBarTextSize);
    SafeStrCopy(max_, maxText, kBarTextSize);
    const SizedDrawingTools &t = *tools;
    cross_ = {t.ScaleX(5738), t.ScaleX(521), t.ScaleX(6782), t.ScaleX(1565)};
    collapse_ = {t.ScaleX(4174), t.ScaleX(521), t.ScaleX(5217), t.ScaleX(1565)};
    bar_ = {t.ScaleX(1276), t.ScaleX(3682), t.ScaleX(2258), t.ScaleX(8838)};
    const int32_t tick = std::max(t.ScaleX(491), 1);
    // Counted in ticks and larger than the bar, so a point can hit above or below it;
    // PosToFraction then limits the result. At scale 1000 the tick is 5 and the area runs from 35
    // to 95 down, the bar from 37 to 88, so y = 92 counts as 0.
    barHit_ = {0, 7 * tick, 9 * tick, 19 * tick};
    RenderBackground([&](DrawContext &dc) {
      const GrColor white = StdColor(1);
      DrawPanelFrames(dc, width, height, t.ScaleX(1719), t.ScaleX(641), t.ScaleY(960));
      const int32_t bx = t.ScaleX(641), t2 = t.ScaleY(1719), h2 = height - t.ScaleX(1719), iw = width - 2 * bx;
      const int32_t band = h2 - t.ScaleY(960);
      BarBand(dc, bx, t2, iw, 2 * t2, QPointF(bx, 0), white, QPointF(bx + iw, 0), white);
      BarBand(dc, bx + iw, t2, bx, band, QPointF(bx + iw - 1, 0), white, QPointF(width, 0), BarShade(0.85));
      BarBand(dc, 1, t2, bx, band, QPointF(1, 0), BarShade(0.85), QPointF(bx + 1, 0), white);
      dc.strokepath(res_->path, res_->outline.color, res_->outline.width);
      DrawCrossBox(dc, cross_);
      DrawEmptyBox(dc, collapse_);
      // FitsQNBarGraphRange uses the same scale position and tick, so they have to be changed
      // together.
      const int32_t sx = t.ScaleX(3130), top = t.ScaleX(3652), bottom = t.ScaleX(8869);
      DrawBarScale(dc, tick, sx, top, bottom);
      DrawBarLabels(dc, *res_, tick, sx, top, bottom, min_, max_, units_);
    });
  }

  bool HitBar(int32_t x, int32_t y) const override { return PtInGrRect(barHit_, x, y); }
  float PosToFraction(int32_t, int32_t y) const override { return BarFractionAt(bar_, y); }
  bool HitCollapse(int32_t x, int32_t y) const override { return PtInGrRect(collapse_, x, y); }
  bool HitCross(int32_t x, int32_t y) const override { return PtInGrRect(cross_, x, y); }

private:
  void DrawValue(DrawContext &dc, int32_t x, int32_t y, float fraction, const char *text) override {
    DrawTextAndBar(dc, x, y, fraction, text, tools_->ScaleX(9334));
  }
  int32_t ValueRoom() const override { return width - 2 * tools_->ScaleX(641); }

  char units_[kBarTextSize] = {}, min_[kBarTextSize] = {}, max_[kBarTextSize] = {};
  GrRect cross_, collapse_, barHit_;
};

// ------------------------------------------------------------ small monitor

class GrQNSmallBarGraphImpl final : public BarPanel<GrQNSmallBarGraph, GrQNSmallBarGraphSizedRes> {
public:
  GrQNSmallBarGraphImpl(const char *units, SizedDrawingTools *tools) : BarPanel(tools) {
    SafeStrCopy(units_, units, kBarTextSize);
    const SizedDrawingTools &t = *tools;
    cross_ = {t.ScaleX(5840), t.ScaleX(531), t.ScaleX(6902), t.ScaleX(1593)};
    expand_ = {t.ScaleX(4248), t.ScaleX(531), t.ScaleX(5309), t.ScaleX(1593)};
    RenderBackground([&](DrawContext &dc) {
      const GrColor white = StdColor(1);
      DrawPanelFrames(dc, width, height, t.ScaleX(1750), t.ScaleX(637), t.ScaleY(1177));
      // The value track.
      const int32_t bx = t.ScaleX(637), iw = width - 2 * bx, ya = t.ScaleX(1770), hh = t.ScaleX(1327);
      BarBand(dc, 0, ya, bx, hh, QPointF(0, ya), BarShade(0.85), QPointF(bx + 1, ya), white);
      BarBand(dc, width - bx, ya, bx, hh, QPointF(width, 0), BarShade(0.85), QPointF(width - bx - 1, 0), white);
      BarBand(dc, bx, ya, iw, hh, QPointF(bx, ya), white, QPointF(bx + iw, ya), white);
      dc.strokepath(res_->path, res_->outline.color, res_->outline.width);
      DrawCrossBox(dc, cross_);
      DrawEmptyBox(dc, expand_);
    });
  }

  bool HitExpand(int32_t x, int32_t y) const override { return PtInGrRect(expand_, x, y); }
  bool HitCross(int32_t x, int32_t y) const override { return PtInGrRect(cross_, x, y); }

private:
  // This panel has no bar, so the fraction is ignored. The units are joined to the value here at
  // each draw instead of being painted into the picture.
  void DrawValue(DrawContext &dc, int32_t x, int32_t y, float, const char *text) override {
    char value[kBarValueSize];
    const int n = FormatText(value, kBarValueSize, "%s %s", text, units_);
    // A failed format leaves no usable length, so nothing is drawn over the empty track.
    if (n < 0)
      return;
    dc.selectobject(res_->titleFont.Get());
    dc.settextcolor(StdColorRef(5));
    dc.setbkmode(kBkTransparent);
    dc.settextalign(kTaLeft | kTaTop);
    dc.textout(x + tools_->ScaleX(1062), y + tools_->ScaleY(1593), std::string_view(value, static_cast<size_t>(n)));
  }
  // The text starts at 1062 and may run up to the right side band: at scale 1000, 80 - 6 - 11 = 63
  // pixels.
  int32_t ValueRoom() const override { return width - tools_->ScaleX(637) - tools_->ScaleX(1062); }

  char units_[kBarTextSize] = {};
  GrRect cross_, expand_;
};

/// Whether a range end's text fits from the scale (sx and tick t) to the
/// side band (of width band) of a panel of the class Res.
template <typename Res>
bool FitsRange(SizedDrawingTools *tools, std::string_view text, int32_t sx, int32_t t, int32_t band) {
  // Takes the class's shared set, so the check works before a panel of that class exists. The
  // label starts one tick right of the scale: for the large panel at scale 1000 the room is 159 -
  // 13 - (64 + 10) = 72 pixels.
  const RefHolder<Res> res = BarRes<Res>(*tools);
  return TextFitsRoom(tools->GetBackDC(), res->labelFont.Get(), text, res->width - band - (sx + t));
}

} // namespace

bool FitsBarGraphRange(SizedDrawingTools *tools, std::string_view text) {
  // Without tools there is nothing to measure with, and the text counts as fitting.
  return !tools || FitsRange<GrBarGraphSizedRes>(tools, text, tools->ScaleX(6372), std::max(tools->ScaleX(1000), 1),
                                                  tools->ScaleX(1274));
}

bool FitsQNBarGraphRange(SizedDrawingTools *tools, std::string_view text) {
  return !tools || FitsRange<GrQNBarGraphSizedRes>(tools, text, tools->ScaleX(3130), std::max(tools->ScaleX(491), 1),
                                                    tools->ScaleX(641));
}

GrBarGraph *CreateGrBarGraph(const char *name, const char *units, const char *minText, const char *maxText,
                             SizedDrawingTools *tools) {
  // Started before the constructor runs, because that already paints the picture. Null tools give
  // a null result; otherwise the caller owns the new panel.
  StartGdiplus();
  return tools ? new GrBarGraphImpl(name, units, minText, maxText, tools) : nullptr;
}

GrQNBarGraph *CreateGrQNBarGraph(const char *units, const char *minText, const char *maxText,
                                 SizedDrawingTools *tools) {
  StartGdiplus();
  return tools ? new GrQNBarGraphImpl(units, minText, maxText, tools) : nullptr;
}

GrQNSmallBarGraph *CreateGrQNSmallBarGraph(const char *units, SizedDrawingTools *tools) {
  StartGdiplus();
  return tools ? new GrQNSmallBarGraphImpl(units, tools) : nullptr;
}
