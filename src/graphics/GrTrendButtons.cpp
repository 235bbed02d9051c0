/*
 * Renders trend buttons ahead of time, computes where they lie and exports the trend as CSV. Each
 * factory makes a painter; CreateGrBtn runs it through four states into a colour strip and a mask
 * during construction, and later draws only copy a row of that strip. The painters share
 * PainterBase, which turns the four state calls into one Paint with a state number, so colour and
 * mask come from the same geometry. Layout and export use none of these objects: the layout is
 * plain arithmetic on one scaled side, and the export sorts the parameters and commits a file as
 * its last step.
 */
#include "graphics/GrTrendButtons.h"

#include "base/FileServices.h"
#include "base/FilePath.h"
#include "base/FileTime.h"
#include "base/ProgramFolders.h"
#include "base/TextHelpers.h"
#include "graphics/DrawingKit.h"
#include "history/HistCsvExport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Keeps the strip at 4096 by 16384 pixels or less, so 4 * h cannot overflow.
constexpr int32_t kButtonSideMax = 4096;
constexpr int32_t kButtonTextSize = 256;

// Rounds toward zero: 47.6 gives 47. Shapes and layout both rely on this, so rounding to nearest
// would shift edges by a pixel.
int32_t Trunc(double v) { return static_cast<int32_t>(std::trunc(v)); }

class GrBtnImpl final : public GrBtn {
public:
  GrBtnImpl(int32_t w, int32_t h, GrBtnDraw *painter) {
    // A refused size leaves mask_ empty, which is what Draw tests before it touches the strip.
    if (w < 1 || h < 1 || w > kButtonSideMax || h > kButtonSideMax)
      return;
    width = w;
    height = h;
    strip_.Reset(new DrawBitmap(w, 4 * h));
    // This context is a member because Draw copies from it; the strip stays selected in it for the
    // button's whole life.
    stripDC_.Reset(new DrawContext);
    stripDC_.Get()->selectobject(strip_.Get());
    mask_.Reset(new DrawBitmap(w, 4 * h, true));
    // The mask needs a context only while it is painted, since Draw passes the bitmap itself to
    // maskblt.
    DrawContext maskDC;
    maskDC.selectobject(mask_.Get());
    // The mask starts all black, that is transparent, and painters only add white. With a null
    // painter it stays black.
    maskDC.selectobject(StockBrush(kBlackStock));
    maskDC.rectangle(0, 0, w, 4 * h);
    if (painter) {
      // The row tops 0, h, 2h and 3h must match the row that Draw computes as state * height.
      painter->PaintState0(0, *stripDC_.Get(), maskDC);
      painter->PaintState1(h, *stripDC_.Get(), maskDC);
      painter->PaintState2(2 * h, *stripDC_.Get(), maskDC);
      painter->PaintState3(3 * h, *stripDC_.Get(), maskDC);
    }
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t state) override {
    if (!dc || !mask_.Get())
      return;
    // States out of range take the nearest row: -1 draws row 0 and 7 draws row 3. With height 36,
    // state 2 starts at 72.
    const int32_t row = std::clamp(state, 0, 3) * height;
    dc->maskblt(x, y, width, height, *stripDC_.Get(), 0, row, *mask_.Get(), 0, row);
  }
  const DrawBitmap *Mask() const override { return mask_.Get(); }

private:
  // Declared before stripDC_, so it is destroyed after the context it is selected into.
  GdiHandle<DrawBitmap> strip_;
  DCHandle stripDC_;
  GdiHandle<DrawBitmap> mask_;
};

/// What every painter holds, and the scaled box of a state.
class PainterBase : public GrBtnDraw {
public:
  // The size given here is separate from the button's and must equal it, or the shapes miss the
  // rows. The drawing tools are not owned and must live until the painting is done.
  PainterBase(int32_t w, int32_t h, HistDrawingTools *drawing) : w_(w), h_(h), d_(drawing) {}

