/*
 * Makes two kinds of page marks: labelled arrows and balloons with a pointer, texts and a close
 * box. An arrow takes its images and fonts from a shared set for one scale and size, turns the
 * image it needs, adds its text and keeps the result as a masked picture, so drawing it later is
 * only a matter of placing it. A balloon fixes its sizes and fonts when made but composes paths
 * and texts anew at each draw. It goes on using the drawing tools it was given, so they must
 * outlive it.
 */
#include "graphics/GrArrow.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "graphics/DrawingKit.h"
#include "graphics/GdiplusUtil.h"
#include "graphics/GrItem.h"
#include "graphics/SizedRes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace {

// Pixels of this colour are left out when a glyph is drawn, so nothing meant to be seen may be
// painted in it.
constexpr ColorRef kArrowKey = RGBRef(192, 192, 192);
// Counts the terminator, so a label keeps at most 19 characters.
constexpr int32_t kArrowTextSize = 20;
/// The most pixels an arrow image or glyph may have; a larger one (a size
/// no caller passes) is not drawn.
constexpr int64_t kArrowPixelsMax = int64_t{4096} * 4096;

// The product is taken in 64 bits because two large int32 sides would overflow. Zero and negative
// sides are refused as well.
bool ArrowFits(int32_t w, int32_t h) { return w > 0 && h > 0 && int64_t{w} * h <= kArrowPixelsMax; }

// ------------------------------------------------------------ arrow images

/// The twelve arrow images, all pointing up: the whole arrows in grey, navy,
/// maroon, lavender and rose, the two banded ones, then the heads alone in
/// the five colours.
enum ArrowImage : int32_t {
  kFullGrey = 0,
  kStriped7 = 5,
  kStriped12 = 6,
  kHeadGrey = 7,
  kArrowImages = 12,
};
// Palette entries in the order of the image enum, so that kFullGrey + c and kHeadGrey + c have the
// same colour. A new colour has to be added to both.
constexpr int32_t kArrowPalette[5] = {2, 5, 8, 12, 13};

// Everything arrows of one scale and size have in common. Images are made pointing up; each arrow
// turns its own copy.
struct GrArrowSizedRes {
  GrArrowSizedRes(const SizedDrawingTools &t, int32_t size) : scale(t.GetScale()), size(size) {
    m = ArrowMeasures(t, size);
    const int32_t fh = std::max(t.ScaleX(3920), 4);
    const char *face = fh > 7 ? "Arial" : "Small Fonts";
    // Fonts are numbered 2 * bold + turned, which Build relies on when it picks one. The -900
    // fonts are turned a quarter clockwise, for text running downwards.
    for (int32_t bold = 0; bold < 2; ++bold) {
      fonts[2 * bold].Reset(MakeFont(face, fh, bold != 0, false, 0));
      fonts[2 * bold + 1].Reset(MakeFont(face, fh, bold != 0, false, -900));
    }
    // What the head overhangs on each side of the shaft. With aw = 30 and sw = 10 it is 10, and
    // the shaft runs from x = 10 to 20; an odd difference makes the shaft one pixel wider and
    // keeps it centred.
    const int32_t side = (m.aw - m.sw) / 2;
    const QPoint full[7] = {{m.aw / 2, 0},     {m.aw, m.hh},       {m.aw - side, m.hh}, {m.aw - side, m.al},
                            {side, m.al},      {side, m.hh},       {0, m.hh}};
    const QPoint head[3] = {{m.aw / 2, 0}, {m.aw, m.hh}, {0, m.hh}};
    for (int32_t c = 0; c < 5; ++c) {
      images[static_cast<size_t>(kFullGrey + c)] = Shape(m.aw, m.al, full, 7, kArrowPalette[c]);
      images[static_cast<size_t>(kHeadGrey + c)] = Shape(m.aw, m.hh, head, 3, kArrowPalette[c]);
    }
    // A band is at least one pixel high, since with 0 the loop in Striped would never advance.
    images[kStriped7] = Striped(full, std::max(m.sl / 7, 1), true);
    images[kStriped12] = Striped(full, std::max(m.sl / 12, 1), false);
  }

