/*
 * Draws the numeric value panel, the static text and the link button of a page. The panel and the
 * link take their fonts and measures from a slot of resources per class, render their fixed look
 * into a masked picture, and in Draw put that picture on the target before adding what varies. The
 * static text keeps no picture and writes directly to the target. Measuring happens in the
 * constructors, on the tools' back DC, so width and height are known before the first Draw. The
 * objects keep a bare pointer to the tools, which must outlive them.
 */
#include "graphics/GrTextObjects.h"

#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "graphics/DrawingKit.h"
#include "graphics/GdiplusUtil.h"
#include "graphics/SizedRes.h"

#include <QPainterPath>

#include <algorithm>
#include <climits>
#include <memory>
#include <string>
#include <string_view>

namespace {

constexpr ColorRef kPanelKey = RGBRef(192, 192, 192);
// The button's face and edge are the greys 220 and 130, so neither equals this key.
constexpr ColorRef kLinkKey = RGBRef(192, 192, 0);
// Size of the name and units buffers, closing zero included, which leaves 19 characters.
constexpr int32_t kPanelTextSize = 20;
constexpr int32_t kValueTextSize = 256;

// ------------------------------------------------------------ numeric panel

struct GrNumericSizedRes {
  // The height goes through ScaleX like the width, which keeps the panel about 2 to 1 whatever
  // ScaleY gives. body is built from width and height, so it must stay declared after them.
  explicit GrNumericSizedRes(const SizedDrawingTools &t)
      : scale(t.GetScale()), width(t.ScaleX(15929)), height(t.ScaleX(8000)), corner(t.ScaleX(4248)),
        body{0, 0, width, height} {
    const int32_t h = std::max(t.ScaleX(3186), 4);
    // A height of 8 or more gets Arial Black; from 7 down to the minimum of 4 it is Small Fonts.
    font.Reset(MakeFont(h > 7 ? "Arial Black" : "Small Fonts", h, false, false, 0));
    outline = {StdColor(12).Scale(0.75).ToColorRef(), static_cast<double>(std::max(t.ScaleX(200), 1))};
    AddRoundRectPath(path, 0, 0, width, height, corner, corner);
  }
  int32_t scale;
  int32_t width, height, corner;
  GdiHandle<DrawFont> font;
  GrRect body;
  GrSmoothPen outline;
  QPainterPath path;
};

SizedResSlot<GrNumericSizedRes> &NumericSlot() {
  // Built on the first call and then kept, so panels from different callers go through one slot
  // and can share resources.
  static SizedResSlot<GrNumericSizedRes> slot;
  return slot;
}

class GrItemNumericImpl final : public GrNumeric {
public:
  GrItemNumericImpl(const char *units, const char *name, SizedDrawingTools *tools)
      : tools_(tools),
        res_(NumericSlot().GetSizedRes(*tools, [](const SizedDrawingTools &t) { return new GrNumericSizedRes(t); })) {
    // Render reads name_, res_ and width, so the picture is made last, after these are set.
    SafeStrCopy(units_, units, kPanelTextSize);
    SafeStrCopy(name_, name, kPanelTextSize);
    width = res_->width;
    height = res_->height;
    // The strip at the top that HitLabel tests, in coordinates relative to the panel's corner. It
    // ends at 3500 logical units, just above the value window at 3600.
    label_ = {0, 0, width, tools->ScaleX(3500)};
    image_ = std::make_unique<GrMaskedImage>(width, height, kPanelKey, [this](DrawContext &dc) { Render(dc); });
  }

  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override {
    EraseRoundPanel(dc, x, y, width, height, res_->corner, brush);
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, float, const char *text, bool highlight, bool selected) override {
    if (!dc)
      return;
    image_->Draw(dc, x, y);
    DCStateGuard keep(dc);
    // The value and its units go on the target, over the picture.
    char value[kValueTextSize];
    // The number argument of Draw is ignored and only the text is shown: "21.5" with units "C"
    // gives "21.5 C". A negative result leaves the value out, but the frames below are still
    // drawn.
    const int n = FormatText(value, kValueTextSize, "%s %s", text ? text : "", units_);
    if (n >= 0) {
      dc->selectobject(res_->font.Get());
      dc->settextcolor(StdColorRef(5));
      dc->setbkmode(kBkTransparent);
      dc->settextalign(kTaLeft | kTaTop);
      dc->textout(x + tools_->ScaleX(2124), y + tools_->ScaleY(3186), std::string_view(value, static_cast<size_t>(n)));
    }
    if (highlight) {
      // Moving the outline in by half the pen's width keeps the stroke inside the panel; a pen of
      // 5 gives 2. The null brush keeps the rounded rectangle from filling over the value just
      // written.
      const int32_t i = tools_->GetThickWidth() / 2;
      const int32_t c = static_cast<int32_t>(res_->corner * 0.5);
      dc->selectobject(StockBrush(kNullStock));
      dc->selectobject(tools_->GetNavyPen());
      dc->roundrect(x + i, y + i, x + width - i, y + height - i, c, c);
    }
    if (selected)
      DrawFrameOutside(dc, tools_->GetRedPen(), x, y, x + width, y + height, 2);
  }