  void PaintState0(int32_t top, DrawContext &strip, DrawContext &mask) override { Paint(0, top, strip, mask); }
  void PaintState1(int32_t top, DrawContext &strip, DrawContext &mask) override { Paint(1, top, strip, mask); }
  void PaintState2(int32_t top, DrawContext &strip, DrawContext &mask) override { Paint(2, top, strip, mask); }
  void PaintState3(int32_t top, DrawContext &strip, DrawContext &mask) override { Paint(3, top, strip, mask); }

protected:
  struct Box {
    int32_t x0, y0, w, h;
  };
  // Centres a box of scale s in the state's row, in strip coordinates. For w_ = 56 and s = 0.85, w
  // is 47 (from 47.6) and x0 is 4 (from 4.2); s = 1 gives the whole row.
  Box Scaled(int32_t top, double s) const {
    return {Trunc((w_ - w_ * s) / 2), top + Trunc((h_ - h_ * s) / 2), Trunc(w_ * s), Trunc(h_ * s)};
  }
  // Draws one state between top and top + h_. All four states share the same two contexts, so
  // pens, brushes and fonts are selected under a DCStateGuard.
  virtual void Paint(int32_t state, int32_t top, DrawContext &strip, DrawContext &mask) = 0;

  /// The polygon filled with the brush and no outline, and white on the mask.
  static void FillPolygon(DrawContext &strip, DrawContext &mask, const QPoint *p, int32_t n, DrawBrush *brush) {
    DCStateGuard a(&strip), b(&mask);
    strip.selectobject(StockPen(kNullStock));
    strip.selectobject(brush);
    strip.polygon(p, n);
    mask.selectobject(StockPen(kNullStock));
    mask.selectobject(StockBrush(kWhiteStock));
    mask.polygon(p, n);
  }
  /// The rectangle filled, and white on the mask.
  static void FillBox(DrawContext &strip, DrawContext *mask, const QRect &r, ColorRef c) {
    strip.fillrect(r, c);
    // A null mask is for details on an area that is already opaque, as in SaveCSVButton.
    if (mask)
      mask->fillrect(r, 0xFFFFFF);
  }

  int32_t w_, h_;
  HistDrawingTools *d_;
};

// Only the frame and the letters are made opaque; the inside stays black on the mask, so the page
// shows through it.
class TextButton final : public PainterBase {
public:
  TextButton(int32_t w, int32_t h, const char *text, const char *activeText, HistDrawingTools *d)
      : PainterBase(w, h, d) {
    SafeStrCopy(text_, text, kButtonTextSize);
    SafeStrCopy(activeText_, activeText, kButtonTextSize);
  }

private:
  void Paint(int32_t state, int32_t top, DrawContext &strip, DrawContext &mask) override {
    const bool hover = state == 1 || state == 3;
    // The smaller inset makes the hover frame larger: a lineWidth of 4 gives 2 on hover and 4
    // otherwise.
    const int32_t inset = hover ? d_->lineWidth / 2 : d_->lineWidth;
    // A QRect built from two points includes both corners, hence the -1 here and the + 1 where
    // roundrect takes its outer edges. With w_ = 91 and inset 2, it spans columns 2 to 88.
    const QRect r(QPoint(inset, top + inset), QPoint(w_ - inset - 1, top + h_ - inset - 1));
    const char *text = state < 2 ? text_ : activeText_;
    const ColorRef colour = !hover ? RGBRef(0, 0, 0) : state == 1 ? RGBRef(50, 50, 180) : RGBRef(100, 100, 202);
    DrawFont *font = hover ? d_->boldLabelFont.Get() : d_->labelFont.Get();
    const int32_t rad = d_->cornerRadius;
    // Strip and mask get the same frame, font and text; a different font on the mask would cut the
    // letters off.
    for (DrawContext *dc : {&strip, &mask}) {
      const bool onMask = dc == &mask;
      DCStateGuard keep(dc);
      dc->selectobject(onMask ? d_->whitePen.Get() : hover ? d_->framePen.Get() : d_->lightFramePen.Get());
      dc->selectobject(StockBrush(kNullStock));
      dc->roundrect(r.left(), r.top(), r.right() + 1, r.bottom() + 1, rad, rad);
      dc->selectobject(font);
      dc->setbkmode(kBkTransparent);
      dc->settextcolor(onMask ? RGBRef(255, 255, 255) : colour);
      dc->drawtext(r, text, kDtSingleLine | kDtVCenter | kDtCenter);
    }
  }