  /// The polygon in the palette colour over the key, with no pen.
  static QImage Shape(int32_t w, int32_t h, const QPoint *points, int32_t count, int32_t palette) {
    if (!ArrowFits(w, h))
      return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    DrawContext dc(&image);
    // The key colour goes down first, so what the polygon leaves free becomes see-through in the
    // glyph.
    dc.fillrect(QRect(0, 0, w, h), kArrowKey);
    dc.selectobject(GetGlobalGraphics()->GetNullPen());
    dc.selectobject(GetGlobalGraphics()->GetPaletteBrush(palette));
    dc.polygon(points, count);
    return image;
  }

  /// A navy arrow whose shaft is banded maroon and white from its top, maroon
  /// first, while a whole band ends above the shaft's bottom; the rest in the
  /// next colour: all of it (toEnd), or one band high at the bottom.
  QImage Striped(const QPoint *full, int32_t band, bool toEnd) const {
    QImage image = Shape(m.aw, m.al, full, 7, 5);
    if (image.isNull())
      return image;
    DrawContext dc(&image);
    const int32_t left = (m.aw - m.sw) / 2, right = m.aw - (m.aw - m.sw) / 2;
    const ColorRef colours[2] = {StdColorRef(8), StdColorRef(1)};
    // With hh = 10, al = 24 and band = 2, the loop paints six bands from 10 to 21 and stops at top
    // = 22, leaving the last band, maroon again, to the fill below. The strict comparison ensures
    // that something is left for it.
    int32_t top = m.hh, next = 0;
    for (; top + band < m.al; top += band, next ^= 1)
      dc.fillrect(QRect(QPoint(left, top), QPoint(right - 1, top + band - 1)), colours[next]);
    // With al = 27 instead, the loop stops at top = 26. Filling to the end then paints one row,
    // while the other form starts at 25 and covers the last row of the band before it.
    const int32_t from = toEnd ? top : m.al - band;
    dc.fillrect(QRect(QPoint(left, from), QPoint(right - 1, m.al - 1)), colours[next]);
    return image;
  }

  // Scale and size together are the key GetArrowRes compares.
  int32_t scale;
  int32_t size;
  GrArrowMeasures m;
  /// Normal upright, normal turned, bold upright, bold turned.
  GdiHandle<DrawFont> fonts[4];
  std::array<QImage, kArrowImages> images;
};

/// The one resource set of the arrows, kept while it is of the scale and
/// size asked for.
RefHolder<GrArrowSizedRes> &ArrowSlot() {
  static RefHolder<GrArrowSizedRes> slot;
  return slot;
}

// Replacing the slot drops only the slot's reference; arrows made earlier keep their set through
// their own holder. Since one set is kept, arrows made in turn at two sizes rebuild it each time.
RefHolder<GrArrowSizedRes> GetArrowRes(const SizedDrawingTools &tools, int32_t size) {
  RefHolder<GrArrowSizedRes> &slot = ArrowSlot();
  if (!slot || slot->scale != tools.GetScale() || slot->size != size)
    slot = RefHolder<GrArrowSizedRes>(new GrArrowSizedRes(tools, size));
  return slot;
}

// The first number is an image index, counted among the whole arrows; the second is the palette
// entry of the text.
struct KindLook {
  int32_t image;
  int32_t text;
};

// Lavender and rose arrows (kinds 3 and 4) get navy and maroon text, which is the darker colour of
// their family. Kind 2 and unknown kinds fall to grey for both.
KindLook LookOfKind(int32_t kind) {
  switch (kind) {
  case 0: return {2, 8};
  case 1: return {1, 5};
  case 3: return {3, 5};
  case 4: return {4, 8};
  case 5: return {kStriped7, 5};
  case 6: return {kStriped12, 5};
  default: return {0, 2};
  }
}