  bool HitLabel(int32_t x, int32_t y) const override { return PtInGrRect(label_, x, y); }
  bool FitsValue(std::string_view text) const override {
    // The room runs from where Draw starts the value, at 2124, to the right frame of 1274: 15929 -
    // 1274 - 2124 = 12531 logical units. Only the given text is measured, so the units count just
    // when the caller includes them.
    const int32_t room = width - tools_->ScaleX(1274) - tools_->ScaleX(2124);
    return TextFitsRoom(tools_->GetBackDC(), res_->font.Get(), text, room);
  }
  const void *SharedResources() const override { return res_.get(); }

private:
  void Render(DrawContext &dc) {
    const SizedDrawingTools &t = *tools_;
    const GrColor shade75 = StdColor(12).Scale(0.75), shade85 = StdColor(12).Scale(0.85);
    // Later fills cover earlier ones, so the order matters: the whole body, the value window, the
    // window's top band, then the outline and the name.
    DrawGradientFrame(&dc, GrBox(res_->body), t.ScaleX(1274), t.ScaleY(2354), shade75, StdColor(12));
    // The value window.
    DrawGradientFrame(&dc, GrBox(0, width, t.ScaleX(3600), height), t.ScaleX(1274), t.ScaleY(2354), shade85,
                      StdColor(1));
    // Its top band again, so the window opens straight below the strip.
    const int32_t a = t.ScaleX(1274), c = t.ScaleX(3540), d = t.ScaleX(2655), inner = width - 2 * a;
    const ColorRef edge = shade85.ToColorRef(), white = StdColorRef(1);
    // The side pieces fade from the edge colour to white, mirrored, and the middle is plain white.
    // In logical units the band spans 3540 to 3540 + 2655 = 6195, starting above the window's top
    // at 3600 and ending past 3600 + 2354 = 5954.
    dc.fillgradient(QRectF(0, c, a, d), QPointF(0, c), edge, QPointF(a + 1, c), white);
    dc.fillgradient(QRectF(width - a, c, a, d), QPointF(width, c), edge, QPointF(width - a - 1, c), white);
    dc.fillgradient(QRectF(a, c, inner, d), QPointF(a, c), white, QPointF(a + inner, c), white);
    dc.strokepath(res_->path, res_->outline.color, res_->outline.width);
    dc.selectobject(res_->font.Get());
    dc.settextcolor(white);
    dc.setbkmode(kBkTransparent);
    // Baseline alignment makes the name sit at one height in the strip whatever the font's ascent.
    dc.settextalign(kTaBaseline | kTaLeft);
    dc.textout(t.ScaleX(2200), t.ScaleX(2900), name_);
  }

