// DrawObjects: the pens, brushes, fonts and bitmaps a DrawContext selects.
// Each is a heap object its maker owns and deletes with DeleteObject; a
// context copies what it needs when one is selected, so a pen or brush may
// go while still selected. A bitmap is drawn on in place: deleting one that a
// memory context holds puts the context back on its own 1 × 1 bitmap. The
// stock pens and brushes live for the whole program and are never deleted.
#pragma once

#include "forms/DrawContext.h"

#include <QFont>
#include <QImage>

#include <cstdint>

class DrawObject {
public:
  virtual ~DrawObject() = default;
  DrawObject(const DrawObject &) = delete;
  DrawObject &operator=(const DrawObject &) = delete;
  /// A stock object, which DeleteObject leaves alone.
  bool stock() const { return stock_; }

protected:
  DrawObject() = default;

private:
  friend DrawPen *StockPen(int32_t);
  friend DrawBrush *StockBrush(int32_t);
  bool stock_ = false;
};

class DrawPen final : public DrawObject {
public:
  /// A pen of the style (DrawPenStyle), width in pixels and colour.
  DrawPen(int32_t style, int32_t width, ColorRef color) : style(style), width(width), color(color) {}
  const int32_t style;
  const int32_t width;
  const ColorRef color;
};

class DrawBrush final : public DrawObject {
public:
  enum Kind : int32_t { kSolid, kHatched, kHollow };
  /// A solid brush.
  explicit DrawBrush(ColorRef color) : kind(kSolid), color(color) {}
  /// A hatched brush (DrawHatchStyle), or a hollow one that fills nothing.
  DrawBrush(Kind kind, int32_t hatch, ColorRef color) : kind(kind), hatch(hatch), color(color) {}
  const Kind kind;
  const int32_t hatch = 0;
  const ColorRef color;
};

class DrawFont final : public DrawObject {
public:
  /// The font and its escapement: text turned by escapement / 10 degrees,
  /// counter-clockwise.
  DrawFont(const QFont &font, int32_t escapement) : font(font), escapement(escapement) {}
  const QFont font;
  const int32_t escapement;
};

class DrawBitmap final : public DrawObject {
public:
  /// A colour bitmap (32 bits a pixel), or with mono a monochrome one whose
  /// pixels are black or white; both start black. Sizes below 1 give an
  /// empty bitmap that nothing draws on.
  DrawBitmap(int32_t width, int32_t height, bool mono = false);
  ~DrawBitmap() override;
  int32_t width() const { return image_.width(); }
  int32_t height() const { return image_.height(); }
  bool mono() const { return mono_; }
  /// The pixels: Format_RGB32, or Format_Grayscale8 holding 0 and 255.
  const QImage &image() const { return image_; }
  /// The memory context the bitmap is selected into, or null.
  DrawContext *selectedinto() const { return owner_; }

private:
  friend class DrawContext;
  friend DrawBitmap *NewKeyMask(const DrawContext &, int32_t, int32_t, ColorRef);
  QImage image_;
  bool mono_;
  DrawContext *owner_ = nullptr;
};

/// Deletes the object unless it is a stock one or null.
void DeleteObject(DrawObject *object);

/// Stock pens and brushes.
enum StockObjectKind : int32_t { kWhiteStock = 0, kBlackStock = 1, kNullStock = 2 };
/// The one-pixel white, black or null pen.
DrawPen *StockPen(int32_t kind);
/// The white, black or null (hollow) brush.
DrawBrush *StockBrush(int32_t kind);

/// A monochrome mask of the context's image, width × height from its
/// top-left corner: black where the pixel is exactly the key colour, white
/// elsewhere (and outside the image). Null for a context without an image.
DrawBitmap *NewKeyMask(const DrawContext &source, int32_t width, int32_t height, ColorRef key);