  char text_[kButtonTextSize] = {};
  char activeText_[kButtonTextSize] = {};
};

class MagButton final : public PainterBase {
public:
  MagButton(int32_t w, int32_t h, bool minusOnly, HistDrawingTools *d) : PainterBase(w, h, d), minusOnly_(minusOnly) {}

private:
  void Paint(int32_t state, int32_t top, DrawContext &strip, DrawContext &mask) override {
    // The active look is the same with and without hover.
    if (state == 3)
      state = 2;
    const double s = state == 0 ? 0.85 : 1.0;
    const Box b = Scaled(top, s);
    // The unit comes from the unscaled width, and us applies the scale: 56 gives u = 11, and us =
    // 9.35 in state 0.
    const int32_t u = w_ / 5;
    const double us = u * s;
    const QPoint handle[4] = {
        {b.x0 + Trunc(0.55 * b.w + 0.3 * us), b.y0 + Trunc(0.55 * b.h)},
        {b.x0 + Trunc(0.55 * b.w), b.y0 + Trunc(0.55 * b.h + 0.3 * us)},
        {b.x0 + Trunc(b.w - 0.62 * us), b.y0 + Trunc(b.h - 0.1 * us)},
        {b.x0 + Trunc(b.w - 0.1 * us), b.y0 + Trunc(b.h - 0.62 * us)},
    };
    FillPolygon(strip, mask, handle, 4, state == 0 ? d_->greyBrush.Get() : d_->blueGreyBrush.Get());
    // For us = 11 the offsets run from 5 to 38, a lens 34 pixels wide; the handle starts near its
    // lower right edge.
    const QRect lens(QPoint(b.x0 + Trunc(0.5 * us), b.y0 + Trunc(0.5 * us)),
                     QPoint(b.x0 + Trunc(3.6 * us) - 1, b.y0 + Trunc(3.6 * us) - 1));
    for (DrawContext *dc : {&strip, &mask}) {
      DCStateGuard keep(dc);
      dc->selectobject(dc == &mask ? d_->whitePen.Get() : state == 0 ? d_->lightFramePen.Get() : d_->framePen.Get());
      dc->selectobject(StockBrush(kNullStock));
      dc->ellipse(lens.left(), lens.top(), lens.right() + 1, lens.bottom() + 1);
    }
    const int32_t inset = state == 2 ? Trunc(0.5 * us) : Trunc(0.75 * us);
    // Active bars are longer and thicker. For w_ = 56, the thickness is 4 in state 0 (from 4.65),
    // 4 in state 1 (from 4.5) and 7 in state 2 (from 7.8).
    double t = state == 2 ? u / 2.0 - 1 + std::max(3.0, 0.3 * u) : u / 2.0 - s;
    const int32_t thick = t > 3 ? Trunc(t) : 4;
    const QRect in = lens.adjusted(inset, inset, -inset, -inset);
    const ColorRef bar = state == 0 ? RGBRef(0, 0, 0) : RGBRef(50, 50, 190);
    const QPoint c = in.center();
    FillBox(strip, &mask, QRect(in.left(), c.y() - thick / 2, in.width(), thick), bar);
    if (!minusOnly_)
      FillBox(strip, &mask, QRect(c.x() - thick / 2, in.top(), thick, in.height()), bar);
  }

  bool minusOnly_;
};

