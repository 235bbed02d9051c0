/*
 * Turns recorded values into pixels in two stages: Render maps times and values through TrendTimeX
 * and TrendValueY into masks or polylines for one window, and Draw or DrawHitMask later copies or
 * strokes that result, moved sideways by the offsets FindReuse works out. Render therefore has to
 * run before a curve shows, and again after a Resize or a change of span. The two scales keep no
 * picture and work out axis, ticks and labels at each Draw. Analog curves share palette brushes
 * cached here, while the scales borrow a HistDrawingTools by pointer, which must outlive them.
 */
#include "graphics/GrTrendDrawing.h"

#include "base/FileTime.h"
#include "base/NumberText.h"
#include "base/TextUtils.h"
#include "graphics/DrawingKit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The second modulo brings negative remainders into range: with 32 entries, -1 gives -1 + 32 = 31,
// and 33 gives 1. TrendBrush relies on this to index its arrays.
int32_t TrendEntry(int32_t k) { return ((k % kTrendColorCount) + kTrendColorCount) % kTrendColorCount; }

/// One palette's brushes, made on first use.
DrawBrush *TrendBrush(int32_t k, bool dark) {
  // Static arrays, so a pointer handed out stays valid after the call; curves keep such pointers
  // without owning them.
  static std::array<std::unique_ptr<DrawBrush>, kTrendColorCount> darkBrushes, lightBrushes;
  auto &slot = (dark ? darkBrushes : lightBrushes)[static_cast<size_t>(TrendEntry(k))];
  if (!slot)
    slot = std::make_unique<DrawBrush>(dark ? TrendDarkColor(k) : TrendLightColor(k));
  return slot.get();
}

// The escapement is in tenths of a degree, so 900 turns the text a quarter turn to read upward.
DrawFont *TrendFont(int32_t height, bool bold, int32_t escapement) {
  return MakeFont(height > 7 ? "Arial" : "Small Fonts", height, bold, false, escapement);
}

/// a × b / c in 128 bits, truncated, for a window's times and a plot's
/// pixels; c above 0.
int64_t MulDiv(int64_t a, int64_t b, int64_t c) {
  // The product is formed before dividing, so no precision is lost: 600 pixels × 6 minutes / 60
  // minutes gives 60. The 128-bit type keeps a wide plot times a long span from overflowing.
  const __int128 v = static_cast<__int128>(a) * b / c;
  return static_cast<int64_t>(std::clamp<__int128>(v, INT64_MIN, INT64_MAX));
}

/// The pixel shift of a window against the rendered one: none when the span
/// differs or they do not overlap; else the destination and source offsets
/// and the width to copy.
struct Reuse {
  bool usable = false;
  int32_t destination = 0;
  int32_t source = 0;
  int32_t copy = 0;
};

// Decides whether a picture rendered for one window can serve another of the same length. The
// default result has usable false, which callers take as nothing to draw until the next Render.
Reuse FindReuse(FILETIME s, FILETIME e, FILETIME renderedStart, FILETIME renderedEnd, int32_t width) {
  Reuse r;
  const int64_t span = static_cast<int64_t>(e - s);
  // The order test comes first, so the span used as a divisor below is above 0.
  if (e <= s || span != static_cast<int64_t>(renderedEnd - renderedStart) || width <= 0)
    return r;
  const FILETIME R = renderedStart;
  if (s == R) {
    r = {true, 0, 0, width};
  } else if (R < s && s < renderedEnd) {
    // A later window moves the picture left: 6 minutes into an hour on 600 pixels skips the first
    // 60 source columns and copies 540. As s lies before renderedEnd, the shift stays below the
    // width and at least one column remains.
    const auto shift = static_cast<int32_t>(MulDiv(width, static_cast<int64_t>(s - R), span));
    r = {true, 0, shift, width - shift};
  } else if (s < R && R < e) {
    // An earlier window moves the picture right: the same 6 minutes leave 60 columns empty at the
    // left and copy 540 from source column 0.
    const auto shift = static_cast<int32_t>(MulDiv(width, static_cast<int64_t>(R - s), span));
    r = {true, shift, 0, width - shift};
  }
  return r;
}

// ------------------------------------------------------------ value scale

