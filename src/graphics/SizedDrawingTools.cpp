/*
 * Works out how a page or a plain canvas maps to device pixels and builds the pens, brushes, font
 * and back buffer that suit the mapping. Two factory functions fill a ToolsGeometry and pass it to
 * one implementation class, whose constructor makes all the resources. After that the conversions
 * are plain arithmetic on the stored scale and origin, and the getters lend out pointers. The
 * caller owns the object a factory returns.
 */
#include "graphics/SizedDrawingTools.h"

#include "graphics/GlobalGraphics.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr int64_t kLogicalUnits = 100000;
// Bounds the value before ScaleOf casts it, as casting a double beyond the int32 range is
// undefined.
constexpr int64_t kMaxScale = int64_t{1} << 30;
constexpr ColorRef kGreyPen = RGBRef(128, 128, 128);
constexpr ColorRef kMaskKey = RGBRef(192, 192, 192);

// Saturates instead of wrapping: 3000000000 becomes 2147483647, not a negative coordinate.
int32_t ToInt32(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

/// A scale from a size and zoom: truncated, and never below 1, so unscaling
/// never divides by zero.
int32_t ScaleOf(double value) {
  // Negated so that NaN, which fails every comparison, also gives 1.
  if (!(value >= 1))
    return 1;
  return static_cast<int32_t>(std::min<double>(std::trunc(value), static_cast<double>(kMaxScale)));
}

// The index is not checked: it must be a valid entry of StandardPalette.
ColorRef PaletteRef(int index) { return StandardPalette[static_cast<size_t>(index)].ToColorRef(); }

// What a factory hands to the constructor. There is no vertical origin, because the page starts at
// the top of the canvas.
struct ToolsGeometry {
  int32_t scale = 1;
  int32_t originX = 0;
  int32_t pageWidth = 0;
  int32_t pageHeight = 0;
};

class SizedDrawingToolsImpl final : public SizedDrawingTools {
public:
  // The order of the body matters: ScaleX needs scale_, the widths need unit_, and the pens need
  // the widths.
  SizedDrawingToolsImpl(int32_t width, int32_t height, double zoom, const ToolsGeometry &g)
      : scale_(std::max(g.scale, 1)), originX_(g.originX), pageHeight_(g.pageHeight), pageWidth_(g.pageWidth),
        zoom_(zoom), backWidth_(std::max(width, 0)), backHeight_(std::max(height, 0)) {
    // The back buffer; a canvas of no pixels gets an empty one, which
    // nothing draws on.
    backDC_.Reset(new DrawContext);
    backBitmap_.Reset(new DrawBitmap(backWidth_, backHeight_));
    backDC_.Get()->selectobject(backBitmap_.Get());
    // At scale 800 this is (6400 × 800 + 50000) / 100000 = 51, which gives a thin width of 2,
    // thick 4, medium 2 and fine 1.
    unit_ = ScaleX(6400);
    thinWidth_ = std::max(unit_ / 20, 1);
    thickWidth_ = std::max(unit_ / 12, 2);
    mediumWidth_ = std::max(unit_ / 18, 1);
    fineWidth_ = std::max(unit_ / 28, 1);
    redPen_.Reset(new DrawPen(kPsSolid, 2, PaletteRef(9)));
    greyPen_.Reset(new DrawPen(kPsSolid, 2, kGreyPen));
    lavenderPen_.Reset(new DrawPen(kPsSolid, thickWidth_, PaletteRef(12)));
    rosePen_.Reset(new DrawPen(kPsSolid, 1, PaletteRef(13)));
    navyPen_.Reset(new DrawPen(kPsSolid, thickWidth_, PaletteRef(5)));
    maroonPen_.Reset(new DrawPen(kPsSolid, mediumWidth_, PaletteRef(8)));
    lavenderBrush_.Reset(new DrawBrush(PaletteRef(12)));
    roseBrush_.Reset(new DrawBrush(PaletteRef(13)));
    navyBrush_.Reset(new DrawBrush(PaletteRef(5)));
    maroonBrush_.Reset(new DrawBrush(PaletteRef(8)));
    fineRedPen_.Reset(new DrawPen(kPsSolid, fineWidth_, PaletteRef(9)));
    const int32_t fontHeight = ScaleX(3000);
    // Scale 50 gives a height of 2, raised to 4. The face changes at scale 250, where (3000 × 250
    // + 50000) / 100000 reaches 8.
    fontHeight_ = fontHeight >= 4 ? fontHeight : 4;
    maskKeyBrush_.Reset(new DrawBrush(kMaskKey));
    font_.Reset(MakeFont(fontHeight_ >= 8 ? "Arial" : "Small Fonts", fontHeight_, false, false, 0));
  }

  double GetZoom() const override { return zoom_; }
  int32_t GetScale() const override { return scale_; }
  int32_t GetUnit() const override { return unit_; }
  int32_t GetFontHeight() const override { return fontHeight_; }
  int32_t GetThinWidth() const override { return thinWidth_; }
  int32_t GetOriginX() const override { return originX_; }
  // ToDeviceY and ToLogicalY count on this 0 by adding no offset; moving the page down means
  // changing all three.
  int32_t GetOriginY() const override { return 0; }
  int32_t GetPageWidth() const override { return pageWidth_; }
  int32_t GetPageHeight() const override { return pageHeight_; }
  // Adding half the divisor rounds positive values to the nearest pixel, but the division
  // truncates, so at scale 50000 a 1 gives 1 and a -1 gives 0.
  int32_t ScaleX(int32_t a) const override { return ToInt32((int64_t{a} * scale_ + kLogicalUnits / 2) / kLogicalUnits); }
  int32_t ScaleY(int32_t a) const override { return ToInt32((int64_t{a} * scale_ + kLogicalUnits / 2) / kLogicalUnits); }
  int32_t UnscaleX(int32_t a) const override { return ToInt32((int64_t{a} * kLogicalUnits + scale_ / 2) / scale_); }
  int32_t UnscaleY(int32_t a) const override { return ToInt32((int64_t{a} * kLogicalUnits + scale_ / 2) / scale_); }
  int32_t ToDeviceX(int32_t a) const override { return ToInt32(int64_t{ScaleX(a)} + originX_); }
  int32_t ToDeviceY(int32_t a) const override { return ScaleY(a); }
  // The origin is in device pixels, so it comes off before unscaling: with origin 62 and scale
  // 700, 762 becomes 700 and then 100000.
  int32_t ToLogicalX(int32_t a) const override { return UnscaleX(ToInt32(int64_t{a} - originX_)); }
  int32_t ToLogicalY(int32_t a) const override { return UnscaleY(a); }
  int32_t GetThickWidth() const override { return thickWidth_; }
  int32_t GetMediumWidth() const override { return mediumWidth_; }
  // The pointers from these getters stay owned by the tools: callers must not delete them or use
  // them once the tools are gone.
  DrawPen *GetRedPen() const override { return redPen_.Get(); }
  DrawPen *GetGreyPen() const override { return greyPen_.Get(); }
  DrawPen *GetLavenderPen() const override { return lavenderPen_.Get(); }
  DrawPen *GetRosePen() const override { return rosePen_.Get(); }
  DrawPen *GetNavyPen() const override { return navyPen_.Get(); }
  DrawPen *GetMaroonPen() const override { return maroonPen_.Get(); }
  DrawBrush *GetLavenderBrush() const override { return lavenderBrush_.Get(); }
  DrawBrush *GetRoseBrush() const override { return roseBrush_.Get(); }
  DrawBrush *GetNavyBrush() const override { return navyBrush_.Get(); }
  DrawBrush *GetMaroonBrush() const override { return maroonBrush_.Get(); }
  DrawPen *GetFineRedPen() const override { return fineRedPen_.Get(); }
  DrawFont *GetFont() const override { return font_.Get(); }
  DrawContext *GetBackDC() const override { return backDC_.Get(); }
  // Reads the palette on each call, so a changed button colour shows at the next clear.
  void ClearBack() const override {
    const QColor face = QApplication::palette().color(QPalette::Button);
    backDC_.Get()->fillrect(QRect(0, 0, backWidth_, backHeight_), RGBRef(face.red(), face.green(), face.blue()));
  }
  DrawBrush *GetMaskKeyBrush() const override { return maskKeyBrush_.Get(); }
  int32_t GetBackWidth() const override { return backWidth_; }
  int32_t GetBackHeight() const override { return backHeight_; }

private:
  // At least 1, as UnscaleX and UnscaleY divide by it.
  int32_t scale_;
  int32_t originX_;
  int32_t pageHeight_;
  int32_t pageWidth_;
  int32_t unit_ = 0;
  int32_t fontHeight_ = 0;
  int32_t thinWidth_ = 0;
  int32_t thickWidth_ = 0;
  int32_t mediumWidth_ = 0;
  int32_t fineWidth_ = 0;
  double zoom_;
  GdiHandle<DrawPen> redPen_, greyPen_, lavenderPen_, rosePen_, navyPen_, maroonPen_;
  GdiHandle<DrawBrush> lavenderBrush_, roseBrush_, navyBrush_, maroonBrush_;
  GdiHandle<DrawPen> fineRedPen_;
  GdiHandle<DrawFont> font_;
  // Released in reverse: the mask-key brush, the back context, its bitmap,
  // the font, the pens and brushes.
  GdiHandle<DrawBitmap> backBitmap_;
  // Must stay declared after backBitmap_, so that the context is destroyed before the bitmap
  // selected into it.
  DCHandle backDC_;
  GdiHandle<DrawBrush> maskKeyBrush_;
  int32_t backWidth_;
  int32_t backHeight_;
};

} // namespace