class GrArrowImpl final : public GrArrow {
public:
  GrArrowImpl(const char *text, bool textAtTip, int32_t direction, int32_t kind, bool headOnly,
              SizedDrawingTools *tools, int32_t size)
      : tools_(tools), res_(GetArrowRes(*tools, size)), textAtTip_(textAtTip), direction_(direction), kind_(kind),
        headOnly_(headOnly) {
    // The text is copied and the shared set fetched before Build, which needs both.
    SafeStrCopy(text_, text, kArrowTextSize);
    Build();
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, bool anchorAfter) override {
    if (!dc || !glyph_)
      return;
    Offsets(anchorAfter);
    glyph_->Draw(dc, x + dx_, y + dy_);
  }

  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    if (!dc || !glyph_)
      return;
    // Begins at the placement before the anchor and runs to a full width and height past it, so
    // one call clears the glyph wherever anchorAfter had put it. An arrow 40 wide lying across is
    // cleared from x - 40 onwards to x + 39.
    Offsets(false);
    DCStateGuard keep(dc);
    dc->selectobject(GetGlobalGraphics()->GetNullPen());
    if (brush)
      dc->selectobject(brush);
    // Without a pen the filled area ends two pixels short of the right and
    // bottom given; given two further, it reaches the glyph's last column
    // and row of either placement.
    dc->roundrect(x + dx_, y + dy_, x + width + 1, y + height + 1, 1, 1);
  }

  // Lets callers tell by comparing pointers whether two arrows share one set.
  const void *SharedResources() const override { return res_.get(); }

private:
  // Along its direction the glyph starts or ends at the anchor; across it, it is centred there. A
  // level arrow of 40 × 21 placed before the anchor gets dx = -40 and dy = -10.
  void Offsets(bool anchorAfter) {
    if (direction_ <= 1) {
      dx_ = anchorAfter ? 0 : -width;
      dy_ = -(height / 2);
    } else {
      dx_ = -(width / 2);
      dy_ = anchorAfter ? 0 : -height;
    }
  }

  void Build() {
    // An unknown direction leaves the glyph unset, and Draw and Erase then do nothing.
    if (direction_ < 0 || direction_ > 3)
      return;
    const GrArrowMeasures &m = res_->m;
    const KindLook look = LookOfKind(kind_);
    // The banded kinds always show the whole arrow.
    const int32_t imageIndex = look.image >= kStriped7 || !headOnly_ ? look.image : kHeadGrey + look.image;
    const bool across = direction_ <= 1;
    // Only kind 2 is written in the normal weight; the others use the bold pair.
    DrawFont *font = res_->fonts[(kind_ == 2 ? 0 : 2) + (across ? 0 : 1)].Get();
    const int32_t length = headOnly_ ? m.hh : m.al;
    int32_t cx = 0;
    {
      // The text has to be measured before the glyph exists, because its length decides the
      // glyph's size, so the tools' back context is borrowed for it.
      DrawContext *back = tools_->GetBackDC();
      DCStateGuard keep(back);
      back->selectobject(font);
      cx = back->textextent(text_).width();
    }
    // The images point up, so the four turns make directions 0 to 3 point left, right, up and
    // down. The rotation comes before the flip: a quarter turn to the right, mirrored, points
    // left.
    static constexpr DrawRotateFlip kTurns[4] = {DrawRotateFlip::kRotate90FlipX, DrawRotateFlip::kRotate270FlipX,
                                                 DrawRotateFlip::kRotateNoneFlipX, DrawRotateFlip::kRotate180FlipX};
    const QImage copy = RotateFlipImage(res_->images[static_cast<size_t>(imageIndex)], kTurns[direction_]);
    // Where the arrow and the text go: the text first when it lies left of
    // (or above) the arrow.
    const bool textFirst = (direction_ == 0 || direction_ == 2) == textAtTip_;
    // For a right arrow (direction 1) with the text not at the tip, both sides of the comparison
    // are false, so the text comes first, beside the tail.
    QPoint arrowAt, textAt;
    if (across) {
      // With cx = 30, a gap of 4 and an arrow length of 40, the width is 74; the arrow begins at
      // 34 if the text is first, otherwise the text begins at 44.
      width = m.gap + cx + length;
      height = m.aw;
      arrowAt = textFirst ? QPoint(cx + m.gap, 0) : QPoint(0, 0);
      textAt = textFirst ? QPoint(0, 0) : QPoint(length + m.gap, 0);
    } else {
      width = m.aw;
      height = m.gap + cx + length;
      const int32_t tx = -tools_->ScaleX(100);
      arrowAt = textFirst ? QPoint(0, cx + m.gap) : QPoint(0, 0);
      textAt = textFirst ? QPoint(tx, 0) : QPoint(tx, length + m.gap);
    }
    // Reports a size of zero and leaves the glyph unset, so callers reserve no room for an arrow
    // that is not drawn.
    if (!ArrowFits(width, height)) {
      width = height = 0;
      return;
    }
    // The drawing function uses the locals of Build by reference, so it must have run before Build
    // returns.
    glyph_ = std::make_unique<GrMaskedImage>(width, height, kArrowKey, [&](DrawContext &dc) {
      if (!copy.isNull())
        dc.bitblt(arrowAt.x(), arrowAt.y(), copy.width(), copy.height(), copy, 0, 0);
      dc.selectobject(font);
      dc.settextcolor(StdColorRef(look.text));
      dc.setbkmode(kBkTransparent);
      // Text turned clockwise has the bottoms of its letters facing left. Bottom alignment
      // therefore makes it extend to the right of textAt, into the glyph.
      dc.settextalign(across ? (kTaLeft | kTaTop) : (kTaLeft | kTaBottom));
      dc.textout(textAt.x(), textAt.y(), text_);
    });
  }

  SizedDrawingTools *tools_;
  RefHolder<GrArrowSizedRes> res_;
  char text_[kArrowTextSize] = {};
  bool textAtTip_;
  int32_t direction_;
  int32_t kind_;
  bool headOnly_;
  int32_t dx_ = 0;
  int32_t dy_ = 0;
  std::unique_ptr<GrMaskedImage> glyph_;
};