class GrScalesImpl final : public GrScales {
public:
  // Needs a non-null tools, which CreateGrScales checks; a null drawing is accepted and makes Draw
  // do nothing. The floors of 2 keep the inset and ticks visible at small scales.
  GrScalesImpl(SizedDrawingTools *tools, HistDrawingTools *drawing)
      : tools_(tools), width_(tools->ScaleX(10000)), inset_(std::max(tools->ScaleX(500), 2)),
        tick_(std::max(tools->ScaleX(1200), 2)), drawing_(drawing) {}

  int32_t GetWidth() const override { return width_; }

  void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t height, const char *title, float min, float max,
            int32_t divisions) override {
    if (!dc || !drawing_)
      return;
    // Keeps the divisions by this count below from dividing by zero.
    divisions = std::max(divisions, 1);
    DCStateGuard keep(dc);
    dc->selectobject(StockBrush(kWhiteStock));
    dc->selectobject(StockPen(kBlackStock));
    dc->setbkmode(kBkTransparent);
    dc->settextalign(kTaLeft | kTaTop);
    dc->selectobject(drawing_->labelFont.Get());
    dc->settextcolor(StdColorRef(2));
    // The axis stands one inset in from the right edge of the scale area, and b is the plot's
    // bottom, where min is drawn.
    const int32_t a = x + width_ - inset_, b = y + height;
    const float range = max - min;
    dc->line(a, b, a, y);
    for (int32_t i = 0; i <= divisions; ++i) {
      // Computed afresh from i, so rounding does not add up and the last tick lands exactly on y.
      // With height 400 and 4 divisions the ticks are 100 pixels apart; the 64-bit product avoids
      // overflow.
      const auto t = static_cast<int32_t>(b - int64_t{height} * i / divisions);
      dc->line(a, t, a - tick_, t);
      const float v = static_cast<float>(i) * range / static_cast<float>(divisions) + min;
      // Without decimals, or in a shorter form where the scale has no room
      // for that.
      const std::string label = FitNumberText(static_cast<double>(v), 0, [&](std::string_view text) {
        // The room left once the axis inset, the tick and the gap beside it are taken: a width of
        // 100, inset 5 and tick 12 leave 78 pixels. A wider label would start left of x.
        return dc->textextent(text).width() <= width_ - 2 * inset_ - tick_;
      });
      const QSize extent = dc->textextent(label);
      // Right-aligned beside the tick by subtracting the measured width, and centred on it by half
      // the text height.
      dc->textout(a - (tick_ + inset_ + extent.width()), t - extent.height() / 2, label);
    }
    // The title runs upward; its start lies half its length below the
    // point 45 per cent down the scale.
    dc->selectobject(drawing_->verticalFont.Get());
    dc->settextcolor(StdColorRef(0));
    const QSize extent = dc->textextent(title ? title : "");
    // For height 400 the middle is at y + 180, so a title 60 long starts at y + 210 and ends at y
    // + 150.
    dc->textout(x, y + height * 45 / 100 + extent.width() / 2, title ? title : "");
  }

private:
  [[maybe_unused]] SizedDrawingTools *tools_;
  int32_t width_;
  int32_t inset_;
  int32_t tick_;
  HistDrawingTools *drawing_;
};

// ------------------------------------------------------------ time scale

class DrawTScalesImpl final : public DrawTScales {
public:
  // Dereferences tools, so CreateDrawTScales tests it first. The offset is the gap between the
  // plot's bottom and the axis line.
  DrawTScalesImpl(SizedDrawingTools *tools, HistDrawingTools *drawing)
      : tools_(tools), drawing_(drawing), height_(tools->ScaleX(8000)), offset_(std::max(tools->ScaleX(500), 2)),
        tick_(std::max(tools->ScaleX(1200), 2)) {}

  int32_t GetHeight() const override { return height_; }

