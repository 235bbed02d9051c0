// GdiplusUtil: what the drawing objects share for gradients and smooth
// outlines: the once-only start, the colour of a GrColor, the box type of the
// gradient frame, the rounded-rectangle path and the gradient frame itself,
// the bevelled panel behind bar graphs, LEDs, numbers and info bubbles.
#pragma once

#include "graphics/GrObject.h"

#include <QColor>

#include <cstdint>

class QPainterPath;

/// Marks the smooth drawing started; only the first call does anything
/// (answering true): Qt needs nothing started.
bool StartGdiplus();

/// The opaque colour of the integer parts of the channels, modulo 256.
QColor ColorFromFixedRGB(GrColor color);

/// The box of the gradient frame: the x range, then the y range.
struct GrBox {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  GrBox() = default;
  GrBox(int32_t left, int32_t right, int32_t top, int32_t bottom) : left(left), right(right), top(top), bottom(bottom) {}
  /// From a rectangle (left, top, right, bottom).
  explicit GrBox(const GrRect &r) : left(r.left), right(r.right), top(r.top), bottom(r.bottom) {}
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  friend bool operator==(const GrBox &, const GrBox &) = default;
};

/// Empties the path and adds one closed rounded rectangle: x, y, w, h and
/// the corner ellipse's width and height (taken no larger than w and h).
void AddRoundRectPath(QPainterPath &path, int32_t x, int32_t y, int32_t w, int32_t h, int32_t cornerW,
                      int32_t cornerH);

/// Paints a bevelled panel over the box: bands frameX wide on the left and
/// right and frameY high on the top and bottom that run from outer at the
/// edge to inner, rounded corners shaded the same way, and the centre in
/// inner.
void DrawGradientFrame(DrawContext *dc, GrBox box, int32_t frameX, int32_t frameY, GrColor outer, GrColor inner);
