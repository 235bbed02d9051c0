// DrawContext: the drawing context every drawn control, off-screen bitmap
// and printout paints through. A small GDI-like state machine (pen, brush,
// background, text colour, font, clip, origin) over a QPainter, on an image
// or inside a widget's paint event. Colours are colour references in the
// 0x00BBGGRR encoding; 0x10FF0000 + i selects entry i of the target bitmap's
// palette. Shapes keep GDI's pixel rules: a line leaves out its end point, a
// rectangle's right and bottom edges lie outside it. Anti-aliasing is off
// unless asked for, so colours read back exactly.
//
// Pens, brushes, fonts and bitmaps may also be objects (DrawObjects.h) that
// are selected into a context and hand back the one selected before; a
// memory context draws on the bitmap selected into it. A few operations of
// the kind GDI+ offers (gradients between two points, elliptical pie
// gradients, anti-aliased paths) serve the viewer's drawings.
#pragma once

#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPolygon>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

class QPaintDevice;
class QPainterPath;
class QWidget;
class DrawBitmap;
class DrawBrush;
class DrawFont;
class DrawObject;
class DrawPen;

/// A colour reference: 0x00BBGGRR, or 0x10FF0000 + palette index.
using ColorRef = uint32_t;

constexpr ColorRef RGBRef(int r, int g, int b) {
  return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr ColorRef IndexRef(int index) { return 0x10FF0000u + static_cast<ColorRef>(index & 0xFF); }
constexpr bool IsIndexRef(ColorRef c) { return (c & 0xFFFF0000u) == 0x10FF0000u; }
constexpr int RefRed(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int RefGreen(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int RefBlue(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }
/// The colour reference of an RGB colour (alpha dropped).
constexpr ColorRef RefOfRgb(QRgb rgb) { return RGBRef(qRed(rgb), qGreen(rgb), qBlue(rgb)); }

/// Pen styles.
enum DrawPenStyle : int32_t { kPsSolid = 0, kPsDash = 1, kPsDot = 2, kPsDashDot = 3, kPsNull = 5 };
/// Hatch styles of hatched brushes.
enum DrawHatchStyle : int32_t {
  kHsHorizontal = 0,
  kHsVertical = 1,
  kHsFDiagonal = 2,
  kHsBDiagonal = 3,
  kHsCross = 4,
  kHsDiagCross = 5,
};
/// Background modes: hatches, dashes and text cells leave the background
/// (transparent) or fill it with the background colour (opaque).
enum DrawBkMode : int32_t { kBkTransparent = 1, kBkOpaque = 2 };
/// Text placement flags of drawtext.
enum DrawTextFlags : uint32_t {
  kDtLeft = 0,
  kDtCenter = 1,
  kDtRight = 2,
  kDtVCenter = 4,
  kDtBottom = 8,
  kDtWordBreak = 0x10,
  kDtSingleLine = 0x20,
  kDtNoClip = 0x100,
  /// Measures instead of drawing: the rectangle's right and bottom edges
  /// move to the text's extent.
  kDtCalcRect = 0x400,
  /// As a multi-line edit shows text: a last line that does not fit whole
  /// is left out.
  kDtEditControl = 0x2000,
};
/// Reference point of textout: the flags of one axis each.
enum DrawTextAlign : uint32_t {
  kTaLeft = 0,
  kTaTop = 0,
  kTaRight = 2,
  kTaCenter = 6,
  kTaBottom = 8,
  kTaBaseline = 24,
};
/// Stretch modes of stretchblt: the nearest source pixel, which keeps every
/// colour exactly (key colours stay keys), or smoothed.
enum DrawStretchMode : int32_t { kStretchColorOnColor = 3, kStretchHalftone = 4 };
/// How RotateFlipImage turns and mirrors a copy: turned clockwise by 0, 90,
/// 180 or 270 degrees, then mirrored left to right.
enum class DrawRotateFlip : int32_t { kRotateNoneFlipX, kRotate90FlipX, kRotate180FlipX, kRotate270FlipX };
/// A turned and mirrored copy of the image.
QImage RotateFlipImage(const QImage &image, DrawRotateFlip how);

/// The white pixels of a monochrome mask as runs along its rows, so that
/// brushblt visits only those. Built from the mask as it stands; drawing on
/// the mask afterwards needs a new Build.
struct MaskRuns {
  struct Run {
    int32_t begin; ///< first column
    int32_t end;   ///< one past the last
  };
  int32_t width = 0;
  int32_t height = 0;
  /// The runs of row r are runs[rowStart[r] .. rowStart[r + 1]).
  std::vector<uint32_t> rowStart;
  std::vector<Run> runs;
  void Build(const DrawBitmap &mask);
};

class DrawContext {
public:
  /// Draws on an image. With bottomUp the image's first row is the bottom
  /// row of the picture (a bitmap stored bottom-up), and every operation
  /// still addresses rows top-down. With indexed set, the image is an 8-bit
  /// grey image whose bytes are palette indices: the context paints index i
  /// as grey i, and colours outside the palette as their nearest entry.
  /// palette (256 entries, or null) resolves index colours.
  explicit DrawContext(QImage *image, const QRgb *palette = nullptr, bool bottomUp = false, bool indexed = false);
  /// Draws on any paint device, for a widget inside its paint event.
  explicit DrawContext(QPaintDevice *device);
  /// A memory context: draws on the bitmap selected into it, at first a
  /// 1 × 1 monochrome one of its own.
  DrawContext();
  ~DrawContext();
  DrawContext(const DrawContext &) = delete;
  DrawContext &operator=(const DrawContext &) = delete;

  // ---- state ----
  void setpen(ColorRef color, int32_t width = 1, int32_t style = kPsSolid);
  void setbrush(ColorRef color);
  void sethatchbrush(int32_t hatch, ColorRef color);
  void setnullbrush();
  /// Select an object and answer the one selected before. Where that was
  /// set by value (setpen, setbrush, setfont) the answer is an object of the
  /// context's own holding that value, valid while the context lives, so
  /// selecting it back restores the value. A null object changes nothing
  /// and answers null.
  DrawPen *selectobject(DrawPen *pen);
  DrawBrush *selectobject(DrawBrush *brush);
  DrawFont *selectobject(DrawFont *font);
  /// Memory contexts only: draw on the bitmap from now on. Null, and no
  /// change, on other contexts or for a bitmap selected into another one.
  DrawBitmap *selectobject(DrawBitmap *bitmap);
  /// The bitmap a memory context draws on; null on other contexts.
  DrawBitmap *bitmap() const { return bitmap_; }
  /// Each answers the previous value.
  ColorRef setbkcolor(ColorRef color);
  int32_t setbkmode(int32_t mode);
  ColorRef settextcolor(ColorRef color);
  /// A font without escapement.
  void setfont(const QFont &font);
  const QFont &font() const { return st_.font; }
  /// The reference point of textout (DrawTextAlign); answers the previous.
  uint32_t settextalign(uint32_t align);
  void setantialias(bool on);
  /// Limits drawing to the rectangle (in the current coordinates); an empty
  /// rectangle draws nothing. clearclip lifts the limit.
  void setcliprect(const QRect &rect);
  /// Limits drawing to the part of the rectangle inside the present clip
  /// (the rectangle alone without one), so that a caller's limit holds.
  /// A polygon clip is kept as it is.
  void intersectcliprect(const QRect &rect);
  /// Limits drawing to the inside of the polygon (in the current
  /// coordinates, alternate filling), in place of the clip before; the
  /// pixels whose centres lie inside are drawn. clearclip lifts it too.
  void setclippolygon(const QPoint *points, int32_t count);
  void clearclip();
  /// Moves the origin: (x, y) of the callers becomes (x + dx, y + dy) of the
  /// target. Answers the previous offset.
  QPoint setorigin(int32_t dx, int32_t dy);
  QPoint origin() const { return st_.origin; }
  /// Saves the whole state; restore goes back to the state of that save
  /// (the last one for -1). Answers the save's level.
  int32_t save();
  bool restore(int32_t level = -1);

  // ---- text ----
  /// The text at (x, y) as the text alignment places it, turned by the
  /// font's escapement about that point; with the opaque background mode
  /// its cells are filled first.
  void textout(int32_t x, int32_t y, std::string_view text);
  /// The text in the rectangle as the flags place it; answers the height of
  /// the text. With kDtCalcRect nothing is drawn and *rect becomes the
  /// rectangle the text needs (its width kept with kDtWordBreak).
  int32_t drawtext(const QRect &rect, std::string_view text, uint32_t flags);
  int32_t drawtext(QRect *rect, std::string_view text, uint32_t flags);
  /// Width and cell height of the text, unturned.
  QSize textextent(std::string_view text) const;

  // ---- lines and shapes ----
  /// Between beginpath and endpath, moveto, lineto and arcto build a path
  /// instead of drawing: moveto starts a figure, the others extend it.
  void moveto(int32_t x, int32_t y);
  void lineto(int32_t x, int32_t y);
  /// A line from the current position to where the ray from the centre of
  /// the ellipse bounded by the box through (xs, ys) meets it, then the arc
  /// counter-clockwise to where the ray through (xe, ye) does; the arc's end
  /// becomes the current position. Equal rays make the whole ellipse.
  void arcto(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs, int32_t ys, int32_t xe, int32_t ye);
  /// Starts a new path, dropping one not yet used.
  void beginpath();
  /// Ends the path's building; drawing calls draw again.
  void endpath();
  /// Closes the path's open figures, fills it with the brush and outlines it
  /// with the pen, then drops it. Nothing without an ended path.
  void strokeandfillpath();
  void line(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void polyline(const QPoint *points, int32_t count);
  void polygon(const QPoint *points, int32_t count);
  void rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom);
  void roundrect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height);
  void ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom);
  /// The outline of the ellipse bounded by the box from where the ray from
  /// its centre through (xs, ys) meets it, counter-clockwise to where the
  /// ray through (xe, ye) does, with the pen; nothing is filled. Equal rays
  /// draw the whole ellipse.
  void arc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs, int32_t ys, int32_t xe, int32_t ye);
  /// Cubic Bézier curves with the pen: from the first point, each further
  /// three points (two control points and an end point) one curve. Points
  /// beyond the last whole curve are left out.
  void polybezier(const QPoint *points, int32_t count);
  /// Fills the rectangle, right and bottom edges left out, with the colour
  /// or with the current brush.
  void fillrect(const QRect &rect, ColorRef color);
  void fillrect(const QRect &rect);
  /// A one-pixel frame along the inside of the rectangle.
  void framerect(const QRect &rect, ColorRef color);
  void setpixel(int32_t x, int32_t y, ColorRef color);
  /// Fills with a linear gradient from one colour to the other, left to
  /// right or top to bottom.
  void gradientfill(const QRect &rect, ColorRef from, ColorRef to, bool vertical);

  // ---- images ----
  void bitblt(int32_t x, int32_t y, int32_t width, int32_t height, const QImage &source, int32_t sx, int32_t sy);
  void bitblt(int32_t x, int32_t y, int32_t width, int32_t height, DrawContext &source, int32_t sx, int32_t sy);
  /// Copies a rectangle of the context's own image to (x, y) of it. The
  /// source rows are read before any target row is written, so rectangles
  /// that overlap copy as through a buffer. A bitblt whose source is the
  /// context itself does the same.
  void copyrect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy);
  /// The rectangle from of source stretched onto target as the stretch
  /// mode says; a copy, or with blend laid over the target by the source's
  /// alpha.
  void stretchblt(const QRect &target, const QImage &source, const QRect &from, bool blend = false);
  /// Answers the previous mode; a mode other than the two is ignored.
  int32_t setstretchmode(int32_t mode);
  /// Draws the image with its pixels of the key colour left out.
  void drawimage(int32_t x, int32_t y, const QImage &image, ColorRef key);
  void drawimage(int32_t x, int32_t y, const QImage &image);

  /// A copy through a monochrome mask, GDI's 0xAACC0020: under white mask
  /// pixels the source is copied exactly, under black ones the target stays
  /// as it was. The mask is read from (mx, my), the source from (sx, sy).
  void maskblt(int32_t x, int32_t y, int32_t width, int32_t height, const DrawContext &source, int32_t sx, int32_t sy,
               const DrawBitmap &mask, int32_t mx, int32_t my);

  /// Ternary raster codes of brushblt: the brush where the mask is white and
  /// the target elsewhere (0x00E20746), or the brush OR NOT the target where
  /// the mask is white and the target elsewhere (0x00E60746).
  static constexpr uint32_t kRopBrushUnderMask = 0x00E20746;
  static constexpr uint32_t kRopBrushOrNotTargetUnderMask = 0x00E60746;
  /// Applies the current (solid) brush to the width × height rectangle at
  /// (x, y) through the monochrome mask read from (mx, my), pixel by pixel,
  /// by one of the two raster codes; within the clip rectangle. Images only;
  /// other codes and other targets change nothing.
  /// runs, when given, are the mask's (MaskRuns::Build of it as it stands).
  void brushblt(int32_t x, int32_t y, int32_t width, int32_t height, const DrawBitmap &mask, int32_t mx, int32_t my,
                uint32_t rop, const MaskRuns *runs = nullptr);

  // ---- gradients and smooth paths ----
  /// Fills the rectangle with a linear gradient from c1 at p1 to c2 at p2,
  /// padded with the end colours beyond the two points. Colours are taken
  /// at pixel centres, the points naming pixels.
  void fillgradient(const QRectF &rect, QPointF p1, ColorRef c1, QPointF p2, ColorRef c2);
  /// Fills the pie of the ellipse bounded by box, from start sweeping sweep
  /// degrees (clockwise from the positive x axis), with an elliptical
  /// gradient: centreColor at centre, surround on the ellipse.
  void fillpiegradient(const QRectF &box, double start, double sweep, QPointF centre, ColorRef centreColor,
                       ColorRef surround);
  /// Strokes the path anti-aliased with a pen of that width.
  void strokepath(const QPainterPath &path, ColorRef color, double width);
  /// Fills the path anti-aliased.
  void fillpath(const QPainterPath &path, ColorRef color);

  // ---- on images only ----
  /// The colour of a pixel as a colour reference; 0xFFFFFFFF outside the
  /// image or clip, or when the context has no image.
  ColorRef pixel(int32_t x, int32_t y) const;
  /// The device drawn on, or null.
  QPaintDevice *device() const { return painter_.device(); }
  /// The image drawn on, or null.
  QImage *image() const { return image_; }

  /// The colour a reference stands for on this target.
  QColor color(ColorRef ref) const;
  /// For the things DrawContext does not do yet.
  QPainter &painter() { return painter_; }