  void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t width, const HistTimeWindow &window) override {
    if (!dc || !drawing_)
      return;
    DCStateGuard keep(dc);
    dc->selectobject(GetGlobalGraphics()->GetPaletteBrush(1));
    dc->selectobject(StockPen(kBlackStock));
    dc->setbkmode(kBkTransparent);
    dc->settextalign(kTaLeft | kTaTop);
    const int32_t y0 = y + offset_;
    dc->line(x, y0, x + width, y0);
    const int32_t n = window.SpanSteps();
    // Mode 1 counts steps back from the window's end; other modes count outward from its centre.
    const bool anchored = window.GetMode() == 1;
    // The time of the end or the centre, with its leader.
    dc->selectobject(drawing_->fontOfB.Get());
    dc->settextcolor(StdColorRef(0));
    const char *time = FileTimeToZoneTime(anchored ? window.EndTime() : window.CentreTime());
    const QSize extent = dc->textextent(time);
    const int32_t w = extent.width(), h = extent.height();
    const int32_t xc = anchored ? x + width : x + width / 2;
    // The time stands a quarter of its own width away from the leader: left of it at the end, so
    // it stays inside the plot's right edge, and right of it at the centre.
    const int32_t textX = anchored ? x + width - w - w / 4 : xc + w / 4, textY = y0 + height_ - h - 1;
    dc->textout(textX, textY, time);
    dc->moveto(xc, y0);
    dc->lineto(xc, y0 + 2 * tick_);
    // The leader bends to the side of the text that faces it, at half the text's height.
    dc->lineto(anchored ? textX + w + 1 : textX, textY + h / 2);
    // The steps.
    dc->selectobject(drawing_->fontOfA.Get());
    dc->settextcolor(StdColorRef(2));
    // Draws one tick with its label centred below; `at` is the pixel column and i the number of
    // steps from the anchor.
    const auto tick = [&](int32_t at, int32_t i) {
      dc->line(at, y0, at, y0 + tick_);
      const char *label = window.StepLabel(i);
      dc->textout(at - dc->textextent(label).width() / 2, y0 + tick_, label);
    };
    if (anchored) {
      // Starts at 1 because the leader marks the end, and stops before n so the left edge gets no
      // tick. Twelve steps on 600 pixels give 11 ticks, 50 apart. With n below 2 the body never
      // runs, so n is not a zero divisor.
      for (int32_t i = 1; i < n; ++i)
        tick(x + width - static_cast<int32_t>(std::trunc(static_cast<float>(i) * (static_cast<float>(width) / n))), i);
    } else {
      // Half the steps lie on either side: 12 steps on 600 pixels give 5 ticks each way, 50 apart,
      // while 3 steps give m = 1 and leave the leader alone. Both sides share one label for the
      // same distance.
      const int32_t m = n / 2;
      for (int32_t i = 1; i < m; ++i) {
        const auto d = static_cast<int32_t>(std::trunc(static_cast<float>(i) * ((static_cast<float>(width) / 2) / m)));
        tick(xc + d, i);
        tick(xc - d, i);
      }
    }
  }

private:
  [[maybe_unused]] SizedDrawingTools *tools_;
  HistDrawingTools *drawing_;
  int32_t height_;
  int32_t offset_;
  int32_t tick_;
};

// ------------------------------------------------------------ curves

/// A monochrome mask in its own context with a white pen of a width.
struct CurveMask {
  // The selections are made once and last as long as the mask, so Render can draw into the context
  // directly.
  CurveMask(int32_t w, int32_t h, int32_t penWidth)
      : bitmap(new DrawBitmap(w, h, true)), dc(new DrawContext), pen(new DrawPen(kPsSolid, penWidth, 0xFFFFFF)) {
    dc.Get()->selectobject(bitmap.Get());
    dc.Get()->selectobject(pen.Get());
  }
  // Black means clear and white means painted, which the brush-through-mask copies depend on.
  void Clear() { dc.Get()->fillrect(QRect(0, 0, bitmap.Get()->width(), bitmap.Get()->height()), 0); }
  // Released in reverse: the pen, the context, the bitmap.
  GdiHandle<DrawBitmap> bitmap;
  DCHandle dc;
  GdiHandle<DrawPen> pen;
};

/// The most pixels a curve's masks may have together; a larger plot (no
/// item is that large) renders nothing.
constexpr int64_t kCurvePixelsMax = int64_t{3} * 4096 * 4096;

// Keeps three masks of the same curve: a 3-pixel line for display, a band or 5-pixel line for the
// highlight, and a 15-pixel line for hit maps. Colour is added when a mask is copied out, so one
// Render serves normal, highlighted and hit drawing.
class HistCurveImpl final : public HistCurve {
public:
  HistCurveImpl(const HistqnParm &parameter, int32_t width, int32_t height)
      : lineBrush_(TrendDarkBrush(parameter.Index())), tintBrush_(TrendLightBrush(parameter.Index())) {
    // Without a scale both limits are 0, and TrendValueY then puts the curve on the bottom line.
    const HistqnScale *scale = parameter.Scale();
    min_ = scale ? scale->Min() : 0;
    max_ = scale ? scale->Max() : 0;
    Resize(width, height);
  }

