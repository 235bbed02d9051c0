// The drawing parts of the trend graph: the pens, brushes and fonts one
// trend shares (HistDrawingTools), the curve palettes' colours and brushes,
// the texts of a record's value and hi/lo range, the value scale at the
// plot's left (GrScales), the time scale under it (DrawTScales) and the
// curves: an analog point's history rendered once into monochrome masks, a
// digital point's as step polylines, each drawn in its colour as often as
// needed and shifted when the window has only been panned.
#pragma once

#include "graphics/SizedDrawingTools.h"
#include "history/HistParmMgr.h"
#include "history/ParmHistData.h"
#include "pages/HistTimeWindow.h"

#include <cstdint>

/// The curve palettes: entry k mod 32 (from the end for a negative k).
ColorRef TrendDarkColor(int32_t k);
ColorRef TrendLightColor(int32_t k);
/// The entry's solid brush, made on first use and kept for the program.
DrawBrush *TrendDarkBrush(int32_t k);
DrawBrush *TrendLightBrush(int32_t k);

/// What one trend item draws with, made for its size and tools. Fonts are
/// "Arial", or "Small Fonts" at 7 pixels or less.
class HistDrawingTools {
public:
  HistDrawingTools(int32_t width, int32_t height, const SizedDrawingTools &tools);
  HistDrawingTools(const HistDrawingTools &) = delete;
  HistDrawingTools &operator=(const HistDrawingTools &) = delete;

  int32_t width;
  int32_t height;
  /// A = ScaleX(2500) (at least 4), B = ScaleX(3000) (at least 4), V =
  /// ScaleX(3000) (at least 3), W = ScaleX(2500) (at least 3).
  int32_t fontA;
  int32_t fontB;
  int32_t fontV;
  int32_t fontW;
  /// ScaleX(400), at least 3.
  int32_t lineWidth;
  /// height / 80, at least 2.
  int32_t cornerRadius;
  GdiHandle<DrawPen> gridPen;      ///< 1 px (192, 192, 192)
  GdiHandle<DrawPen> referencePen; ///< 3 px palette 2
  GdiHandle<DrawFont> labelFont;   ///< A, normal
  GdiHandle<DrawFont> boldLabelFont;
  GdiHandle<DrawPen> framePen;      ///< line width (176, 176, 202)
  GdiHandle<DrawPen> lightFramePen; ///< line width (200, 200, 200)
  GdiHandle<DrawPen> axisPen;       ///< 1 px palette 2
  GdiHandle<DrawPen> whitePen;      ///< line width
  GdiHandle<DrawPen> blackPen;      ///< line width
  GdiHandle<DrawPen> nullPen;
  GdiHandle<DrawPen> accentPen; ///< line width (50, 50, 190)
  GdiHandle<DrawBrush> frameBrush, lightFrameBrush, greyBrush, blueGreyBrush, accentBrush;
  GdiHandle<DrawFont> verticalFont; ///< V, bold, running upward
  GdiHandle<DrawFont> scaleFont;    ///< W, normal
  GdiHandle<DrawFont> fontOfA;      ///< A, normal
  GdiHandle<DrawFont> fontOfB;      ///< B, normal
};

/// A record's value for the labels: analog, the scale's value text followed
/// by its units when it has any; digital, "ON" or "OFF". Cut to size - 1.
char *TrendValueText(char *buffer, int32_t size, const HistqnScale &scale, float value);
/// A record's range: analog "%s:%s" of min and max (min first); digital
/// empty when they are equal, else "ON & OFF".
char *TrendHiLoText(char *buffer, int32_t size, const HistqnScale &scale, float max, float min);

/// The value axis at the plot's left with its ticks, labels and the title
/// written upward beside it.
class GrScales {
public:
  virtual ~GrScales() = default;
  /// The room it takes left of the plot.
  virtual int32_t GetWidth() const = 0;
  /// (x, y): the scale area's top-left; height: the plot's. divisions below
  /// 1 draw as 1.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t height, const char *title, float min, float max,
                    int32_t divisions) = 0;
};
/// A new value scale the caller owns; the drawing tools stay the caller's.
GrScales *CreateGrScales(SizedDrawingTools *tools, HistDrawingTools *drawing);

/// The time axis under the plot: the window's end (anchored) or centre time
/// written by a leader, and ticks labelled in steps from it.
class DrawTScales {
public:
  virtual ~DrawTScales() = default;
  virtual int32_t GetHeight() const = 0;
  /// y is the plot's bottom.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, int32_t width, const HistTimeWindow &window) = 0;
};
DrawTScales *CreateDrawTScales(SizedDrawingTools *tools, HistDrawingTools *drawing);

/// One point's curve over a plot of width × height. Times are FILETIMEs.
class HistCurve {
public:
  virtual ~HistCurve() = default;
  /// A new plot size; an analog curve renders again at the next Render.
  virtual void Resize(int32_t width, int32_t height) = 0;
  /// Renders the data for the window [start, end]; band: the hi/lo band of
  /// an analog curve.
  virtual void Render(const ParmHistData &data, FILETIME start, FILETIME end, bool band) = 0;
  /// Draws the rendered image for the window [start, end] at the plot's
  /// top-left (analog) or the curve's baseline (digital): shifted when the
  /// window has the rendered span and overlaps the rendered window, nothing
  /// otherwise. highlighted: the band or a thick line in the light colour.
  virtual void Draw(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, bool highlighted) = 0;
  /// The same shape, wide, in the colour: the curve's code in a hit map.
  virtual void DrawHitMask(DrawContext *dc, int32_t x, int32_t y, FILETIME start, FILETIME end, ColorRef colour) = 0;
};
/// A new analog curve the caller owns, over the parameter's scale and in its
/// colour index; a scale whose min equals its max puts the curve on the
/// plot's bottom line.
HistCurve *CreateHistCurve(const HistqnParm &parameter, int32_t width, int32_t height);
/// A new digital curve: steps of lane height max(2, height / 40) up from its
/// baseline for values other than 0.
HistCurve *CreateHistDCurve(const HistqnParm &parameter, int32_t width, int32_t height);

/// The x of a time in the window [start, end] on a plot width wide: rounded,
/// held within 0 .. width; 0 for an empty window.
int32_t TrendTimeX(FILETIME t, FILETIME start, FILETIME end, int32_t width);
/// The y of a value on a plot height high (0 at the top, max there); the
/// bottom line when min equals max.
int32_t TrendValueY(float v, float min, float max, int32_t height);
