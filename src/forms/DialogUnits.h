// DialogUnits: dialog units to pixels. The base units come from the font a
// dialog draws with, as a dialog manager takes them: the average width of
// the letters A-Z and a-z and the character height (DialogUnitsOf in
// ControlWidgets.h). The defaults are those of the classic 8-point dialog
// font at 96 dots per inch (6 x 13 pixels), which the metric-compatible
// dialog face gives as well, so pixel rules written for dialogs hold here.
#pragma once

#include <cstdint>

struct DialogUnits {
  int32_t baseX = 6;
  int32_t baseY = 13;

  /// a * b / c rounded half away from zero.
  static int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    int64_t p = static_cast<int64_t>(a) * b;
    int64_t half = c / 2;
    return static_cast<int32_t>(p >= 0 ? (p + half) / c : (p - half) / c);
  }
  int32_t x(int32_t dlu) const { return MulDiv(dlu, baseX, 4); }
  int32_t y(int32_t dlu) const { return MulDiv(dlu, baseY, 8); }
};