  // Records the size and no more; the masks keep their old dimensions until the next Render
  // rebuilds them.
  void Resize(int32_t width, int32_t height) override {
    width_ = width;
    height_ = height;
    built_ = false;
  }

  void Render(const ParmHistData &data, FILETIME start, FILETIME end, bool band) override {
    if (!built_) {
      line_.reset();
      band_.reset();
      hit_.reset();
      // The line mask has 5 extra rows because the lowest value maps to y = height, one row past
      // the plot, and the pen is 3 wide. The limit counts that taller mask three times: 600 × 205
      // × 3 = 369000 pixels, well below it.
      if (width_ > 0 && height_ >= 0 && int64_t{width_} * (int64_t{height_} + 5) * 3 <= kCurvePixelsMax) {
        line_ = std::make_unique<CurveMask>(width_, height_ + 5, 3);
        band_ = std::make_unique<CurveMask>(width_, height_, 5);
        hit_ = std::make_unique<CurveMask>(width_, height_, 15);
      }
      // Set even when no masks were made, so an unusable size is not tried again until Resize.
      built_ = true;
    }
    // Draw and DrawHitMask compare their window with this one to find the shift.
    renderedStart_ = start;
    renderedEnd_ = end;
    if (!line_)
      return;
    // The masks are kept between renders, so the previous curve must be wiped first.
    line_->Clear();
    band_->Clear();
    hit_->Clear();
    std::vector<QPoint> polygon;
    for (int32_t seg = 0; seg < data.SegmentCount(); ++seg) {
      const int32_t n = data.RecordCount(seg);
      if (n <= 0)
        continue;
      if (band) {
        // The highs forward, then the lows back: as many records as the
        // segment holds.
        polygon.clear();
        polygon.reserve(2 * static_cast<size_t>(n));
        // Together the two loops trace a closed outline: 3 records give the highs 0, 1, 2 and then
        // the lows 2, 1, 0, six points in all.
        for (int32_t i = 0; i < n; ++i) {
          const ParmHistRecord *r = data.Record(seg, i);
          polygon.emplace_back(X(r->time, start, end), Y(r->value.max));
        }
        for (int32_t i = n - 1; i >= 0; --i) {
          const ParmHistRecord *r = data.Record(seg, i);
          polygon.emplace_back(X(r->time, start, end), Y(r->value.min));
        }
        band_->dc.Get()->polygon(polygon.data(), static_cast<int32_t>(polygon.size()));
      }
      // With a band, the polygon already fills the band mask's role and the slot is null. Without
      // one, the value line is drawn there too, so highlighting still has something to tint.
      CurveMask *masks[3] = {line_.get(), hit_.get(), band ? nullptr : band_.get()};
      const ParmHistRecord *first = data.Record(seg, 0);
      const QPoint p0(X(first->time, start, end), Y(first->value.value));
      // Moving to each segment's first point before drawing keeps a gap between segments from
      // being bridged by a line.
      for (CurveMask *m : masks)
        if (m)
          m->dc.Get()->moveto(p0.x(), p0.y());
      for (int32_t i = 0; i < n; ++i) {
        const ParmHistRecord *r = data.Record(seg, i);
        const QPoint p(X(r->time, start, end), Y(r->value.value));
        for (CurveMask *m : masks)
          if (m)
            m->dc.Get()->lineto(p.x(), p.y());
      }
    }
    // The masks drawn at every frame, as runs: most of their pixels are clear.
    lineRuns_.Build(*line_->bitmap.Get());
    // Runs describe the pixels at the time of building, so they must follow the last drawing into
    // the masks. The band has none and is copied without them.
    hitRuns_.Build(*hit_->bitmap.Get());
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, bool highlighted) override {
    const Reuse r = FindReuse(start, end, renderedStart_, renderedEnd_, width_);
    // A null line_ covers both a curve not yet rendered and a size that got no masks.
    if (!dc || !line_ || !r.usable || r.copy <= 0)
      return;
    DCStateGuard keep(dc);
    // The tint goes first so the curve's own colour lies on top. The code combines the brush with
    // the inverted target: over white, NOT gives 0 and the tint shows as it is, while over black
    // the result is white.
    if (highlighted) {
      dc->selectobject(tintBrush_);
      dc->brushblt(x + r.destination, y, r.copy, height_ + 5, *band_->bitmap.Get(), r.source, 0,
                   DrawContext::kRopBrushOrNotTargetUnderMask);
    }
    dc->selectobject(lineBrush_);
    dc->brushblt(x + r.destination, y, r.copy, height_ + 5, *line_->bitmap.Get(), r.source, 0,
                 DrawContext::kRopBrushUnderMask, &lineRuns_);
  }

