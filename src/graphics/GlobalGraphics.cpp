/*
 * Builds one set of bevel pens, palette pens, palette brushes and a null pen on first use, lends
 * it out by pointer, and paints the shared gradient and bevels. The two bevel functions ask that
 * set for a pen ring by ring, while the gradient uses none of it: it computes its own pixels and
 * copies them to the context. Borrowed pens and brushes stay the property of the set, whereas a
 * font from MakeFont belongs to the caller.
 */
#include "graphics/GlobalGraphics.h"

#include "base/TextHelpers.h"
#include "forms/CellFont.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPaletteSize = static_cast<int32_t>(kProgramPalette.size());

class GlobalGraphicsImpl final : public GlobalGraphics {
public:
  GlobalGraphicsImpl() {
    // The order matters: entries 0 to 2 are the light pens from white downwards, entries 3 to 6
    // the dark ones from darkest up, and the getters below index straight into it.
    const ColorRef bevels[] = {RGBRef(255, 255, 255), RGBRef(240, 240, 240), RGBRef(224, 224, 224),
                               RGBRef(64, 64, 64),    RGBRef(128, 128, 128), RGBRef(160, 160, 160),
                               RGBRef(200, 200, 200)};
    for (size_t i = 0; i < std::size(bevels); ++i)
      bevel_[i].Reset(new DrawPen(kPsSolid, 1, bevels[i]));
    for (int32_t i = 0; i < kPaletteSize; ++i) {
      const ColorRef c = StandardPalette[static_cast<size_t>(i)].ToColorRef();
      pens_[static_cast<size_t>(i)].Reset(new DrawPen(kPsSolid, 1, c));
      brushes_[static_cast<size_t>(i)].Reset(new DrawBrush(c));
    }
    null_.Reset(new DrawPen(kPsNull, 1, StandardPalette[0].ToColorRef()));
  }

  // Counts from the inside, so the innermost light ring is white. With count 2, step 0 gives entry
  // 1 (240) and step 1 entry 0; in deeper bevels the outermost rings stay at 224.
  DrawPen *GetLightBevelPen(int32_t step, int32_t count) override {
    return bevel_[static_cast<size_t>(std::clamp(count - 1 - step, 0, 2))].Get();
  }
  DrawPen *GetDarkBevelPen(int32_t step, int32_t /*count*/) override {
    return bevel_[static_cast<size_t>(3 + std::clamp(step, 0, 3))].Get();
  }
  DrawPen *GetPalettePen(int32_t index) override { return pens_[Entry(index)].Get(); }
  DrawPen *GetNullPen() override { return null_.Get(); }
  DrawBrush *GetPaletteBrush(int32_t index) override { return brushes_[Entry(index)].Get(); }

private:
  /// Indexes come from page files too: one outside the palette takes its nearest entry.
  static size_t Entry(int32_t index) { return static_cast<size_t>(std::clamp(index, 0, kPaletteSize - 1)); }

  std::array<GdiHandle<DrawPen>, 7> bevel_;
  std::array<GdiHandle<DrawPen>, 20> pens_;
  GdiHandle<DrawPen> null_;
  std::array<GdiHandle<DrawBrush>, 20> brushes_;
};

} // namespace

GlobalGraphics *GetGlobalGraphics() {
  static GlobalGraphicsImpl graphics;
  return &graphics;
}

DrawFont *MakeFont(const char *face, int32_t height, bool bold, bool italic, int32_t escapement) {
  // Room for 31 characters and the terminator; a null face is taken as an empty name.
  char name[32];
  SafeStrCopy(name, face ? face : "", sizeof(name));
  return new DrawFont(CreateCellFont(name, height, bold ? 700 : 0, italic), escapement);
}