class HiLoButton final : public PainterBase {
public:
  using PainterBase::PainterBase;

private:
  void Paint(int32_t state, int32_t top, DrawContext &strip, DrawContext &mask) override {
    const bool hover = state == 1 || state == 3;
    const Box b = Scaled(top, hover ? 1.0 : 0.85);
    const double u = b.w / 5.0;
    // The units differ: fx is in pixels from the box's left edge, fy is a fraction of its height.
    const auto at = [&](double fx, double fy) { return QPoint(b.x0 + Trunc(fx), b.y0 + Trunc(fy * b.h)); };
    if (state < 2) {
      // The first five points follow the upper edge to the right, the other five return along the
      // lower edge; reordering them would make the polygon cross itself.
      const QPoint band[10] = {at(0, 0.5),     at(u, 0.4),     at(2 * u, 0.5), at(3.1 * u, 0.1), at(4 * u, 0.6),
                               at(b.w, 0.6),   at(3 * u, 0.4), at(2 * u, 0.8), at(u, 0.5),       at(0, 0.6)};
      FillPolygon(strip, mask, band, 10, state == 0 ? d_->greyBrush.Get() : d_->blueGreyBrush.Get());
    }
    const QPoint line[5] = {at(d_->lineWidth / 2, 0.6), at(u, 0.5), at(2 * u, 0.6), at(3 * u, 0.4),
                            at(b.w - d_->lineWidth, 0.6)};
    // A stroke is centred on its outline, so the frame is pulled in by half of lineWidth to keep
    // it off the neighbouring row.
    const int32_t i = d_->lineWidth / 2, rad = d_->cornerRadius;
    for (DrawContext *dc : {&strip, &mask}) {
      const bool onMask = dc == &mask;
      DCStateGuard keep(dc);
      dc->selectobject(onMask ? d_->whitePen.Get() : hover ? d_->accentPen.Get() : d_->blackPen.Get());
      dc->polyline(line, 5);
      dc->selectobject(onMask ? d_->whitePen.Get() : hover ? d_->framePen.Get() : d_->lightFramePen.Get());
      dc->selectobject(StockBrush(kNullStock));
      dc->roundrect(b.x0 + i, b.y0 + i, b.x0 + b.w - i, b.y0 + b.h - i, rad, rad);
    }
  }
};

class PlayButton final : public PainterBase {
public:
  using PainterBase::PainterBase;

private:
  void Paint(int32_t state, int32_t top, DrawContext &strip, DrawContext &mask) override {
    const bool hover = state == 1 || state == 3;
    const Box b = Scaled(top, hover ? 1.0 : 0.85);
    const int32_t u = b.w / 5, i = d_->lineWidth / 2;
    const QRect circle(QPoint(b.x0 + i, b.y0 + i), QPoint(b.x0 + b.w - i - 1, b.y0 + b.h - i - 1));
    for (DrawContext *dc : {&strip, &mask}) {
      DCStateGuard keep(dc);
      dc->selectobject(dc == &mask ? d_->whitePen.Get() : hover ? d_->framePen.Get() : d_->lightFramePen.Get());
      dc->selectobject(StockBrush(kNullStock));
      dc->ellipse(circle.left(), circle.top(), circle.right() + 1, circle.bottom() + 1);
    }
    const ColorRef ink = hover ? RGBRef(50, 50, 190) : RGBRef(0, 0, 0);
    if (state < 2) {
      // For a box 40 wide, f is 11 (from 11.9): the tip lies at (28, 19) in the box and the back
      // edge at x = 17, from y = 8 to 30.
      const int32_t f = Trunc((b.w * 0.62 - 1) / 2);
      const QPoint tip(b.x0 + Trunc(2.55 * f), b.y0 + Trunc(1.75 * f));
      const QPoint triangle[3] = {tip, {tip.x() - f, tip.y() - f}, {tip.x() - f, tip.y() + f}};
      FillPolygon(strip, mask, triangle, 3, state == 0 ? StockBrush(kBlackStock) : d_->accentBrush.Get());
    } else {
      // Inactive states show the triangle, active ones this square. For a 40 pixel button the
      // inset is 9 in state 2 (box 34, u = 6) and 10 in state 3 (box 40, u = 8).
      const int32_t in = state == 2 ? Trunc(1.5 * u) : Trunc(1.3 * u);
      FillBox(strip, &mask, circle.adjusted(in, in, -in, -in), ink);
    }
  }
};