  // Paints the 15-pixel mask in one flat colour, with the same shift as Draw, so hits line up with
  // the curve on screen.
  void DrawHitMask(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, ColorRef colour) override {
    const Reuse r = FindReuse(start, end, renderedStart_, renderedEnd_, width_);
    if (!dc || !hit_ || !r.usable || r.copy <= 0)
      return;
    DCStateGuard keep(dc);
    DrawBrush brush(colour);
    dc->selectobject(&brush);
    dc->brushblt(x + r.destination, y, r.copy, height_, *hit_->bitmap.Get(), r.source, 0,
                 DrawContext::kRopBrushUnderMask, &hitRuns_);
  }

private:
  // Records outside the window are held at x 0 or at the width rather than dropped.
  int32_t X(HistTime t, FILETIME start, FILETIME end) const {
    return TrendTimeX(static_cast<FILETIME>(t.Ticks()), start, end, width_);
  }
  int32_t Y(float v) const { return TrendValueY(v, min_, max_, height_); }

  // Both brushes belong to the palette cache and are not freed here.
  DrawBrush *lineBrush_;
  DrawBrush *tintBrush_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  float min_ = 0;
  float max_ = 0;
  bool built_ = false;
  FILETIME renderedStart_ = 0;
  FILETIME renderedEnd_ = 0;
  // These three are made and reset together, so a test of one stands for the others.
  std::unique_ptr<CurveMask> line_, band_, hit_;
  MaskRuns lineRuns_, hitRuns_;
};

/// The most points one polyline of a digital curve keeps.
constexpr size_t kStepPointsMax = 16384;

// Stores points relative to a baseline instead of pixels: y is 0 for a zero value and -lane_
// otherwise. Draw adds the position and picks a pen, so highlighting needs no new render.
class HistDCurveImpl final : public HistCurve {
public:
  HistDCurveImpl(const HistqnParm &parameter, int32_t width, int32_t height)
      : thinPen_(new DrawPen(kPsSolid, 1, TrendDarkColor(parameter.Index()))),
        thickPen_(new DrawPen(kPsSolid, 3, TrendLightColor(parameter.Index()))) {
    Resize(width, height);
  }

  void Resize(int32_t width, int32_t height) override {
    width_ = width;
    // A height of 400 gives a step of 10 pixels; below 80 the floor of 2 applies, so on and off
    // stay apart.
    lane_ = std::max(2, height / 40);
  }

  void Render(const ParmHistData &data, FILETIME start, FILETIME end, bool) override {
    lines_.clear();
    renderedStart_ = start;
    renderedEnd_ = end;
    for (int32_t seg = 0; seg < data.SegmentCount(); ++seg) {
      const int32_t n = data.RecordCount(seg);
      if (n <= 0)
        continue;
      // The reference stays valid because lines_ gains no other element until the next segment.
      std::vector<QPoint> &line = lines_.emplace_back();
      const auto add = [&](int32_t x, int32_t y) {
        // Once the limit is reached, further points of this segment are dropped, which bounds the
        // work of a stroke.
        if (line.size() < kStepPointsMax)
          line.emplace_back(x, y);
      };
      const auto yOf = [&](int32_t i) { return data.Record(seg, i)->value.value != 0 ? -lane_ : 0; };
      const auto xOf = [&](int32_t i) {
        return TrendTimeX(static_cast<FILETIME>(data.Record(seg, i)->time.Ticks()), start, end, width_);
      };
      int32_t p = yOf(0);
      add(xOf(0), p);
      // Stores corners only, which keeps long steady runs short. Values 0, 0, 1, 1, 0 at x 0, 100,
      // 200, 300, 400 with a lane of 10 become (0,0), (200,0), (200,-10), (400,-10), (400,0).
      for (int32_t j = 1; j < n; ++j) {
        const int32_t yj = yOf(j);
        if (yj == p) {
          // An unchanged last record still needs a point, or the final level would stop at the
          // last change.
          if (j == n - 1)
            add(xOf(j), yj);
        } else {
          // Two points at the same x make the vertical edge: the old level is carried up to the
          // change, then the new one starts.
          add(xOf(j), p);
          add(xOf(j), yj);
          p = yj;
        }
      }
    }
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, bool highlighted) override {
    Stroke(dc, x, y, start, end, highlighted ? thickPen_.Get() : thinPen_.Get());
  }

