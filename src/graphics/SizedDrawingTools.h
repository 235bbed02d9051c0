// SizedDrawingTools: the drawing tools of one canvas: how logical page
// coordinates map to device pixels (a scale per 100000 logical units and an
// origin), the scale-dependent pens, brushes and font, and an off-screen
// back buffer of the canvas size. A canvas makes new tools when its size or
// zoom changes; the tools are not changed after they are made.
#pragma once

#include "graphics/GrObject.h"

#include <cstdint>

class SizedDrawingTools {
public:
  virtual ~SizedDrawingTools() = default;
  virtual double GetZoom() const = 0;
  /// Device pixels per 100000 logical units; the key of every size-keyed
  /// resource cache. At least 1.
  virtual int32_t GetScale() const = 0;
  /// ScaleX(6400).
  virtual int32_t GetUnit() const = 0;
  virtual int32_t GetFontHeight() const = 0;
  /// The bevel width: unit / 20, at least 1.
  virtual int32_t GetThinWidth() const = 0;
  virtual int32_t GetOriginX() const = 0;
  virtual int32_t GetOriginY() const = 0;
  virtual int32_t GetPageWidth() const = 0;
  virtual int32_t GetPageHeight() const = 0;
  /// (a × scale + 50000) / 100000, in 64 bits, truncated toward zero.
  virtual int32_t ScaleX(int32_t a) const = 0;
  virtual int32_t ScaleY(int32_t a) const = 0;
  /// (a × 100000 + scale / 2) / scale.
  virtual int32_t UnscaleX(int32_t a) const = 0;
  virtual int32_t UnscaleY(int32_t a) const = 0;
  virtual int32_t ToDeviceX(int32_t a) const = 0;
  virtual int32_t ToDeviceY(int32_t a) const = 0;
  virtual int32_t ToLogicalX(int32_t a) const = 0;
  virtual int32_t ToLogicalY(int32_t a) const = 0;
  /// unit / 12, at least 2.
  virtual int32_t GetThickWidth() const = 0;
  /// unit / 18, at least 1.
  virtual int32_t GetMediumWidth() const = 0;
  /// The pens: red 2 px (palette 9), grey 2 px (128, 128, 128), lavender of
  /// the thick width (palette 12), rose 1 px (palette 13), navy of the thick
  /// width (palette 5), maroon of the medium width (palette 8).
  virtual DrawPen *GetRedPen() const = 0;
  virtual DrawPen *GetGreyPen() const = 0;
  virtual DrawPen *GetLavenderPen() const = 0;
  virtual DrawPen *GetRosePen() const = 0;
  virtual DrawPen *GetNavyPen() const = 0;
  virtual DrawPen *GetMaroonPen() const = 0;
  /// Solid brushes of palette 12, 13, 5 and 8.
  virtual DrawBrush *GetLavenderBrush() const = 0;
  virtual DrawBrush *GetRoseBrush() const = 0;
  virtual DrawBrush *GetNavyBrush() const = 0;
  virtual DrawBrush *GetMaroonBrush() const = 0;
  /// Palette 9 at unit / 28, at least 1.
  virtual DrawPen *GetFineRedPen() const = 0;
  /// "Arial" at the font height, or "Small Fonts" below 8.
  virtual DrawFont *GetFont() const = 0;
  /// The memory context over the back buffer. A canvas of no pixels has
  /// none to draw on: the context then draws nothing.
  virtual DrawContext *GetBackDC() const = 0;
  /// Fills the whole back buffer in the button-face colour.
  virtual void ClearBack() const = 0;
  /// Solid (192, 192, 192): the key colour of masked images.
  virtual DrawBrush *GetMaskKeyBrush() const = 0;
  /// The canvas size the tools were made for.
  virtual int32_t GetBackWidth() const = 0;
  virtual int32_t GetBackHeight() const = 0;
};

/// Tools fitting a page of aspect aspectWidth : aspectHeight into a canvas
/// of width × height: 100000 logical units are the shorter side of the
/// fitted page at zoom 1, the page is centred across, never down. An aspect
/// value of 0 or less is taken as 1. windowDC may be null.
SizedDrawingTools *CreatePageDrawingTools(DrawContext *windowDC, int32_t width, int32_t height,
                                          int32_t aspectWidth, int32_t aspectHeight, double zoom);
/// Tools of scale trunc(800 / zoom) over the whole canvas, origins 0.
SizedDrawingTools *CreateSizedDrawingTools(DrawContext *windowDC, int32_t width, int32_t height, double zoom);
