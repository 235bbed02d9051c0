// DrawingKit: small things the value drawing objects (LEDs, numbers, texts,
// links, bar graphs) share: palette colours by index, the smooth pen of an
// anti-aliased outline, a guard that puts a target context's pen, brush,
// font and text settings back after an object has drawn on it, and the
// measure of a text against the room an object gives it.
#pragma once

#include "graphics/GlobalGraphics.h"
#include "graphics/GrObject.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

/// Palette entry index (taken into 0..19) and its colour reference.
inline GrColor StdColor(int32_t index) {
  return StandardPalette[static_cast<size_t>(std::clamp<int32_t>(index, 0, 19))];
}
inline ColorRef StdColorRef(int32_t index) { return StdColor(index).ToColorRef(); }

/// An opaque pen of a smooth (anti-aliased) outline: colour and width in
/// pixels, possibly fractional.
struct GrSmoothPen {
  ColorRef color = 0;
  double width = 1;
};

/// Saves the context's state when made and restores it when it goes.
class DCStateGuard {
public:
  explicit DCStateGuard(DrawContext *dc) : dc_(dc), level_(dc ? dc->save() : 0) {}
  ~DCStateGuard() {
    if (dc_)
      dc_->restore(level_);
  }
  DCStateGuard(const DCStateGuard &) = delete;
  DCStateGuard &operator=(const DCStateGuard &) = delete;

private:
  DrawContext *dc_;
  int32_t level_;
};

/// The rectangle (left, top, right, bottom) grown by d on every side, drawn
/// with the pen and no fill.
inline void DrawFrameOutside(DrawContext *dc, DrawPen *pen, int32_t left, int32_t top, int32_t right, int32_t bottom,
                             int32_t d) {
  dc->selectobject(pen);
  dc->selectobject(StockBrush(kNullStock));
  dc->rectangle(left - d, top - d, right + d, bottom + d);
}

/// Fills the rounded rectangle (x, y, x + w - 1, y + h - 1) with the brush
/// and no pen (so one pixel less on the right and bottom), leaving the
/// context as it was: how the panels with round corners erase themselves.
inline void EraseRoundPanel(DrawContext *dc, int32_t x, int32_t y, int32_t w, int32_t h, int32_t corner,
                            DrawBrush *brush) {
  if (!dc)
    return;
  DCStateGuard keep(dc);
  dc->selectobject(StockPen(kNullStock));
  if (brush)
    dc->selectobject(brush);
  dc->roundrect(x, y, x + w - 1, y + h - 1, corner, corner);
}

/// Whether the text, written in the font, is at most room pixels wide, as
/// the context measures it (its own state stays as it was).
inline bool TextFitsRoom(DrawContext *dc, DrawFont *font, std::string_view text, int32_t room) {
  if (!dc)
    return true;
  DCStateGuard keep(dc);
  dc->selectobject(font);
  return dc->textextent(text).width() <= room;
}
