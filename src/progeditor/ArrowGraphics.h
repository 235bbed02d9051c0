// ArrowGraphics: the filled arrow shapes of one size, the heads at the ends
// of wires and the block arrows on the block faces. Each user makes its own
// set for the size it draws at.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class DrawContext;

class ArrowGraphics {
public:
  virtual ~ArrowGraphics() = default;
  /// Fills shape 1..8 with its origin at (x, y) with the context's pen and
  /// brush; other shapes draw nothing.
  virtual void Draw(DrawContext *hdc, int32_t shape, int32_t x, int32_t y) const = 0;
  /// The stored width and height of shape 0..8; 0 outside.
  virtual int32_t Width(int32_t shape) const = 0;
  virtual int32_t Height(int32_t shape) const = 0;
};

/// The nine shapes for size s: with a = (s - 1) / 2, d = a * 19 / 7 and
/// e = a + d, 0 empty, 1 to 4 block arrows pointing right, left, down and
/// up, 5 to 8 triangles pointing right, left, up and down.
RefHolder<ArrowGraphics> CreateArrowGraphics(int32_t s);