class SaveCSVButton final : public PainterBase {
public:
  using PainterBase::PainterBase;

private:
  void Paint(int32_t state, int32_t top, DrawContext &strip, DrawContext &mask) override {
    const bool lit = state != 0;
    // State 2 has the lit colours but keeps the smaller size of state 0.
    const Box b = Scaled(top, state == 1 || state == 3 ? 1.0 : 0.95);
    const int32_t u = b.w / 5;
    // Takes pixel offsets from the box's corner with right and bottom outside; the -1 turns them
    // into QRect's inclusive corners, so (0, 0, 44, 44) covers 44 by 44 pixels.
    const auto box = [&](double l, double t, double r, double bt) {
      return QRect(QPoint(b.x0 + Trunc(l), b.y0 + Trunc(t)), QPoint(b.x0 + Trunc(r) - 1, b.y0 + Trunc(bt) - 1));
    };
    const ColorRef body = lit ? RGBRef(130, 130, 190) : RGBRef(130, 130, 130);
    FillBox(strip, &mask, box(0, 0, b.w, b.h), body);
    FillBox(strip, nullptr, box(1.2 * u, 0, b.w - 1.2 * u, b.h - 3.5 * u),
            lit ? RGBRef(176, 176, 202) : RGBRef(200, 200, 200));
    FillBox(strip, nullptr, box(1.8 * u, 0.2 * u, b.w - 2.3 * u, b.h - 3.8 * u), body);
    // The text goes to the strip alone, since the body has already made its area opaque.
    DCStateGuard keep(&strip);
    strip.selectobject(lit ? d_->boldLabelFont.Get() : d_->labelFont.Get());
    strip.setbkmode(kBkTransparent);
    strip.settextcolor(RGBRef(0, 0, 0));
    strip.drawtext(box(0, u, b.w, b.h), "csv", kDtSingleLine | kDtVCenter | kDtCenter);
  }
};

} // namespace

GrBtn *CreateGrBtn(int32_t width, int32_t height, GrBtnDraw *painter, DrawContext *) {
  return new GrBtnImpl(width, height, painter);
}

GrBtnDraw *CreateTextButton(int32_t width, int32_t height, const char *text, const char *activeText,
                            HistDrawingTools *drawing) {
  // Paint uses the drawing tools unchecked, so without them this factory and the four below return
  // null. CreateGrBtn accepts that and makes a button that shows nothing.
  return drawing ? new TextButton(width, height, text, activeText, drawing) : nullptr;
}
GrBtnDraw *CreateMagButton(int32_t width, int32_t height, bool minusOnly, HistDrawingTools *drawing) {
  return drawing ? new MagButton(width, height, minusOnly, drawing) : nullptr;
}
GrBtnDraw *CreateHiLoButton(int32_t width, int32_t height, HistDrawingTools *drawing) {
  return drawing ? new HiLoButton(width, height, drawing) : nullptr;
}
GrBtnDraw *CreatePlayButton(int32_t width, int32_t height, HistDrawingTools *drawing) {
  return drawing ? new PlayButton(width, height, drawing) : nullptr;
}
GrBtnDraw *CreateSaveCSVButton(int32_t width, int32_t height, HistDrawingTools *drawing) {
  return drawing ? new SaveCSVButton(width, height, drawing) : nullptr;
}

TrendPreset TrendPresetOf(int32_t index) {
  // A month here is 28 days and a year twelve of those, 336 days, so neither follows the calendar.
  static constexpr TrendPreset kPresets[5] = {
      {"1Hr", 3600}, {"1Day", 86400}, {"1Week", 604800}, {"1Mon", 2419200}, {"1Yr", 29030400}};
  // Other indexes take the nearest preset: 2 gives "1Hr" and 9 gives "1Yr".
  return kPresets[std::clamp(index - kTrendPresetFirst, 0, 4)];
}

