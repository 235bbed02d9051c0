// GrNumeric, GrText and GrLink: the numeric value panel of viewer pages (the
// item's name in a lavender top strip, the value and its units in a white
// window below), a static text in a given face, colour and size, optionally
// framed, and a link to another page as a grey rounded button with centred
// text that the page editor widens by a grip at its lower right. The panel
// and the link render their picture once over a key colour and share their
// scale-only resources per scale.
#pragma once

#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"

#include <cstdint>
#include <string_view>

class GrNumeric : public GrObject {
public:
  /// Clears the rounded panel at (x, y) with the brush.
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  /// The panel, then text (the formatted value), a blank and the units in
  /// the value window, written on the target; value is not used.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, float value, const char *text, bool highlight,
                    bool selected) = 0;
  /// Whether the point is on the name strip at the top.
  virtual bool HitLabel(int32_t x, int32_t y) const = 0;
  /// Whether a value text fits the value window, from where it starts to
  /// the window's inner edge (the units that follow it need not).
  virtual bool FitsValue(std::string_view text) const = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// The resources shared by the panels made at one scale.
  virtual const void *SharedResources() const = 0;
};

class GrText : public GrObject {
public:
  /// The text, word-wrapped in the object's rectangle, and its frame: when
  /// selected in the tools' red pen (highlight) or the palette's red; when
  /// not, in white only when made with a border.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
};

class GrLink : public GrObject {
public:
  /// The button; when selected its frame and the resize grip.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, bool highlight, bool selected) = 0;
  /// Notes whether the point is over the text; true when that changed.
  virtual bool TrackHover(int32_t x, int32_t y) = 0;
  /// Whether the point is on the resize grip.
  virtual bool HitGrip(int32_t x, int32_t y) const = 0;
  /// Makes the button x wide (the height stays; y is not used) and renders
  /// it again with the text centred in the new width.
  virtual void SetSize(int32_t x, int32_t y) = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  virtual const void *SharedResources() const = 0;
};

/// A new panel the caller owns; units and name are cut to 19 characters.
GrNumeric *CreateGrNumeric(const char *units, const char *name, SizedDrawingTools *tools);
/// A new text the caller owns, in the face (cut to 63 characters; "Small
/// Fonts" whenever the font height, size × 290 logical units, is 7 pixels
/// or less), colour and weight; the object keeps its own copy of the text.
GrText *CreateGrText(const char *face, GrColor color, const char *text, SizedDrawingTools *tools, int32_t size,
                     bool bold, bool border);
/// A new link button the caller owns, width pixels wide, its text in the
/// palette colour colorIndex (taken into 0..19); face is not used. The
/// object keeps its own copy of the text.
GrLink *CreateGrLink(const char *face, int32_t colorIndex, const char *text, int32_t width, SizedDrawingTools *tools);