  SizedDrawingTools *tools_;
  RefHolder<GrNumericSizedRes> res_;
  std::unique_ptr<GrMaskedImage> image_;
  char name_[kPanelTextSize] = {};
  char units_[kPanelTextSize] = {};
  GrRect label_;
};

// ------------------------------------------------------------ static text

/// size × 290 logical units, held within the int range (a size read from a
/// page file can hold anything).
int32_t LogicalFontHeight(int32_t size) {
  // A size of 9 gives 2610. A size of 10000000 would give 2900000000, which an int32 cannot hold,
  // and comes out as 2147483647; the product must therefore be 64 bits wide before the clamp.
  return static_cast<int32_t>(std::clamp<int64_t>(int64_t{size} * 290, INT32_MIN, INT32_MAX));
}

class GrTextImpl final : public GrText {
public:
  GrTextImpl(const char *face, GrColor color, const char *text, SizedDrawingTools *tools, int32_t size, bool bold,
             bool border)
      : tools_(tools), text_(text ? text : ""), color_(color), fontHeight_(tools->ScaleX(LogicalFontHeight(size))),
        border_(border), bold_(bold) {
    // NewFont reads face_, so the copy has to come first.
    SafeStrCopy(face_, face, kFaceSize);
    font_.Reset(NewFont());
    borderPen_.Reset(new DrawPen(kPsSolid, 2, RGBRef(255, 255, 255)));
    DrawContext *back = tools->GetBackDC();
    DCStateGuard keep(back);
    back->settextalign(kTaLeft | kTaTop);
    back->selectobject(font_.Get());
    const QSize extent = back->textextent(text_);
    // An empty or tiny text still gets a box that can be seen and hit: a height of 5 becomes 15
    // while 6 stays 6, and the width is at least 10.
    height = extent.height() <= 5 ? 15 : extent.height();
    width = extent.width() <= 10 ? 10 : extent.width();
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (!dc)
      return;
    DCStateGuard keep(dc);
    // QRect includes both corner points, hence the -1: x 20 with width 10 covers 20 to 29.
    const QRect r(QPoint(x, y), QPoint(x + width - 1, y + height - 1));
    dc->settextalign(kTaLeft | kTaTop);
    dc->setbkmode(kBkTransparent);
    // The font is made again for every drawing, as the text's own.
    font_.Reset(NewFont());
    dc->selectobject(font_.Get());
    dc->settextcolor(color_.ToColorRef());
    dc->drawtext(r, text_, kDtWordBreak);
    // Selection wins over the border, and highlight changes only the colour of a selected text's
    // frame. Highlight alone draws no frame.
    DrawPen *pen = nullptr;
    if (selected)
      pen = highlight ? tools_->GetRedPen() : GetGlobalGraphics()->GetPalettePen(9);
    else if (border_)
      pen = borderPen_.Get();
    if (pen)
      DrawFrameOutside(dc, pen, x, y, x + width, y + height, 2);
  }

private:
  static constexpr int32_t kFaceSize = 64;
  DrawFont *NewFont() const {
    return MakeFont(fontHeight_ > 7 ? face_ : "Small Fonts", fontHeight_, bold_, false, 0);
  }

  SizedDrawingTools *tools_;
  GdiHandle<DrawFont> font_;
  GdiHandle<DrawPen> borderPen_;
  std::string text_;
  GrColor color_;
  int32_t fontHeight_;
  bool border_;
  char face_[kFaceSize] = {};
  bool bold_;
};

// ------------------------------------------------------------ link button

struct GrLinkSizedRes {
  explicit GrLinkSizedRes(const SizedDrawingTools &t)
      : scale(t.GetScale()), width(t.ScaleX(24500)), height(t.ScaleY(4300)), corner(t.ScaleX(2100)),
        body{0, 0, width, height} {
    keyBrush.Reset(new DrawBrush(kLinkKey));
    const int32_t f = t.ScaleX(3200);
    font.Reset(MakeFont(f > 7 ? "Arial Black" : "Small Fonts", f, false, false, 0));
  }
  int32_t scale;
  int32_t width, height, corner;
  GrRect body;
  GdiHandle<DrawBrush> keyBrush;
  GdiHandle<DrawFont> font;
};

SizedResSlot<GrLinkSizedRes> &LinkSlot() {
  static SizedResSlot<GrLinkSizedRes> slot;
  return slot;
}

class GrLinkImpl final : public GrLink {
public:
  // An index outside the palette range is held to its ends, so -1 becomes 0 and 25 becomes 19.
  GrLinkImpl(int32_t colorIndex, const char *text, int32_t linkWidth, SizedDrawingTools *tools)
      : tools_(tools),
        res_(LinkSlot().GetSizedRes(*tools, [](const SizedDrawingTools &t) { return new GrLinkSizedRes(t); })),
        text_(text ? text : ""), colorIndex_(std::clamp<int32_t>(colorIndex, 0, 19)) {
    height = res_->height;
    DrawContext *back = tools->GetBackDC();
    {
      // The text and font never change afterwards, so the extent is measured once, before Build,
      // which uses it for every new width. The block puts the back DC's state back before Build
      // runs.
      DCStateGuard keep(back);
      back->settextalign(kTaLeft | kTaTop);
      back->setbkmode(kBkTransparent);
      back->selectobject(res_->font.Get());
      extent_ = back->textextent(text_);
    }
    Build(linkWidth);
  }

  void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) override {
    if (!dc)
      return;
    image_->Draw(dc, x, y);
    // The frame and the grip appear only on a selected button, though HitGrip answers without
    // regard to selection.
    if (!selected)
      return;
    DCStateGuard keep(dc);
    DrawPen *palette9 = GetGlobalGraphics()->GetPalettePen(9);
    DrawFrameOutside(dc, highlight ? tools_->GetRedPen() : palette9, x, y, x + width, y + height, 2);
    DrawFrameOutside(dc, palette9, x + grip_.left, y + grip_.top, x + grip_.right, y + grip_.bottom, 0);
    // The diagonal double arrow of the grip.
    int32_t b = tools_->ScaleX(750);
    if (b <= 1)
      b = 2;
    const int32_t l = x + grip_.left, t = y + grip_.top, r = x + grip_.right, bt = y + grip_.bottom;
    // The diagonal, then two barbs of length b at either end. With a width of 180, g of 10 and b
    // of 2, the grip spans x 160 to 182, the diagonal runs from 162 to 180, and the barbs reach
    // 164 and 178. No pen is selected here, so the lines depend on what the frame calls leave in
    // the DC.
    dc->line(l + b, t + b, r - b, bt - b);
    dc->line(l + b, t + b, l + b, t + 2 * b);
    dc->line(l + b, t + b, l + 2 * b, t + b);
    dc->line(r - b, bt - b, r - b, bt - 2 * b);
    dc->line(r - b, bt - b, r - 2 * b, bt - b);
  }