// ------------------------------------------------------------ balloon

class GrAnnotatorImpl final : public GrAnnotator {
public:
  GrAnnotatorImpl(SizedDrawingTools *tools, double factor) : tools_(tools) {
    // Lengths are scaled by the factor first and then turned into pixels. The lower bounds below
    // keep dot, close box, corners and fonts from vanishing on small pages.
    const auto F = [&](int32_t n) { return tools->ScaleX(ScaledLength(n, factor)); };
    w_ = F(13000);
    h1_ = F(3000);
    h2_ = F(3000);
    h3_ = F(5000);
    p_ = F(1500);
    r_ = std::max(F(1000), 3);
    b_ = std::max(F(1800), 5);
    lw_ = std::clamp(b_ / 9, 1, 9);
    corner_ = std::max(F(1000), 2);
    d_ = 2 * corner_;
    const int32_t margin = std::max(F(500), 1);
    // Relative to the balloon's top-left corner. With w_ = 200, b_ = 18 and a margin of 5 it is
    // (177, 5, 195, 23).
    close_ = {w_ - b_ - margin, margin, w_ - margin, margin + b_};
    const int32_t fa = std::max(F(3000), 4), fb = std::max(F(2000), 4);
    titleFont_.Reset(MakeFont(fa > 7 ? "Arial Black" : "Small Fonts", fa, false, false, 0));
    const char *face = fb > 7 ? "Arial" : "Small Fonts";
    textFont_.Reset(MakeFont(face, fb, true, false, 0));
    smallFont_.Reset(MakeFont(face, std::max(F(1800), 5), true, false, 0));
    closePen_.Reset(new DrawPen(kPsSolid, lw_, StdColorRef(1)));
  }

  int32_t GetWidth() const override { return w_; }
  // The distance from the balloon's far edge to the anchor, matching the offsets in TopLeft. The
  // half of the dot beyond the anchor is not included.
  int32_t GetHeight() const override { return h1_ + h2_ + h3_ + p_ + 2 * r_; }

