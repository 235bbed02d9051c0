// GrToolTip and GrInfoBubble: balloons that show a short text over a
// canvas. The tool tip is the navy balloon of the viewer's tool-tip item,
// made in two forms for one text, with the pointer triangle at the bottom
// edge or at the top edge. The info bubble is the balloon the program
// canvas shows above a block: it stands above a given point, is kept inside
// the page and is filled with a gradient in a colour of the palette. Both
// draw straight on the target at every Draw and are not changed after they
// are made.
#pragma once

#include "graphics/GrItem.h"
#include "graphics/SizedDrawingTools.h"

#include <QPoint>

#include <array>
#include <cstdint>

class GrToolTip : public GrObject {
public:
  /// The balloon with its top-left corner at (x, y); the context's state is
  /// put back afterwards (the item that draws a tip deletes it at once, so
  /// no object of the tip may stay selected).
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y) = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// The pointer triangle, relative to the top-left corner.
  virtual std::array<QPoint, 3> GetPointer() const = 0;
  /// The text as held (at most 255 characters).
  virtual const char *GetText() const = 0;
};

class GrInfoBubble : public GrObject {
public:
  /// The bubble standing above the point (x, y): its text area ends
  /// X(1500) above it (held at the page top) and starts at x (held within
  /// the page's right edge); the gradient body reaches X(1000) beyond the
  /// text area. The context's state is put back afterwards.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y) = 0;

  /// The size of the wrapped text area.
  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// The text area Draw(dc, x, y) writes in, and the body it paints around
  /// it.
  virtual GrRect TextRectAt(int32_t x, int32_t y) const = 0;
  virtual GrRect BodyRectAt(int32_t x, int32_t y) const = 0;
  /// The colours of the body's edge and of its inside.
  virtual GrColor GetOuterColor() const = 0;
  virtual GrColor GetInnerColor() const = 0;
  virtual const char *GetText() const = 0;
};

/// A new tool tip the caller owns: the text (cut to 255 characters) in one
/// line, measured in the measuring context (the tools' back context when
/// null); the pointer at the bottom edge or at the top edge.
GrToolTip *CreateGrToolTip(const char *text, bool pointerAtBottom, SizedDrawingTools *tools, DrawContext *measureDC);
/// A new info bubble the caller owns: the text (cut to 255 characters)
/// wrapped at X(35000), in a frame of the palette entry colorIndex (5 and 8
/// have frames of their own; others go from palette 3 outside to the entry
/// inside, the index taken into 0..19).
GrInfoBubble *CreateGrToolInfoBubble(const char *text, int32_t colorIndex, SizedDrawingTools *tools,
                                     DrawContext *measureDC);