  bool TrackHover(int32_t x, int32_t y) override {
    // Each call stores the new state, so asking twice at one point answers true at most once.
    // Entering the text and leaving it each give one true.
    const bool inside = PtInGrRect(hoverRect_, x, y);
    const bool changed = inside != hover_;
    hover_ = inside;
    return changed;
  }

  bool HitGrip(int32_t x, int32_t y) const override { return PtInGrRect(grip_, x, y); }
  // Only the width follows the drag; the height stays as the scale set it.
  void SetSize(int32_t x, int32_t) override { Build(x); }
  const void *SharedResources() const override { return res_.get(); }

private:
  /// Renders the button for the width, with the text centred in it.
  void Build(int32_t linkWidth) {
    width = std::max(linkWidth, 0);
    const int32_t cx = extent_.width(), cy = extent_.height();
    // Width 180 and a text 101 wide give a left edge of 90 - 50 = 40. On a button 40 wide it is 20
    // - 50 = -30, so the text starts left of the picture. The right and bottom are the button's
    // own edges, not the text's.
    const GrRect text{width / 2 - cx / 2, height / 2 - cy / 2, width, height};
    // The callback refers to the local text rectangle, so it must run before Build returns.
    image_ = std::make_unique<GrMaskedImage>(width, height, kLinkKey, [&](DrawContext &dc) {
      DrawBrush face(RGBRef(220, 220, 220));
      DrawPen edge(kPsSolid, std::max(tools_->ScaleX(200), 3), RGBRef(130, 130, 130));
      DCStateGuard keep(&dc);
      dc.selectobject(&face);
      dc.selectobject(&edge);
      const int32_t i = tools_->GetThickWidth() / 2;
      const int32_t c = static_cast<int32_t>(res_->corner * 0.5);
      dc.roundrect(i, i, width - i, height - i, c, c);
      dc.settextalign(kTaLeft | kTaTop);
      dc.setbkmode(kBkTransparent);
      dc.selectobject(res_->font.Get());
      dc.settextcolor(StdColorRef(colorIndex_));
      dc.drawtext(QRect(QPoint(text.left, text.top), QPoint(text.right - 1, text.bottom - 1)), text_, kDtWordBreak);
    });
    // Hover follows the text, not the whole button. hover_ is kept through a rebuild, so the next
    // TrackHover compares the new rectangle with the old state.
    hoverRect_ = {text.left, text.top, text.left + cx, text.top + cy - 1};
    // Adding 5 before dividing by 6 rounds up: 62 gives 11, not 10. The grip is 2g + 2 pixels on a
    // side and reaches 2 past the button's right and bottom edges, out to the selection frame.
    const int32_t g = std::max((tools_->ScaleX(7000) + 5) / 6, 1);
    grip_ = {width - 2 * g, height - 2 * g, width + 2, height + 2};
  }

  SizedDrawingTools *tools_;
  RefHolder<GrLinkSizedRes> res_;
  std::string text_;
  int32_t colorIndex_;
  QSize extent_;
  GrRect hoverRect_;
  bool hover_ = false;
  GrRect grip_;
  std::unique_ptr<GrMaskedImage> image_;
};

} // namespace

GrNumeric *CreateGrNumeric(const char *units, const char *name, SizedDrawingTools *tools) {
  return tools ? new GrItemNumericImpl(units, name, tools) : nullptr;
}

GrText *CreateGrText(const char *face, GrColor color, const char *text, SizedDrawingTools *tools, int32_t size,
                     bool bold, bool border) {
  return tools ? new GrTextImpl(face, color, text, tools, size, bold, border) : nullptr;
}

GrLink *CreateGrLink(const char *, int32_t colorIndex, const char *text, int32_t width, SizedDrawingTools *tools) {
  // The face argument is ignored, the link's font coming from its sized resources. StartGdiplus
  // runs before any link is built, and also when tools is null.
  StartGdiplus();
  return tools ? new GrLinkImpl(colorIndex, text, width, tools) : nullptr;
}