  void Draw(DrawContext *dc, int32_t x, int32_t y, DrawBrush *dotBrush, int32_t direction, bool blueFamily,
            const char *title, const char *line2, const char *line3, const char *line4, const char *line5,
            bool highlighted, bool closeBox) override {
    if (!dc || direction < 0 || direction > 5)
      return;
    DCStateGuard keep(dc);
    if (dotBrush)
      dc->selectobject(dotBrush);
    dc->selectobject(GetGlobalGraphics()->GetNullPen());
    // The dot reaches r_ from the anchor and the pointer's tip stops 2 * r_ from it, so a gap of
    // r_ stays between them.
    dc->ellipse(x - r_, y - r_, x + r_, y + r_);
    DrawBalloon(*dc, x, y, direction, blueFamily, title, line2, line3, line4, line5, highlighted, closeBox);
  }

  QPoint *DrawBackground(QPoint *topLeft, DrawContext *dc, int32_t x, int32_t y, int32_t direction,
                         DrawBrush *brush) override {
    // With an unknown direction the anchor itself is answered. Without a context the corner is
    // still computed, so the call also serves to find the balloon's place.
    QPoint at(x, y);
    if (direction >= 0 && direction <= 5) {
      at = TopLeft(x, y, direction);
      if (dc) {
        DCStateGuard keep(dc);
        dc->selectobject(GetGlobalGraphics()->GetNullPen());
        if (brush)
          dc->selectobject(brush);
        dc->roundrect(at.x(), at.y(), at.x() + w_, at.y() + h1_ + h2_ + h3_, d_, d_);
      }
    }
    if (topLeft)
      *topLeft = at;
    return topLeft;
  }

  // Expects the corner as DrawBackground answers it, since the close box is stored relative to it.
  bool HitClose(int32_t left, int32_t top, int32_t x, int32_t y) const override {
    return PtInGrRect(close_, x - left, y - top);
  }

private:
  /// trunc(n × factor), held within the int range.
  static int32_t ScaledLength(int32_t n, double factor) {
    const double v = std::trunc(n * factor);
    // Only NaN differs from itself. It is caught here because clamp would pass it on, and casting
    // it to an integer is undefined.
    if (!(v == v))
      return 0;
    return static_cast<int32_t>(std::clamp(v, -1e9, 1e9));
  }

  // Directions 0 to 2 put the balloon above the anchor and 3 to 5 below, with the pointer left,
  // centre or right. The offsets mirror the pointer positions in DrawBalloon, so its tip stays at
  // the anchor's x: with w_ = 200, p_ = 20 and x = 300, left is 280, 200 or 120 above. Change both
  // together.
  QPoint TopLeft(int32_t x, int32_t y, int32_t direction) const {
    const int32_t ht = h1_ + h2_ + h3_;
    int32_t left = x - p_;
    switch (direction) {
    case 1:
    case 4: left = x - w_ / 2; break;
    case 2:
    case 5: left = x - (w_ - p_); break;
    case 3: left = x - p_ - d_; break;
    default: break;
    }
    const int32_t top = direction <= 2 ? y - ht - p_ - 2 * r_ : y + p_ + 2 * r_;
    return {left, top};
  }

  /// The text centred in the band (left, top, right, bottom); answers the
  /// band's vertical margin.
  static int32_t CenteredText(DrawContext &dc, const char *text, int32_t left, int32_t top, int32_t right,
                              int32_t bottom) {
    const QSize extent = dc.textextent(text ? text : "");
    // Turns negative when the text is taller than its band; the text then sticks out equally above
    // and below.
    const int32_t margin = (bottom - top - extent.height()) / 2;
    dc.textout(left + (right - left - extent.width()) / 2, top + margin, text ? text : "");
    return margin;
  }