private:
  struct State {
    QPen pen;
    QBrush brush;
    bool hatched = false;
    ColorRef bkColor = 0xFFFFFF;
    int32_t bkMode = kBkOpaque;
    ColorRef textColor = 0;
    QFont font;
    QPoint origin;
    bool clipped = false;
    QRect clip;
    /// A polygon clip, in target coordinates; clipped is clear then.
    bool polygonClipped = false;
    QPolygon clipPolygon;
    bool antialias = false;
    QPoint position;
    uint32_t textAlign = kTaLeft | kTaTop;
    int32_t escapement = 0;
    int32_t stretchMode = kStretchColorOnColor;
    DrawPen *penObject = nullptr;
    DrawBrush *brushObject = nullptr;
    DrawFont *fontObject = nullptr;
    /// The values of setpen and of the brush setters.
    int32_t penStyle = kPsSolid;
    int32_t penWidth = 1;
    ColorRef penColor = 0;
    int32_t brushKind = 0;
    int32_t brushHatch = 0;
    ColorRef brushColor = 0xFFFFFF;
  };
  /// Objects standing for values set without one.
  DrawPen *valuepen();
  DrawBrush *valuebrush();
  DrawFont *valuefont();
  friend class DrawBitmap;
  /// Switches a memory context to draw on the bitmap.
  void attach(DrawBitmap *bitmap);
  void begin();
  State current() const;
  void apply(const State &s);
  enum TransformMode { kArea, kThinStroke, kWideStroke };
  void applytransform(int mode = kArea);
  /// A filled shape made by make for a box, outlined with the pen.
  void drawshape(int32_t left, int32_t top, int32_t right, int32_t bottom,
                 const std::function<QPainterPath(const QRectF &)> &make);
  /// Whether the painter puts pixels exactly where the image's rows hold
  /// them (see brushdirect and blitdirect).
  bool plaintarget() const;
  /// bitblt as a copy of rows, for a source of the target's 32-bit format;
  /// false (nothing drawn) where the painter must do it.
  bool blitdirect(int32_t x, int32_t y, int32_t width, int32_t height, const QImage &source, int32_t sx, int32_t sy,
                  bool sourceBottomUp);
  /// brushblt's brush under the mask written into the target's rows; false
  /// (nothing drawn) where the painter must do it.
  bool brushdirect(int32_t x, int32_t y, int32_t w, int32_t h, const QImage &bits, int32_t mx, int32_t my,
                   QRgb brush, const MaskRuns *runs);
  /// Draws the pixels of a one-wide line from a to b, b left out.
  void thinline(QPoint a, QPoint b);
  bool thinpen() const;
  QImage forindexed(const QImage &source) const;
  int nearestindex(QRgb rgb) const;

  QPainter painter_;
  QImage *image_ = nullptr;
  const QRgb *palette_ = nullptr;
  bool bottomUp_ = false;
  bool indexed_ = false;
  bool mono_ = false;
  int height_ = 0;
  /// A memory context's bitmaps: the one drawn on and its own first one.
  DrawBitmap *bitmap_ = nullptr;
  std::unique_ptr<DrawBitmap> ownBitmap_;
  std::vector<std::unique_ptr<DrawObject>> valueObjects_;
  DrawPen *lastValuePen_ = nullptr;
  DrawBrush *lastValueBrush_ = nullptr;
  DrawFont *lastValueFont_ = nullptr;
  /// The state besides the painter's pen and brush.
  State st_;
  std::vector<State> saved_;
  /// The path being built (pathOpen_) or built and not yet drawn.
  std::unique_ptr<QPainterPath> path_;
  bool pathOpen_ = false;
  /// brushblt's picture of the pixels it sets, kept for the next call.
  QImage overlay_;
};