  void DrawHitMask(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, ColorRef colour) override {
    DrawPen pen(kPsSolid, 15, colour);
    Stroke(dc, x, y, start, end, &pen);
  }

private:
  void Stroke(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, DrawPen *pen) {
    const Reuse r = FindReuse(start, end, renderedStart_, renderedEnd_, width_);
    if (!dc || !r.usable)
      return;
    // One signed shift is enough for lines: a window 60 pixels later gives 0 - 60 = -60, an
    // earlier one +60.
    const int32_t offset = r.destination - r.source;
    DCStateGuard keep(dc);
    dc->selectobject(pen);
    for (const std::vector<QPoint> &line : lines_) {
      if (line.empty())
        break;
      dc->moveto(x + offset + line[0].x(), y + line[0].y());
      for (size_t i = 1; i < line.size(); ++i)
        dc->lineto(x + offset + line[i].x(), y + line[i].y());
    }
  }

  int32_t width_ = 0;
  int32_t lane_ = 2;
  GdiHandle<DrawPen> thinPen_;
  GdiHandle<DrawPen> thickPen_;
  // One polyline per segment that has records, in data order, rebuilt by each Render.
  std::vector<std::vector<QPoint>> lines_;
  FILETIME renderedStart_ = 0;
  FILETIME renderedEnd_ = 0;
};

} // namespace

ColorRef TrendDarkColor(int32_t k) { return TrendCurveColor(k, true).ToColorRef(); }
ColorRef TrendLightColor(int32_t k) { return TrendCurveColor(k, false).ToColorRef(); }
DrawBrush *TrendDarkBrush(int32_t k) { return TrendBrush(k, true); }
DrawBrush *TrendLightBrush(int32_t k) { return TrendBrush(k, false); }

// The sizes are set in the initialiser list because the pens and fonts made in the body use them.
// At a scale where ScaleX(2500) is 25, fontA is 25; at a tenth of that the floor of 4 takes over.
HistDrawingTools::HistDrawingTools(int32_t w, int32_t h, const SizedDrawingTools &t)
    : width(w), height(h), fontA(std::max(t.ScaleX(2500), 4)), fontB(std::max(t.ScaleX(3000), 4)),
      fontV(std::max(t.ScaleX(3000), 3)), fontW(std::max(t.ScaleX(2500), 3)), lineWidth(std::max(t.ScaleX(400), 3)),
      cornerRadius(std::max(h / 80, 2)) {
  gridPen.Reset(new DrawPen(kPsSolid, 1, RGBRef(192, 192, 192)));
  referencePen.Reset(new DrawPen(kPsSolid, 3, StdColorRef(2)));
  labelFont.Reset(TrendFont(fontA, false, 0));
  boldLabelFont.Reset(TrendFont(fontA, true, 0));
  framePen.Reset(new DrawPen(kPsSolid, lineWidth, RGBRef(176, 176, 202)));
  lightFramePen.Reset(new DrawPen(kPsSolid, lineWidth, RGBRef(200, 200, 200)));
  axisPen.Reset(new DrawPen(kPsSolid, 1, StdColorRef(2)));
  whitePen.Reset(new DrawPen(kPsSolid, lineWidth, RGBRef(255, 255, 255)));
  blackPen.Reset(new DrawPen(kPsSolid, lineWidth, RGBRef(0, 0, 0)));
  nullPen.Reset(new DrawPen(kPsNull, 1, StdColorRef(0)));
  accentPen.Reset(new DrawPen(kPsSolid, lineWidth, RGBRef(50, 50, 190)));
  frameBrush.Reset(new DrawBrush(RGBRef(176, 176, 202)));
  lightFrameBrush.Reset(new DrawBrush(RGBRef(200, 200, 200)));
  greyBrush.Reset(new DrawBrush(RGBRef(130, 130, 130)));
  blueGreyBrush.Reset(new DrawBrush(RGBRef(130, 130, 190)));
  accentBrush.Reset(new DrawBrush(RGBRef(50, 50, 190)));
  verticalFont.Reset(TrendFont(fontV, true, 900));
  scaleFont.Reset(TrendFont(fontW, false, 0));
  fontOfA.Reset(TrendFont(fontA, false, 0));
  fontOfB.Reset(TrendFont(fontB, false, 0));
}

