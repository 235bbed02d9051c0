/*
 * Builds round rectangle paths and paints gradient frames through the fill calls of a DrawContext.
 * A frame is put together from nine pieces: four edge bands and four corner pies shade from the
 * outer colour at the rim to the inner one, which fills the flat centre. Painting a frame also
 * marks the start flag, which is kept for the whole process.
 */
#include "graphics/GdiplusUtil.h"

#include <QPainterPath>

#include <algorithm>

namespace {

bool gdiplusNotStarted = true;

ColorRef FrameRef(GrColor c) { return c.ToColorRef(); }

} // namespace

// True on the first call only; later calls change nothing and return false.
bool StartGdiplus() {
  if (!gdiplusNotStarted)
    return false;
  gdiplusNotStarted = false;
  return true;
}

QColor ColorFromFixedRGB(GrColor c) { return QColor(c.Red(), c.Green(), c.Blue()); }

void AddRoundRectPath(QPainterPath &path, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cw, int32_t ch) {
  // cw and ch are the full width and height of the corner ellipse, not radii, so they may be at
  // most the rectangle's own size.
  cw = std::min(cw, w);
  ch = std::min(ch, h);
  // Angles of the arcs clockwise from the positive x axis, as the corners
  // run round; a painter path counts them the other way.
  QRectF box(x, y, cw, ch);
  // Whatever the caller's path held is dropped.
  path = QPainterPath();
  path.arcMoveTo(box, -180);
  path.arcTo(box, -180, -90);
  // The arc box grows to 21 while w shrinks by one, so the right edge stays put: for x 600 and w
  // 80, the box moves by 79 - 20 - 1 = 58 and ends at 600 + 58 + 21 = 679, which is x + 80 - 1.
  if (cw == 20) {
    box.setWidth(box.width() + 1);
    --w;
  }
  if (ch == 20) {
    box.setHeight(box.height() + 1);
    --h;
  }
  box.translate(w - cw - 1, 0);
  path.arcTo(box, -270, -90);
  box.translate(0, h - ch - 1);
  path.arcTo(box, 0, -90);
  box.translate(-(w - cw - 1), 0);
  path.arcTo(box, -90, -90);
  path.closeSubpath();
}

void DrawGradientFrame(DrawContext *dc, GrBox box, int32_t bx, int32_t by, GrColor outer, GrColor inner) {
  StartGdiplus();
  if (!dc)
    return;
  const double L = box.left, T = box.top, W = box.Width(), H = box.Height();
  // Size of the centre: a box of 80 x 50 with bands of 12 leaves 56 x 26.
  const double ix = W - 2.0 * bx, iy = H - 2.0 * by;
  const ColorRef a = FrameRef(outer), b = FrameRef(inner);
  // Left and right bands.
  dc->fillgradient(QRectF(L + 1, T + by, bx, H - 2.0 * by), QPointF(L + 1, T), a, QPointF(L + bx + 1, T), b);
  dc->fillgradient(QRectF(L + bx + ix, T + by, bx, H - 2.0 * by), QPointF(L + bx + ix - 1, T), b, QPointF(L + W, T), a);
  // Top and bottom bands.
  dc->fillgradient(QRectF(L + bx, T, W - 2.0 * bx, by), QPointF(L, T), a, QPointF(L, T + by), b);
  dc->fillgradient(QRectF(L + bx, T + iy + by, W - 2.0 * bx, by), QPointF(L, T + iy + by - 1), b, QPointF(L, T + H), a);
  // The centre, one colour.
  dc->fillgradient(QRectF(L + bx, T + by, ix, iy), QPointF(L + bx, T + by), b, QPointF(L + W - bx, T + H - by), b);
  // Corners: quarters of the ellipse 2·bx × 2·by, inner at their centres.
  const QSizeF corner(2.0 * bx, 2.0 * by);
  dc->fillpiegradient(QRectF(QPointF(L, T), corner), 180, 90, QPointF(L + bx, T + by), b, a);
  dc->fillpiegradient(QRectF(QPointF(L + ix, T), corner), 270, 90, QPointF(L + ix + bx, T + by), b, a);
  dc->fillpiegradient(QRectF(QPointF(L + ix, T + iy), corner), 0, 90, QPointF(L + ix + bx - 1, T + iy + by - 1), b, a);
  dc->fillpiegradient(QRectF(QPointF(L, T + iy), corner), 90, 90, QPointF(L + bx + 1, T + iy + by - 1), b, a);
}
