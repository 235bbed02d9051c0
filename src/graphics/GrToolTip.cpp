/*
 * Measures a short text once, when a balloon is made, and later paints it from the stored sizes.
 * One class makes a solid navy balloon with a pointer triangle, the other a gradient bubble that
 * places itself relative to a point. Each keeps its own copy of the text and its own font, but
 * borrows the tools, which must outlive it because drawing still asks them for scaled lengths. The
 * two factory functions at the end are the way in and return null without tools.
 */
#include "graphics/GrToolTip.h"

#include "base/TextUtils.h"
#include "graphics/DrawingKit.h"
#include "graphics/GdiplusUtil.h"

#include <QFontMetrics>

#include <algorithm>
#include <string>

namespace {

/// Texts of the balloons: at most 255 characters.
constexpr size_t kTipTextMax = 255;

std::string BalloonText(const char *text) {
  std::string s(text ? text : "");
  // Cutting here bounds every later measurement as well: a 300-character text is measured and
  // drawn as its first 255.
  if (s.size() > kTipTextMax)
    s.resize(kTipTextMax);
  return s;
}

// Bold; 8 pixels is the first height in Arial, 7 still takes Small Fonts.
DrawFont *BalloonFont(int32_t height) {
  return MakeFont(height >= 8 ? "Arial" : "Small Fonts", height, true, false, 0);
}

// The right and bottom of a GrRect lie one past the area, while QRect's two-point constructor
// takes corners inside it, hence the - 1: left 10 and right 30 become columns 10 to 29, 20 wide.
QRect BalloonRect(const GrRect &r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); }

class GrToolTipImpl final : public GrToolTip {
public:
  GrToolTipImpl(const char *text, bool pointerAtBottom, SizedDrawingTools *tools, DrawContext *dc)
      : tools_(tools), text_(BalloonText(text)) {
    font_.Reset(BalloonFont(tools->ScaleX(3000)));
    if (!dc)
      dc = tools->GetBackDC();
    QSize extent;
    {
      DCStateGuard keep(dc);
      dc->selectobject(font_.Get());
      extent = dc->textextent(text_);
    }
    const int32_t m = tools->ScaleX(1000), t = tools->ScaleX(1500), s = tools->ScaleX(1500);
    pointerSize_ = t;
    height = extent.height() + m + t;
    width = extent.width() + 2 * m;
    // The body ends at height - t, so a base at height - 3 - t overlaps it by 3 pixels and leaves
    // no gap. With height 30 and t 6 the body ends at 24, the base lies at 21 and the tip at 27.
    if (pointerAtBottom)
      pointer_ = {QPoint(s, height - 3), QPoint(s - t, height - 3 - t), QPoint(s + t, height - 3 - t)};
    else
      pointer_ = {QPoint(s, 0), QPoint(s + t, t), QPoint(s - t, t)};
    fill_.Reset(new DrawBrush(StdColorRef(5)));
    outline_.Reset(new DrawPen(kPsSolid, 1, StdColorRef(5)));
    // Taking off t and two halves of m leaves the measured text height, plus one pixel when m is
    // odd.
    textRect_ = {m / 2, m / 2, width - m / 2, height - t - m / 2};
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y) override {
    if (!dc)
      return;
    DCStateGuard keep(dc);
    dc->selectobject(fill_.Get());
    dc->selectobject(outline_.Get());
    const int32_t bottom = y + height - pointerSize_;
    dc->roundrect(x, y, x + width, bottom, 16, 16);
    // The upper-right and lower-left corners square.
    dc->roundrect(x + width / 2, y, x + width, y + height / 2, 1, 1);
    dc->roundrect(x, y + height / 2, x + width / 2, bottom, 1, 1);
    std::array<QPoint, 3> moved = pointer_;
    for (QPoint &p : moved)
      p += QPoint(x, y);
    dc->polygon(moved.data(), 3);
    GrRect r{textRect_.left + x + tools_->ScaleX(500), textRect_.top + y, textRect_.right + x, textRect_.bottom + y};
    dc->selectobject(font_.Get());
    dc->settextcolor(StdColorRef(1));
    dc->setbkmode(kBkTransparent);
    dc->settextalign(kTaLeft | kTaTop);
    dc->drawtext(BalloonRect(r), text_, kDtWordBreak);
  }