char *TrendValueText(char *buffer, int32_t size, const HistqnScale &scale, float value) {
  // With no usable buffer nothing is written and the pointer goes back as it came.
  if (!buffer || size <= 0)
    return buffer;
  if (!scale.IsAnalog()) {
    FormatText(buffer, size, "%s", value != 0 ? "ON" : "OFF");
    return buffer;
  }
  // The value is formatted here first so the units can be appended in one call, which cuts the
  // joined text to the caller's size: "21.5C" with size 4 becomes "21.".
  char text[40];
  scale.ValueText(text, sizeof text, value);
  const char *units = scale.Units();
  if (units && *units)
    FormatText(buffer, size, "%s%s", text, units);
  else
    FormatText(buffer, size, "%s", text);
  return buffer;
}

// The arguments come max first but the text puts min first: 24 and 18 give "18.0:24.0".
char *TrendHiLoText(char *buffer, int32_t size, const HistqnScale &scale, float max, float min) {
  if (!buffer || size <= 0)
    return buffer;
  if (!scale.IsAnalog()) {
    // For a digital point, differing limits mean both states occurred in the record's period.
    FormatText(buffer, size, "%s", max == min ? "" : "ON & OFF");
    return buffer;
  }
  char low[40], high[40];
  scale.ValueText(low, sizeof low, min);
  scale.ValueText(high, sizeof high, max);
  FormatText(buffer, size, "%s:%s", low, high);
  return buffer;
}

GrScales *CreateGrScales(SizedDrawingTools *tools, HistDrawingTools *drawing) {
  // The constructor reads sizes through tools, so a null one yields no scale instead of being
  // dereferenced.
  return tools ? new GrScalesImpl(tools, drawing) : nullptr;
}

DrawTScales *CreateDrawTScales(SizedDrawingTools *tools, HistDrawingTools *drawing) {
  return tools ? new DrawTScalesImpl(tools, drawing) : nullptr;
}

HistCurve *CreateHistCurve(const HistqnParm &parameter, int32_t width, int32_t height) {
  return new HistCurveImpl(parameter, width, height);
}

HistCurve *CreateHistDCurve(const HistqnParm &parameter, int32_t width, int32_t height) {
  return new HistDCurveImpl(parameter, width, height);
}

int32_t TrendTimeX(FILETIME t, FILETIME start, FILETIME end, int32_t width) {
  // Also protects the division by the span below.
  if (end <= start || width <= 0)
    return 0;
  const int64_t span = static_cast<int64_t>(end - start);
  // Times far outside the window land on an edge anyway.
  const __int128 offset = static_cast<__int128>(t) - static_cast<__int128>(start);
  // Subtracting in 128 bits lets a time before the start go negative instead of wrapping. Holding
  // it within one span either side of the window keeps the product small.
  const __int128 held = std::clamp<__int128>(offset, -span, 2 * static_cast<__int128>(span));
  // Adding half the span rounds to the nearest pixel: on 600 pixels for an hour, 3 seconds is
  // exactly 0.5 and becomes 1. A result left of the plot is raised to 0 by the clamp that follows.
  const __int128 x = (static_cast<__int128>(width) * held + span / 2) / span;
  return static_cast<int32_t>(std::clamp<__int128>(x, 0, width));
}

int32_t TrendValueY(float v, float min, float max, int32_t height) {
  // A scale without a range puts every value on the bottom line.
  if (!(max != min))
    return height;
  // The fraction also works for a descending scale: 25 on 100..0 is 0.75, so height 200 gives 150
  // up from the bottom and y 50. The added 0.5 makes the later truncation round.
  const float f = static_cast<float>(height) * ((v - min) / (max - min)) + 0.5f;
  // True for NaN alone, which would pass through the clamp and has no defined conversion to an
  // integer.
  if (!(f == f))
    return height;
  // Clamped before the conversion so huge values fit: 150 on 0..100 with height 200 gives 300.5,
  // held at 200, which is y 0.
  const float t = std::trunc(std::clamp(f, 0.0f, static_cast<float>(height)));
  return height - static_cast<int32_t>(t);
}