void FillDiagonalGradient(DrawContext *dc, const GrRect &rect, GrColor from, GrColor to) {
  const int64_t w = int64_t{rect.right} - rect.left, h = int64_t{rect.bottom} - rect.top;
  if (!dc || w <= 0 || h <= 0)
    return;
  // Diagonal k (x + y = k) has the colour after k increments of the
  // fixed-point channels. Only the part on the context's image is made, in
  // bands of rows copied in one go.
  int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
  // Clips in the rectangle's own coordinates, adding the origin to reach image coordinates. A left
  // of -100000 on a 16-pixel-wide image gives x0 = 100000 and x1 = 100016, so only 16 columns are
  // made.
  if (const QImage *image = dc->image()) {
    const QPoint o = dc->origin();
    x0 = std::max<int64_t>(0, -(int64_t{rect.left} + o.x()));
    y0 = std::max<int64_t>(0, -(int64_t{rect.top} + o.y()));
    x1 = std::min<int64_t>(w, image->width() - (int64_t{rect.left} + o.x()));
    y1 = std::min<int64_t>(h, image->height() - (int64_t{rect.top} + o.y()));
    if (x0 >= x1 || y0 >= y1)
      return;
  }
  // A 4 × 3 rectangle has 6 diagonals, so red from 0 to 240 grows by 40 each and ends at 200. The
  // division truncates in fixed point, which loses far less than a whole colour level per step.
  const int64_t steps = std::max<int64_t>(w + h - 1, 1);
  const int64_t dr = (int64_t{to.r} - from.r) / steps, dg = (int64_t{to.g} - from.g) / steps,
                db = (int64_t{to.b} - from.b) / steps;
  const auto at = [&](int64_t k) {
    return qRgb(static_cast<int>(((from.r + k * dr) >> 16) & 0xFF), static_cast<int>(((from.g + k * dg) >> 16) & 0xFF),
                static_cast<int>(((from.b + k * db) >> 16) & 0xFF));
  };
  const int cols = static_cast<int>(x1 - x0);
  // A pixel's colour depends on x + y alone, so one list serves all rows: each row is the list
  // read one entry further on, and the last row ends exactly at its end.
  std::vector<QRgb> diagonal(static_cast<size_t>(cols + (y1 - y0) - 1));
  for (size_t i = 0; i < diagonal.size(); ++i)
    diagonal[i] = at(x0 + y0 + static_cast<int64_t>(i));
  constexpr int kBand = 64;
  // Working in bands keeps the temporary image at 64 rows at most, however tall the visible part
  // is.
  for (int64_t top = y0; top < y1; top += kBand) {
    const int rows = static_cast<int>(std::min<int64_t>(kBand, y1 - top));
    QImage band(cols, rows, QImage::Format_RGB32);
    if (band.isNull())
      return;
    for (int y = 0; y < rows; ++y)
      std::copy_n(diagonal.begin() + (top - y0 + y), cols, reinterpret_cast<QRgb *>(band.scanLine(y)));
    dc->bitblt(static_cast<int32_t>(rect.left + x0), static_cast<int32_t>(rect.top + top), cols, rows, band, 0, 0);
  }
}

namespace {

// The line leaves out its end pixel, which is why callers aim one pixel past the last one they
// want, as in rc.left + i - 1.
void BevelLine(DrawContext *dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  dc->moveto(x1, y1);
  dc->lineto(x2, y2);
}

} // namespace

GrRect DrawRaisedBevel(DrawContext *dc, const GrRect &rc, int32_t n) {
  if (dc) {
    GlobalGraphics *gg = GetGlobalGraphics();
    for (int32_t i = 0; i < n; ++i) {
      dc->selectobject(gg->GetLightBevelPen(i, n));
      BevelLine(dc, rc.left + i, rc.top + i, rc.left + i, rc.bottom - i);
      BevelLine(dc, rc.left + i, rc.top + i, rc.right - i, rc.top + i);
    }
    // The dark rings come last and so take the corner pixels they share with the light ones. They
    // include column rc.right and row rc.bottom, and the extra ring lies just outside the answered
    // rectangle.
    for (int32_t i = 0; i <= n; ++i) {
      dc->selectobject(gg->GetDarkBevelPen(i, n));
      BevelLine(dc, rc.right - i, rc.bottom - i, rc.left + i - 1, rc.bottom - i);
      BevelLine(dc, rc.right - i, rc.bottom - i, rc.right - i, rc.top + i - 1);
    }
  }
  return {rc.left + n, rc.top + n, rc.right - n, rc.bottom - n};
}

GrRect DrawSunkenBevel(DrawContext *dc, const GrRect &rc, int32_t n) {
  if (dc) {
    GlobalGraphics *gg = GetGlobalGraphics();
    for (int32_t i = 0; i <= n; ++i) {
      // Asking with n - i reverses the ring order: for n = 2 the dark greys run 160, 128, 64
      // inwards. The light pens are reversed likewise, with white outermost.
      dc->selectobject(gg->GetDarkBevelPen(n - i, n));
      BevelLine(dc, rc.left + i, rc.top + i, rc.left + i, rc.bottom - i);
      BevelLine(dc, rc.left + i, rc.top + i, rc.right - i, rc.top + i);
    }
    for (int32_t i = 0; i < n; ++i) {
      dc->selectobject(gg->GetLightBevelPen(n - 1 - i, n));
      BevelLine(dc, rc.right - i, rc.bottom - i, rc.left + i - 1, rc.bottom - i);
      BevelLine(dc, rc.right - i, rc.bottom - i, rc.right - i, rc.top + i - 1);
    }
  }
  return {rc.left + n + 1, rc.top + n + 1, rc.right - n, rc.bottom - n};
}