SizedDrawingTools *CreatePageDrawingTools(DrawContext * /*windowDC*/, int32_t width, int32_t height,
                                          int32_t aspectWidth, int32_t aspectHeight, double zoom) {
  // 64 bits hold the product of any two int32 values, so the fitting below cannot overflow.
  const int64_t w = width, h = height;
  const int64_t b = aspectWidth > 0 ? aspectWidth : 1, c = aspectHeight > 0 ? aspectHeight : 1;
  ToolsGeometry g;
  g.pageWidth = width;
  g.pageHeight = height;
  if (b >= c) {
    // The page's height at the full canvas width.
    const int64_t t = w * c / b;
    // Zoom enters the scale only; the page size and origin stay those of the fitted page. For 1000
    // × 700 at 5:4, t is 800 and h is 700, so the scale at zoom 1 is 700.
    g.scale = ScaleOf(static_cast<double>(std::min(h, t)) * zoom);
    if (t > h) {
      // Too tall at full width, so the height decides: 700 × 5 / 4 = 875 wide, and (1000 - 875) /
      // 2 = 62 to the left.
      g.pageWidth = ToInt32(h * b / c);
      g.originX = ToInt32((w - g.pageWidth) / 2);
    } else {
      g.pageHeight = ToInt32(t);
    }
  } else {
    // The page's width at the full canvas height.
    const int64_t t = h * b / c;
    g.scale = ScaleOf(static_cast<double>(std::min(w, t)) * zoom);
    if (t > w) {
      // Too wide at full height: 300 × 1000 at 4:5 would need 800 across, so the page is 300 wide
      // and 300 × 5 / 4 = 375 high.
      g.pageHeight = ToInt32(w * c / b);
    } else {
      g.pageWidth = ToInt32(t);
      g.originX = ToInt32((w - t) / 2);
    }
  }
  return new SizedDrawingToolsImpl(width, height, zoom, g);
}

SizedDrawingTools *CreateSizedDrawingTools(DrawContext * /*windowDC*/, int32_t width, int32_t height, double zoom) {
  ToolsGeometry g;
  // A larger zoom gives a smaller scale here, the reverse of the page tools: zoom 2 gives 400 and
  // zoom 3 gives 266. A zoom that is 0, negative or NaN ends as scale 1.
  g.scale = ScaleOf(zoom > 0 ? 800 / zoom : 0);
  g.pageWidth = width;
  g.pageHeight = height;
  return new SizedDrawingToolsImpl(width, height, zoom, g);
}