  std::array<QPoint, 3> GetPointer() const override { return pointer_; }
  const char *GetText() const override { return text_.c_str(); }

private:
  SizedDrawingTools *tools_;
  GdiHandle<DrawBrush> fill_;
  GdiHandle<DrawPen> outline_;
  GdiHandle<DrawFont> font_;
  std::string text_;
  std::array<QPoint, 3> pointer_;
  GrRect textRect_;
  int32_t pointerSize_ = 0;
};

class GrToolInfoBubble final : public GrInfoBubble {
public:
  GrToolInfoBubble(const char *text, int32_t colorIndex, SizedDrawingTools *tools, DrawContext *dc)
      : tools_(tools), text_(BalloonText(text)), colorIndex_(std::clamp<int32_t>(colorIndex, 0, 19)) {
    font_.Reset(BalloonFont(tools->ScaleX(2000)));
    if (!dc)
      dc = tools->GetBackDC();
    DCStateGuard keep(dc);
    dc->selectobject(font_.Get());
    const int32_t wrap = std::max(tools->ScaleX(35000), 1);
    QRect need(0, 0, wrap, 0);
    dc->drawtext(&need, text_, kDtWordBreak | kDtEditControl | kDtCalcRect);
    // The rectangle starts at row 0 and QRect's bottom is inclusive, so + 1 turns it into a
    // height.
    height = need.bottom() + 1;
    // As the system measures a wrapped text: as wide as its widest line (a
    // short text gives a narrow bubble), wider only for a word that does
    // not fit.
    const QFontMetrics metrics(dc->font(), dc->device());
    const QRect lines = metrics.boundingRect(QRect(0, 0, wrap, 1 << 20), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                                             QString::fromLatin1(text_.data(), static_cast<qsizetype>(text_.size())));
    width = text_.empty() ? 0 : lines.width();
    // The furthest left at which the text area still ends at the page's right edge; negative when
    // the text is wider than the page.
    maxLeft_ = tools->GetPageWidth() - width;
    switch (colorIndex_) {
    case 5: outer_ = GrColor(120, 120, 185); inner_ = StdColor(5); break;
    case 8: outer_ = GrColor(185, 120, 120); inner_ = StdColor(8); break;
    default: outer_ = StdColor(3); inner_ = StdColor(colorIndex_); break;
    }
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y) override {
    if (!dc)
      return;
    DCStateGuard keep(dc);
    DrawGradientFrame(dc, GrBox(BodyRectAt(x, y)), tools_->ScaleX(800), tools_->ScaleY(700), outer_, inner_);
    dc->selectobject(font_.Get());
    dc->settextcolor(StdColorRef(1));
    dc->setbkmode(kBkTransparent);
    dc->settextalign(kTaLeft | kTaTop);
    dc->drawtext(BalloonRect(TextRectAt(x, y)), text_, kDtWordBreak);
  }

  GrRect TextRectAt(int32_t x, int32_t y) const override {
    // With height 40 and a lift of 15, y = 50 would give -5 and is held at 0. The left side has no
    // such lower limit, so a negative x stays.
    const int32_t top = std::max(y - height - tools_->ScaleX(1500), 0);
    const int32_t left = std::min(x, maxLeft_);
    return {left, top, left + width, top + height};
  }

  // Only the text area is held to the page, so a body whose text starts at row 0 begins at -d.
  GrRect BodyRectAt(int32_t x, int32_t y) const override {
    const GrRect r = TextRectAt(x, y);
    const int32_t d = tools_->ScaleX(1000);
    return {r.left - d, r.top - d, r.right + d, r.bottom + d};
  }

  GrColor GetOuterColor() const override { return outer_; }
  GrColor GetInnerColor() const override { return inner_; }
  const char *GetText() const override { return text_.c_str(); }

private:
  SizedDrawingTools *tools_;
  GdiHandle<DrawFont> font_;
  std::string text_;
  int32_t colorIndex_;
  int32_t maxLeft_ = 0;
  GrColor outer_, inner_;
};

} // namespace

GrToolTip *CreateGrToolTip(const char *text, bool pointerAtBottom, SizedDrawingTools *tools, DrawContext *measureDC) {
  return tools ? new GrToolTipImpl(text, pointerAtBottom, tools, measureDC) : nullptr;
}

GrInfoBubble *CreateGrToolInfoBubble(const char *text, int32_t colorIndex, SizedDrawingTools *tools,
                                     DrawContext *measureDC) {
  StartGdiplus();
  return tools ? new GrToolInfoBubble(text, colorIndex, tools, measureDC) : nullptr;
}
