// GrArrow and GrAnnotator: two drawing objects that are no page items of
// their own. GrArrow is a labelled arrow glyph (the whole arrow or only its
// head, in one of four directions, with a short text at its tip or behind
// its tail), with which the hardware picture marks a device's terminals; the
// arrow images of one size and scale are drawn once and shared. GrAnnotator
// is the trend graph's annotation balloon: a rounded box with a coloured
// header, a pointer towards a dot on a curve, a title and four lines of text
// and an optional close box, above or below its anchor and to its right,
// centred on it or to its left.
#pragma once

#include "graphics/SizedDrawingTools.h"

#include <QPoint>

#include <cstdint>

class GrArrow : public GrObject {
public:
  /// Clears with the brush where the glyph lies for either anchor placement
  /// at (x, y): from its top-left without anchorAfter to its bottom-right
  /// with it.
  void Erase(DrawContext *dc, int32_t x, int32_t y, DrawBrush *brush) override = 0;
  /// Draws the glyph at the anchor (x, y): directions 0 and 1 left of it,
  /// or right of it with anchorAfter, centred down; directions 2 and 3 above
  /// it, or below it with anchorAfter, centred across.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, bool anchorAfter) = 0;

  int32_t GetWidth() const { return width; }
  int32_t GetHeight() const { return height; }
  /// The arrow images this glyph shares with the others of its size and
  /// scale.
  virtual const void *SharedResources() const = 0;
};

/// A new arrow the caller owns: text (cut to 19 characters) at the tip when
/// textAtTip, else behind the tail; direction 0 left, 1 right, 2 up, 3 down
/// (any other draws nothing and is 0 × 0); kind 0 maroon, 1 navy, 3
/// lavender, 4 rose, 5 and 6 navy with maroon and white bands, any other grey;
/// headOnly: the head without its shaft. size sets the arrow's measures
/// (three quarters of it in logical units is its width).
GrArrow *CreateGrArrow(const char *text, bool textAtTip, int32_t direction, int32_t kind, bool headOnly,
                       SizedDrawingTools *tools, int32_t size);

/// The measures of the arrows of one size at the tools' scale: a =
/// trunc(size × 0.75); the arrow's width AW = X(a), head HH = X(trunc(a ×
/// 0.5)), shaft SL = X(trunc(a × 1.22)) long and SW = X(trunc(a × 0.25))
/// wide, length AL = HH + SL, text gap GAP = X(trunc(a × 0.3)).
struct GrArrowMeasures {
  int32_t aw = 0;
  int32_t hh = 0;
  int32_t sl = 0;
  int32_t sw = 0;
  int32_t al = 0;
  int32_t gap = 0;
};
GrArrowMeasures ArrowMeasures(const SizedDrawingTools &tools, int32_t size);

class GrAnnotator {
public:
  virtual ~GrAnnotator() = default;
  virtual int32_t GetWidth() const = 0;
  /// The balloon, its pointer and the anchor dot.
  virtual int32_t GetHeight() const = 0;
  /// The anchor dot at (x, y) in dotBrush, and the balloon in direction 0,
  /// 1 or 2 above the anchor (extending right of it, centred, extending
  /// left), 3, 4 or 5 below it likewise; any other direction draws nothing.
  /// blueFamily picks the navy and lavender header, else maroon and rose,
  /// highlighted its darker one. The context is left as it was.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, DrawBrush *dotBrush, int32_t direction, bool blueFamily,
                    const char *title, const char *line2, const char *line3, const char *line4, const char *line5,
                    bool highlighted, bool closeBox) = 0;
  /// Fills the balloon's rounded body for the anchor and direction with the
  /// brush and no pen, stores its top-left in topLeft and answers topLeft.
  /// Any other direction fills nothing and stores the anchor.
  virtual QPoint *DrawBackground(QPoint *topLeft, DrawContext *dc, int32_t x, int32_t y, int32_t direction,
                                 DrawBrush *brush) = 0;
  /// Whether (x, y) lies on the close box of a balloon whose top-left is
  /// (left, top): its left and top edges inside, right and bottom outside.
  virtual bool HitClose(int32_t left, int32_t top, int32_t x, int32_t y) const = 0;
};

/// A new balloon the caller owns, its measures those of the tools times the
/// factor.
GrAnnotator *CreateGrAnnotator(SizedDrawingTools *tools, double factor);
