// GlobalGraphics: the program-wide pens and brushes every drawing shares
// (bevel pens, one pen and one solid brush per palette colour, the null
// pen), and the shared drawing functions: fonts by face and cell height,
// the diagonal gradient and the raised and sunken bevels.
#pragma once

#include "graphics/GrObject.h"

#include <array>
#include <cstdint>

/// The 20 start-up colours the drawings use by index.
inline constexpr const std::array<GrColor, 20> &StandardPalette = kProgramPalette;

class GlobalGraphics {
public:
  /// The light bevel pen of ring step of count: clamp(count - 1 - step,
  /// 0, 2) of white, (240, 240, 240) and (224, 224, 224).
  virtual DrawPen *GetLightBevelPen(int32_t step, int32_t count) = 0;
  /// The dark bevel pen of ring step: clamp(step, 0, 3) of (64, 64, 64),
  /// (128, 128, 128), (160, 160, 160) and (200, 200, 200); count is not used.
  virtual DrawPen *GetDarkBevelPen(int32_t step, int32_t count) = 0;
  /// The one-pixel pen of palette entry index (taken into 0..19).
  virtual DrawPen *GetPalettePen(int32_t index) = 0;
  virtual DrawPen *GetNullPen() = 0;
  /// The solid brush of palette entry index (taken into 0..19).
  virtual DrawBrush *GetPaletteBrush(int32_t index) = 0;

protected:
  ~GlobalGraphics() = default;
};

/// The one GlobalGraphics, made on first use and released at exit.
GlobalGraphics *GetGlobalGraphics();

/// A new font (the caller owns it): the face (at most 31 characters) at
/// cell height height (negative: character height), bold or of the face's
/// own weight, italic, turned by escapement / 10 degrees.
DrawFont *MakeFont(const char *face, int32_t height, bool bold, bool italic, int32_t escapement);

/// Fills the rectangle pixel by pixel along its anti-diagonals, from from
/// at the top-left corner in w + h - 1 equal steps towards to (the last
/// diagonal one step short of it). Nothing for an empty rectangle.
void FillDiagonalGradient(DrawContext *dc, const GrRect &rect, GrColor from, GrColor to);

/// n light rings on the left and top and n + 1 dark ones on the right and
/// bottom; answers the rectangle inside them. The last pen stays selected.
GrRect DrawRaisedBevel(DrawContext *dc, const GrRect &rect, int32_t n);
/// The same turned inside out; answers the inside also without a context,
/// drawing nothing then.
GrRect DrawSunkenBevel(DrawContext *dc, const GrRect &rect, int32_t n);