std::array<GrRect, kTrendButtons> TrendButtonLayout(const SizedDrawingTools &tools, int32_t itemHeight,
                                                    int32_t plotRight, int32_t plotBottom) {
  const int32_t B = tools.ScaleX(5600);
  // The row ends at the item's bottom. With B = 56 and itemHeight = 400, r is 344, h65 is 36 and L
  // is 91; yt then centres the lower buttons at 354.
  const int32_t r = itemHeight - B, h65 = Trunc(B * 0.65), L = B + Trunc(B / 1.6);
  const int32_t yt = r + B / 2 - h65 / 2;
  const auto place = [](int32_t x, int32_t y, int32_t w, int32_t h) { return GrRect{x, y, x + w, y + h}; };
  std::array<GrRect, kTrendButtons> at{};
  at[kTrendHiLo] = place(0, r + B / 10, Trunc(B * 1.3), Trunc(B * 0.9));
  // The zoom rectangles overlap by B / 3: with B = 56 zoom out covers 67 to 122 and zoom in starts
  // at 105, so a point can lie in both.
  const int32_t x0 = Trunc(B * 1.2), x1 = x0 + B - B / 3;
  at[kTrendZoomOut] = place(x0, r, B, B);
  at[kTrendZoomIn] = place(x1, r, B, B);
  const int32_t narrow = Trunc(L / 1.6);
  // Each position builds on the one before, so a changed width moves everything to its right, the
  // export button included. The - 1 makes neighbouring presets share a column: 159 + 56 - 1 = 214.
  const int32_t x3 = x1 + B - 2, x4 = x3 + narrow - 1, x5 = x4 + L - 1, x6 = x5 + L - 1, x7 = x6 + L - 1;
  at[3] = place(x3, yt, narrow, h65);
  at[4] = place(x4, yt, L, h65);
  at[5] = place(x5, yt, L, h65);
  at[6] = place(x6, yt, L, h65);
  at[7] = place(x7, yt, narrow, h65);
  at[kTrendExport] = place(x7 + Trunc(L + L * 2.3), yt, Trunc(B * 0.8), Trunc(B * 0.8));
  const int32_t live = tools.ScaleX(4000);
  // The live button hangs below the plot's right end instead of in the row; max keeps at least one
  // pixel of gap when B is under 10.
  at[kTrendLive] = place(plotRight - tools.ScaleX(5000), plotBottom + std::max(1, B / 10), live, live);
  return at;
}

// Both path and error may be null. error is written only on failure, so after a success it keeps
// its earlier text.
bool ExportTrendCsv(const HistTimeWindow &window, const std::vector<HistqnParm *> &parameters, std::string *path,
                    std::string *error) {
  const HistTime start(static_cast<int64_t>(window.StartTime())), end(static_cast<int64_t>(window.EndTime()));
  char name[256];
  MakeHistCsvFileName(name, sizeof name, start, end);
  const std::string folder = DataFolder() + "HIST_EXPORTS/";
  const std::string file = folder + name;
  // Set before the first step that can fail, so the caller learns the intended file even when the
  // result is false.
  if (path)
    *path = file;
  if (!MakeFolders(folder.c_str())) {
    if (error)
      *error = "cannot create " + folder;
    return false;
  }
  AtomicFile out(file.c_str());
  if (!out.File()) {
    if (error)
      *error = out.Error();
    return false;
  }
  std::vector<HistqnParm *> sorted;
  // Null entries are dropped here because the comparison dereferences both sides; the count in the
  // preamble leaves them out too.
  for (HistqnParm *p : parameters)
    if (p)
      sorted.push_back(p);
  // A missing name counts as empty and sorts first, and equal names keep the caller's order. Byte
  // order puts "Zone" before "air".
  std::stable_sort(sorted.begin(), sorted.end(), [](const HistqnParm *a, const HistqnParm *b) {
    return std::strcmp(a->Name() ? a->Name() : "", b->Name() ? b->Name() : "") < 0;
  });
  if (!sorted.empty()) {
    std::fprintf(out.File(), "CSV HISTORT DATA EXPORT (%d) parameters\n", static_cast<int>(sorted.size()));
    const std::string fromDate = FileTimeToZoneDate(window.StartTime()), fromTime = FileTimeToZoneTime(window.StartTime());
    const std::string toDate = FileTimeToZoneDate(window.EndTime()), toTime = FileTimeToZoneTime(window.EndTime());
    std::fprintf(out.File(), "FROM: %s %s\n", fromDate.c_str(), fromTime.c_str());
    std::fprintf(out.File(), "  TO: %s %s\n", toDate.c_str(), toTime.c_str());
    std::fprintf(out.File(), "\n");
    WriteHistCsv(sorted, start, end, out.File());
  }
  // Also reached with nothing to write, so an export without parameters replaces an earlier file
  // of that name with an empty one.
  if (!out.Commit()) {
    if (error)
      *error = out.Error();
    return false;
  }
  return true;
}