  void DrawBalloon(DrawContext &dc, int32_t x, int32_t y, int32_t direction, bool blueFamily, const char *title,
                   const char *line2, const char *line3, const char *line4, const char *line5, bool highlighted,
                   bool closeBox) {
    const QPoint tl = TopLeft(x, y, direction);
    const int32_t L = tl.x(), T = tl.y(), W = w_, P = p_, d = d_, r = corner_;
    const int32_t ht = h1_ + h2_ + h3_;
    GlobalGraphics *g = GetGlobalGraphics();
    DrawPen *pen = blueFamily ? (highlighted ? tools_->GetNavyPen() : tools_->GetLavenderPen())
                              : (highlighted ? tools_->GetMaroonPen() : tools_->GetRosePen());
    const int32_t headBrush = blueFamily ? (highlighted ? 5 : 12) : (highlighted ? 8 : 13);

    // The header: its pointer (below the anchor), the rounded top-left corner
    // and a square top-right one.
    dc.selectobject(pen);
    dc.selectobject(g->GetPaletteBrush(headBrush));
    // The outline runs leftwards along the top and then down, since the arc from top to left goes
    // counterclockwise. Each case must therefore end at (L + d, T), where the arc starts.
    dc.beginpath();
    switch (direction) {
    case 3:
      dc.moveto(L + d + 2 * P, T);
      dc.lineto(L + d + P, T - P);
      dc.lineto(L + d, T);
      break;
    case 4:
      dc.moveto(L + W / 2 + P, T);
      dc.lineto(L + W / 2, T - P);
      dc.lineto(L + W / 2 - P, T);
      dc.lineto(L + d, T);
      break;
    case 5:
      dc.moveto(L + W, T);
      dc.lineto(L + W - P, T - P);
      dc.lineto(L + W - 2 * P, T);
      dc.lineto(L + d, T);
      break;
    default: dc.moveto(L + d, T); break;
    }
    dc.arcto(L, T, L + 2 * d, T + 2 * d + 1, L + d, T, L, T + d);
    dc.lineto(L, T + h1_);
    dc.lineto(L + W, T + h1_);
    dc.lineto(L + W, T);
    dc.endpath();
    dc.strokeandfillpath();

    // The body: its pointer (above the anchor) and rounded bottom corners.
    const auto bottomLeft = [&] { dc.arcto(L, T + ht - 2 * r, L + 2 * r, T + ht + 1, L, T + ht - r, L + r, T + ht); };
    // The arc's end point only gives a direction from the ellipse's centre, so lying outside the
    // ellipse does no harm.
    const auto bottomRight = [&] {
      dc.arcto(L + W - 2 * r, T + ht - 2 * r, L + W + 1, T + ht + 1, L + W - r, T + ht, L + W + r, T + ht - r);
    };
    dc.selectobject(g->GetPaletteBrush(1));
    dc.beginpath();
    dc.moveto(L, T + h1_);
    // A pointer at the left or right end takes the place of that rounded corner, so directions 0
    // and 2 round only the opposite one. For 3 to 5 the header already carries the pointer and
    // both corners are rounded.
    switch (direction) {
    case 0:
      dc.lineto(L, T + ht);
      dc.lineto(L + P, T + ht + P);
      dc.lineto(L + 2 * P, T + ht);
      dc.lineto(L + W - r, T + ht);
      bottomRight();
      break;
    case 1:
      dc.lineto(L, T + ht - r);
      bottomLeft();
      dc.lineto(L + W / 2 - P, T + ht);
      dc.lineto(L + W / 2, T + ht + P);
      dc.lineto(L + W / 2 + P, T + ht);
      dc.lineto(L + W - r, T + ht);
      bottomRight();
      break;
    case 2:
      dc.lineto(L, T + ht - r);
      bottomLeft();
      dc.lineto(L + W - 2 * P, T + ht);
      dc.lineto(L + W - P, T + ht + P);
      dc.lineto(L + W, T + ht);
      break;
    default:
      dc.lineto(L, T + ht - r);
      bottomLeft();
      dc.lineto(L + W - r, T + ht);
      bottomRight();
      break;
    }
    dc.lineto(L + W, T + h1_);
    dc.endpath();
    dc.strokeandfillpath();

    // The texts, each centred in its band.
    dc.setbkmode(kBkTransparent);
    dc.settextalign(kTaLeft | kTaTop);
    dc.selectobject(titleFont_.Get());
    dc.settextcolor(StdColorRef(1));
    CenteredText(dc, title, L, T, L + W, T + h1_);
    dc.selectobject(textFont_.Get());
    dc.settextcolor(StdColorRef(0));
    const int32_t g4 = T + h1_ + h2_ - tools_->ScaleX(500);
    const int32_t m4 = CenteredText(dc, line4, L, g4, L + W, g4 + h3_);
    CenteredText(dc, line5, L, g4 + tools_->ScaleX(1500), L + W, g4 + h3_ + tools_->ScaleX(1500));
    int32_t y2 = T + h1_ - tools_->ScaleX(500);
    // Without a third line, the second moves down into the room this leaves.
    if (IsBlankText(line3))
      y2 += tools_->ScaleX(1000);
    dc.settextcolor(StdColorRef(blueFamily ? 12 : 13));
    CenteredText(dc, line2, L, y2, L + W, y2 + h2_ + m4);
    dc.selectobject(smallFont_.Get());
    CenteredText(dc, line3, L, y2 + h2_, L + W, y2 + h2_ + m4);

    if (closeBox) {
      const int32_t left = L + close_.left, top = T + close_.top, right = L + close_.right, bottom = T + close_.bottom;
      dc.selectobject(closePen_.Get());
      dc.selectobject(StockBrush(kNullStock));
      // The right and bottom edges given are left out of the rectangle, so one is added to put the
      // outline on the box's own last column and row.
      dc.rectangle(left, top, right + 1, bottom + 1);
      const int32_t i = 2 * lw_;
      const int32_t il = left + i, it = top + i, ir = right - i, ib = bottom - i;
      // Both strokes of the cross aim one pixel further because a line omits its end pixel.
      dc.line(il, it, ir + 1, ib + 1);
      dc.line(ir, it, il - 1, ib + 1);
    }
  }

