// DialogUnits: dialog units to pixels. The base units are those of the
// classic 8-point dialog font at 96 dots per inch (6 x 13 pixels), scaled
// with the font size, so pixel rules written for dialogs hold here too.
#pragma once

#include <cstdint>

struct DialogUnits {
  int32_t baseX = 6;
  int32_t baseY = 13;

  /// The base units for a dialog font of that size in points.
  static DialogUnits ForPointSize(int32_t points) {
    DialogUnits u;
    if (points > 0 && points != 8) {
      u.baseX = MulDiv(6, points, 8);
      u.baseY = MulDiv(13, points, 8);
    }
    return u;
  }
  /// a * b / c rounded half away from zero.
  static int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    int64_t p = static_cast<int64_t>(a) * b;
    int64_t half = c / 2;
    return static_cast<int32_t>(p >= 0 ? (p + half) / c : (p - half) / c);
  }
  int32_t x(int32_t dlu) const { return MulDiv(dlu, baseX, 4); }
  int32_t y(int32_t dlu) const { return MulDiv(dlu, baseY, 8); }
};