  SizedDrawingTools *tools_;
  int32_t w_ = 0, h1_ = 0, h2_ = 0, h3_ = 0, p_ = 0, r_ = 0;
  int32_t b_ = 0, lw_ = 1, corner_ = 0, d_ = 0;
  GrRect close_;
  GdiHandle<DrawFont> titleFont_, textFont_, smallFont_;
  GdiHandle<DrawPen> closePen_;
};

} // namespace

GrArrowMeasures ArrowMeasures(const SizedDrawingTools &t, int32_t size) {
  // Sizes no caller passes are held where the sums below cannot overflow.
  size = std::clamp(size, 0, 1000000);
  // For size 10000 this gives a = 7500, hence a head 7500 wide and 3750 high, a shaft 9150 long
  // and 1875 wide and a gap of 2250, each then scaled to pixels.
  const int32_t a = static_cast<int32_t>(std::trunc(size * 0.75));
  GrArrowMeasures m;
  m.aw = t.ScaleX(a);
  m.hh = t.ScaleX(static_cast<int32_t>(std::trunc(a * 0.5)));
  m.sl = t.ScaleX(static_cast<int32_t>(std::trunc(a * 1.22)));
  m.sw = t.ScaleX(static_cast<int32_t>(std::trunc(a * 0.25)));
  // Adds the two pixel lengths rather than scaling their sum, so that rounding cannot open a gap
  // or overlap between head and shaft.
  m.al = m.hh + m.sl;
  m.gap = t.ScaleX(static_cast<int32_t>(std::trunc(a * 0.3)));
  return m;
}

// The caller owns the arrow; without tools there is none and the answer is null.
GrArrow *CreateGrArrow(const char *text, bool textAtTip, int32_t direction, int32_t kind, bool headOnly,
                       SizedDrawingTools *tools, int32_t size) {
  StartGdiplus();
  return tools ? new GrArrowImpl(text, textAtTip, direction, kind, headOnly, tools, size) : nullptr;
}

GrAnnotator *CreateGrAnnotator(SizedDrawingTools *tools, double factor) {
  return tools ? new GrAnnotatorImpl(tools, factor) : nullptr;
}
