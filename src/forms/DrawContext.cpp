/*
 * Draws text, lines, shapes and pictures on a QImage or another paint device through one QPainter.
 * The selected pen, brush, font, colours, origin and clip are kept in st_ as well as in the
 * painter, so that they can be handed back, saved, and carried to another bitmap by current() and
 * apply(). Colours pass through color(), which turns a ColorRef into what the target stores: a
 * colour, black or white, or a palette index. Strokes change the painter's transform for a moment,
 * and applytransform() brings the one for areas back. Copies of pictures and masks try to write
 * the image's rows directly and fall back on the painter where that would give other pixels.
 */
#include "forms/DrawContext.h"

#include "forms/DrawObjects.h"
#include "forms/FrmItemType.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QPaintDevice>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

// Two transforms map the callers' top-down coordinates onto a bottom-up
// image: areas (fills, glyphs, images, wide pens) cover the pixels whose
// centres they contain, so row y spans [y, y + 1) and flips to [h - y - 1,
// h - y) through y' = h - y; one-pixel strokes and points paint the pixel
// right of and below their coordinate, so they flip through y' = h - 1 - y.

namespace {

// A style without a case of its own, kPsSolid included, draws a solid line.
Qt::PenStyle DrawQtPenStyle(int32_t style) {
  switch (style) {
  case kPsDash: return Qt::DashLine;
  case kPsDot: return Qt::DotLine;
  case kPsDashDot: return Qt::DashDotLine;
  case kPsNull: return Qt::NoPen;
  default: return Qt::SolidLine;
  }
}

Qt::BrushStyle DrawQtHatch(int32_t hatch) {
  switch (hatch) {
  case kHsHorizontal: return Qt::HorPattern;
  case kHsVertical: return Qt::VerPattern;
  case kHsFDiagonal: return Qt::FDiagPattern;
  case kHsBDiagonal: return Qt::BDiagPattern;
  case kHsCross: return Qt::CrossPattern;
  default: return Qt::DiagCrossPattern;
  }
}

// FromText gets a plain C string, and a string_view need not end in a zero, so the text is copied
// into a std::string first. Text after an embedded zero is not drawn.
QString DrawContextText(std::string_view text) { return FromText(std::string(text).c_str()); }

} // namespace

DrawContext::DrawContext(QImage *image, const QRgb *palette, bool bottomUp, bool indexed)
    : image_(image), palette_(palette), bottomUp_(bottomUp), indexed_(indexed) {
  // A null image leaves the painter inactive. The setters then still record their values in st_,
  // while the drawing methods return without drawing.
  if (image_ && !image_->isNull()) {
    painter_.begin(image_);
    height_ = image_->height();
  }
  begin();
}

DrawContext::DrawContext(QPaintDevice *device) {
  if (device)
    painter_.begin(device);
  begin();
}

// Starts on a one by one bitmap of its own, so that there is something to draw on before a bitmap
// is selected. ownBitmap_ also marks the context as one that takes bitmaps:
// selectobject(DrawBitmap *) refuses where it is null.
DrawContext::DrawContext() : ownBitmap_(std::make_unique<DrawBitmap>(1, 1, true)) {
  begin();
  attach(ownBitmap_.get());
}

// Turns first and mirrors left to right afterwards; the other order would give a different picture
// for the quarter turns. With 180 degrees the two together turn the picture upside down: a column
// A over B becomes B over A, while a row A B comes out as A B again.
QImage RotateFlipImage(const QImage &image, DrawRotateFlip how) {
  if (image.isNull())
    return image;
  int degrees = 0;
  switch (how) {
  case DrawRotateFlip::kRotateNoneFlipX: degrees = 0; break;
  case DrawRotateFlip::kRotate90FlipX: degrees = 90; break;
  case DrawRotateFlip::kRotate180FlipX: degrees = 180; break;
  case DrawRotateFlip::kRotate270FlipX: degrees = 270; break;
  }
  // Turned clockwise on the screen (rows run down), exactly: right angles
  // move pixels without resampling.
  QImage turned = degrees ? image.transformed(QTransform().rotate(degrees)) : image;
  return turned.mirrored(true, false);
}

// The painter has to end before the image it draws on goes, and ownBitmap_ goes with this object.
// Clearing owner_ lets another context select the bitmap afterwards.
DrawContext::~DrawContext() {
  if (painter_.isActive())
    painter_.end();
  if (bitmap_)
    bitmap_->owner_ = nullptr;
}

void DrawContext::attach(DrawBitmap *b) {
  // The painter moves to the new bitmap; the selections stay.
  const bool wasActive = painter_.isActive();
  // Taken before the painter ends, because current() reads the pen and the brush from the active
  // painter.
  const State s = current();
  if (wasActive)
    painter_.end();
  // The bitmap left behind becomes free for other contexts; attaching the same bitmap again must
  // not clear its owner.
  if (bitmap_ && bitmap_ != b)
    bitmap_->owner_ = nullptr;
  bitmap_ = b;
  b->owner_ = this;
  image_ = &b->image_;
  mono_ = b->mono_;
  height_ = image_->height();
  if (!image_->isNull())
    painter_.begin(image_);
  begin();
  // begin() has just put the default pen, brush and font in place, so the earlier selections are
  // applied over them. The first attach, from the default constructor, had no active painter and
  // keeps the defaults.
  if (wasActive && painter_.isActive())
    apply(s);
}

// Hands back the pen selected until now, so that a caller can select it again when done. That pen
// must be found before setpen(), which overwrites the values valuepen() reads, and penObject must
// be set after it, because setpen() clears it. A null pen changes nothing and returns null.
DrawPen *DrawContext::selectobject(DrawPen *p) {
  if (!p)
    return nullptr;
  DrawPen *previous = st_.penObject ? st_.penObject : valuepen();
  setpen(p->color, p->width, p->style);
  st_.penObject = p;
  return previous;
}

DrawBrush *DrawContext::selectobject(DrawBrush *b) {
  if (!b)
    return nullptr;
  // As with pens, the earlier brush is worked out before the setters below overwrite its values,
  // and brushObject is set after them because each of them clears it.
  DrawBrush *previous = st_.brushObject ? st_.brushObject : valuebrush();
  switch (b->kind) {
  case DrawBrush::kSolid: setbrush(b->color); break;
  case DrawBrush::kHatched: sethatchbrush(b->hatch, b->color); break;
  case DrawBrush::kHollow: setnullbrush(); break;
  }
  st_.brushObject = b;
  return previous;
}

DrawFont *DrawContext::selectobject(DrawFont *f) {
  if (!f)
    return nullptr;
  DrawFont *previous = st_.fontObject ? st_.fontObject : valuefont();
  setfont(f->font);
  // Set after setfont(), which resets the escapement to zero and forgets the font object.
  st_.escapement = f->escapement;
  st_.fontObject = f;
  return previous;
}

// Gives an object for a pen that was set by value with setpen(), so that selectobject() can return
// it like any other. valueObjects_ owns the object and nothing here removes one, so the pointers
// handed out stay good as long as the context. The last one is reused while its style, width and
// colour still match, which keeps repeated selecting from adding an object each time.
DrawPen *DrawContext::valuepen() {
  if (!lastValuePen_ || lastValuePen_->style != st_.penStyle || lastValuePen_->width != st_.penWidth ||
      lastValuePen_->color != st_.penColor) {
    valueObjects_.push_back(std::make_unique<DrawPen>(st_.penStyle, st_.penWidth, st_.penColor));
    lastValuePen_ = static_cast<DrawPen *>(valueObjects_.back().get());
  }
  return lastValuePen_;
}

DrawBrush *DrawContext::valuebrush() {
  // Built from the kind, hatch and colour in st_, and kept and reused as in valuepen().
  const auto kind = static_cast<DrawBrush::Kind>(st_.brushKind);
  if (!lastValueBrush_ || lastValueBrush_->kind != kind || lastValueBrush_->hatch != st_.brushHatch ||
      lastValueBrush_->color != st_.brushColor) {
    valueObjects_.push_back(std::make_unique<DrawBrush>(kind, st_.brushHatch, st_.brushColor));
    lastValueBrush_ = static_cast<DrawBrush *>(valueObjects_.back().get());
  }
  return lastValueBrush_;
}

DrawFont *DrawContext::valuefont() {
  if (!lastValueFont_ || lastValueFont_->font != st_.font || lastValueFont_->escapement != st_.escapement) {
    valueObjects_.push_back(std::make_unique<DrawFont>(st_.font, st_.escapement));
    lastValueFont_ = static_cast<DrawFont *>(valueObjects_.back().get());
  }
  return lastValueFont_;
}

// Returns null and changes nothing for a null bitmap, for a context made on a given image or
// device, and for a bitmap that another context holds, since two painters cannot draw on one image
// at once. Selecting the current bitmap again returns it without restarting the painter.
DrawBitmap *DrawContext::selectobject(DrawBitmap *b) {
  if (!b || !ownBitmap_ || (b->owner_ && b->owner_ != this))
    return nullptr;
  DrawBitmap *previous = bitmap_;
  if (b != bitmap_)
    attach(b);
  return previous;
}

// Puts the default selections into st_ first and into the painter only if one is active, so a
// context without a target still answers selectobject() with stock objects. The origin and the
// background colour are not reset; the painter takes them over from st_.
void DrawContext::begin() {
  st_.font = QFont();
  st_.font.setStyleStrategy(QFont::NoAntialias);
  st_.penObject = StockPen(kBlackStock);
  st_.brushObject = StockBrush(kWhiteStock);
  st_.penStyle = kPsSolid;
  st_.penWidth = 1;
  st_.penColor = 0;
  st_.brushKind = DrawBrush::kSolid;
  st_.brushColor = 0xFFFFFF;
  st_.fontObject = nullptr;
  st_.escapement = 0;
  if (!painter_.isActive())
    return;
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, false);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  QPen pen(color(0));
  // A cosmetic pen stays one pixel wide under every transform, and thinpen() recognises it by
  // this.
  pen.setCosmetic(true);
  painter_.setPen(pen);
  painter_.setBrush(QBrush(color(0xFFFFFF)));
  painter_.setBackground(QBrush(color(st_.bkColor)));
  painter_.setBackgroundMode(Qt::OpaqueMode);
  painter_.setFont(st_.font);
  applytransform();
}

// Finds the palette entry with the smallest squared distance in red, green and blue. The palette
// must hold 256 entries. The first of equally near entries wins, an exact match ends the search,
// and without a palette the answer is 0. The largest possible distance, 3 * 255 * 255 = 195075, is
// well below the starting value.
int DrawContext::nearestindex(QRgb rgb) const {
  if (!palette_)
    return 0;
  int best = 0, bestDistance = 1 << 30;
  for (int i = 0; i < 256; ++i) {
    const int dr = qRed(palette_[i]) - qRed(rgb), dg = qGreen(palette_[i]) - qGreen(rgb),
              db = qBlue(palette_[i]) - qBlue(rgb);
    const int d = dr * dr + dg * dg + db * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
      if (d == 0)
        break;
    }
  }
  return best;
}

// Every colour must pass through here before it reaches the painter, since what the painter should
// store depends on the target.
QColor DrawContext::color(ColorRef ref) const {
  if (mono_) {
    // The nearer of black and white.
    const QColor c = IsIndexRef(ref) && palette_ ? QColor::fromRgb(palette_[ref & 0xFF])
                                                 : QColor(RefRed(ref), RefGreen(ref), RefBlue(ref));
    // The three parts add up to 765 at most, so 383 is the first sum in the upper half: (128, 128,
    // 127) gives 383 and becomes white, (127, 127, 128) gives 382 and becomes black.
    return c.red() + c.green() + c.blue() >= 383 ? QColor(255, 255, 255) : QColor(0, 0, 0);
  }
  if (indexed_) {
    // On an index image the grey level is the index itself: entry 7 is painted as the grey (7, 7,
    // 7), which leaves the byte 7 in the image. A colour that names no entry is replaced by its
    // nearest one.
    const int index = IsIndexRef(ref) ? static_cast<int>(ref & 0xFF)
                                      : nearestindex(qRgb(RefRed(ref), RefGreen(ref), RefBlue(ref)));
    return QColor(index, index, index);
  }
  // A reference to a palette entry has no colour of its own, so without a palette it shows as
  // black.
  if (IsIndexRef(ref))
    return palette_ ? QColor::fromRgb(palette_[ref & 0xFF]) : QColor(Qt::black);
  return QColor(RefRed(ref), RefGreen(ref), RefBlue(ref));
}

// Replaces the painter's whole transform, so whoever calls it with a stroke mode must call it
// again without one, or restore the painter, before areas are drawn.
void DrawContext::applytransform(int mode) {
  if (!painter_.isActive())
    return;
  QTransform t;
  if (bottomUp_)
    t = QTransform(1, 0, 0, -1, 0, mode == kThinStroke ? height_ - 1 : height_);
  // A wide pen is centred on the middle of the pixel its points name.
  const double half = mode == kWideStroke ? 0.5 : 0;
  // The origin is added first and the flip comes second, so the origin counts from the top on
  // either kind of image. With a height of 100, an origin of 5 and y = 10, an area's row 15 flips
  // to [84, 85), a thin stroke goes to 99 - 15 = 84, and a wide one to 100 - 15.5 = 84.5: the same
  // stored row 84 each time.
  painter_.setWorldTransform(QTransform::fromTranslate(st_.origin.x() + half, st_.origin.y() + half) * t);
}

// Tells whether an outline can be set pixel by pixel, as line(), polygon(), rectangle() and
// drawshape() do when smoothing is off. setpen() makes pens of width 0 and 1 cosmetic, so both
// count as thin.
bool DrawContext::thinpen() const {
  const QPen &p = painter_.pen();
  return p.style() != Qt::NoPen && (p.isCosmetic() || p.widthF() <= 1);
}

// ---- state ----

void DrawContext::setpen(ColorRef c, int32_t width, int32_t style) {
  QPen pen(color(c));
  pen.setStyle(DrawQtPenStyle(style));
  if (width <= 1) {
    pen.setWidth(1);
    pen.setCosmetic(true);
  } else {
    pen.setWidth(width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  if (painter_.isActive())
    painter_.setPen(pen);
  // A pen set by value belongs to no object. selectobject() puts its own object back after this
  // call, and the three values below are what valuepen() builds from.
  st_.penObject = nullptr;
  st_.penStyle = style;
  st_.penWidth = width;
  st_.penColor = c;
}

void DrawContext::setbrush(ColorRef c) {
  if (painter_.isActive())
    painter_.setBrush(QBrush(color(c)));
  // fillrect() asks for this flag to know whether the background colour must be laid under the
  // brush.
  st_.hatched = false;
  st_.brushObject = nullptr;
  st_.brushKind = DrawBrush::kSolid;
  st_.brushColor = c;
}

void DrawContext::sethatchbrush(int32_t hatch, ColorRef c) {
  if (painter_.isActive())
    painter_.setBrush(QBrush(color(c), DrawQtHatch(hatch)));
  st_.hatched = true;
  st_.brushObject = nullptr;
  st_.brushKind = DrawBrush::kHatched;
  st_.brushHatch = hatch;
  st_.brushColor = c;
}

void DrawContext::setnullbrush() {
  if (painter_.isActive())
    painter_.setBrush(Qt::NoBrush);
  st_.hatched = false;
  st_.brushObject = nullptr;
  st_.brushKind = DrawBrush::kHollow;
}

ColorRef DrawContext::setbkcolor(ColorRef c) {
  const ColorRef previous = st_.bkColor;
  st_.bkColor = c;
  // The painter uses its background for the gaps of hatches and broken lines; textout() and
  // drawtext() read st_.bkColor themselves.
  if (painter_.isActive())
    painter_.setBackground(QBrush(color(c)));
  return previous;
}

int32_t DrawContext::setbkmode(int32_t mode) {
  const int32_t previous = st_.bkMode;
  // A value that is neither mode leaves the mode as it is, and the current one is returned all the
  // same.
  if (mode == kBkTransparent || mode == kBkOpaque) {
    st_.bkMode = mode;
    if (painter_.isActive())
      painter_.setBackgroundMode(mode == kBkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
  }
  return previous;
}

ColorRef DrawContext::settextcolor(ColorRef c) {
  const ColorRef previous = st_.textColor;
  // Kept in st_ alone: the painter draws text with its pen, which here belongs to the outlines, so
  // textout() and drawtext() borrow the pen for the moment of drawing.
  st_.textColor = c;
  return previous;
}

void DrawContext::setfont(const QFont &f) {
  st_.fontObject = nullptr;
  st_.escapement = 0;
  st_.font = f;
  // With smoothing off, the strategy of the font handed in is overridden, so st_.font can differ
  // from f. valuefont() compares with st_.font.
  if (!st_.antialias)
    st_.font.setStyleStrategy(QFont::NoAntialias);
  if (painter_.isActive())
    painter_.setFont(st_.font);
}

uint32_t DrawContext::settextalign(uint32_t align) {
  const uint32_t previous = st_.textAlign;
  st_.textAlign = align;
  return previous;
}

// Besides the painter's hints this decides how thin outlines are drawn: line() and the shapes set
// exact pixels only while smoothing is off.
void DrawContext::setantialias(bool on) {
  st_.antialias = on;
  st_.font.setStyleStrategy(on ? QFont::PreferDefault : QFont::NoAntialias);
  if (!painter_.isActive())
    return;
  painter_.setRenderHint(QPainter::Antialiasing, on);
  painter_.setRenderHint(QPainter::TextAntialiasing, on);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, on);
  painter_.setFont(st_.font);
}

void DrawContext::setcliprect(const QRect &r) {
  st_.polygonClipped = false;
  st_.clipPolygon.clear();
  st_.clipped = true;
  // Stored with the origin added: under an origin of (10, 0) a rectangle at (0, 0) is kept at (10,
  // 0). pixel(), blitdirect() and brushdirect() compare it with target coordinates directly.
  st_.clip = r.translated(st_.origin);
  if (!painter_.isActive())
    return;
  // The clip is kept in target coordinates: it stays put when the origin moves.
  QTransform t;
  if (bottomUp_)
    t = QTransform(1, 0, 0, -1, 0, height_);
  // The painter reads a clip through its current transform. The stored rectangle already contains
  // the origin, so only the flip may apply here, and applytransform() brings the usual transform
  // back below.
  painter_.setWorldTransform(t);
  painter_.setClipRect(st_.clip.isValid() ? st_.clip : QRect(), Qt::ReplaceClip);
  // An invalid rectangle clips everything away; it must not end up as no clip at all.
  if (!st_.clip.isValid())
    painter_.setClipRect(QRect(0, 0, 0, 0));
  applytransform();
}

void DrawContext::intersectcliprect(const QRect &r) {
  if (st_.polygonClipped)
    return;
  if (!st_.clipped) {
    setcliprect(r);
    return;
  }
  // The stored clip goes back to the caller's coordinates, because setcliprect() adds the origin
  // again. With an invalid outer clip nothing was visible, and nothing becomes visible by
  // intersecting.
  const QRect outer = st_.clip.translated(-st_.origin);
  setcliprect(outer.isValid() ? outer & r : QRect());
}

// Takes the place of a clip rectangle. The corners are stored with the origin added, like the
// rectangle, and are read as an even-odd figure, so parts that overlap twice lie outside. A null
// pointer or too few corners hide everything.
void DrawContext::setclippolygon(const QPoint *points, int32_t count) {
  st_.clipped = false;
  st_.polygonClipped = true;
  st_.clipPolygon.clear();
  for (int32_t i = 0; points && i < count; ++i)
    st_.clipPolygon << points[i] + st_.origin;
  if (!painter_.isActive())
    return;
  QTransform t;
  if (bottomUp_)
    t = QTransform(1, 0, 0, -1, 0, height_);
  painter_.setWorldTransform(t);
  // Fewer than three corners enclose nothing.
  const QRegion region = st_.clipPolygon.size() >= 3 ? QRegion(st_.clipPolygon, Qt::OddEvenFill) : QRegion();
  if (region.isEmpty())
    painter_.setClipRect(QRect(0, 0, 0, 0), Qt::ReplaceClip);
  else
    painter_.setClipRegion(region, Qt::ReplaceClip);
  applytransform();
}

void DrawContext::clearclip() {
  st_.clipped = false;
  st_.polygonClipped = false;
  st_.clipPolygon.clear();
  if (painter_.isActive())
    painter_.setClipping(false);
}

// Moves where later coordinates land, but not the clip, and returns the old origin so that it can
// be set again.
QPoint DrawContext::setorigin(int32_t dx, int32_t dy) {
  const QPoint previous = st_.origin;
  st_.origin = QPoint(dx, dy);
  applytransform();
  return previous;
}

// The pen and the brush are read from the painter, since the setters do not write them into
// st_.pen and st_.brush. The rest is a copy of st_.
DrawContext::State DrawContext::current() const {
  State s = st_;
  if (painter_.isActive()) {
    s.pen = painter_.pen();
    s.brush = painter_.brush();
  }
  return s;
}

// Puts a whole state back through the setters. Their order counts, because several of them clear
// or read fields that others set.
void DrawContext::apply(const State &s) {
  painter_.setPen(s.pen);
  painter_.setBrush(s.brush);
  st_.hatched = s.hatched;
  setbkcolor(s.bkColor);
  setbkmode(s.bkMode);
  st_.textColor = s.textColor;
  // Before setfont(), which looks at st_.antialias to choose the font's strategy.
  setantialias(s.antialias);
  setfont(s.font);
  st_.position = s.position;
  // The saved clip is in target coordinates and the clip setters add the origin, so the origin has
  // to be zero while the clip is set. The saved origin follows afterwards.
  st_.origin = QPoint();
  if (s.clipped) {
    setcliprect(s.clip);
  } else if (s.polygonClipped) {
    // The corners are passed by pointer while setclippolygon() clears and refills st_.clipPolygon,
    // so they come from a list of their own.
    const QPolygon corners = s.clipPolygon;
    setclippolygon(corners.constData(), static_cast<int32_t>(corners.size()));
  } else {
    clearclip();
  }
  setorigin(s.origin.x(), s.origin.y());
  st_.textAlign = s.textAlign;
  // The escapement and the objects come last, since setfont() above has reset the escapement and
  // fontObject. The plain values go with them, so that valuepen() and valuebrush() describe what
  // the painter now holds.
  st_.escapement = s.escapement;
  st_.penObject = s.penObject;
  st_.brushObject = s.brushObject;
  st_.fontObject = s.fontObject;
  st_.penStyle = s.penStyle;
  st_.penWidth = s.penWidth;
  st_.penColor = s.penColor;
  st_.brushKind = s.brushKind;
  st_.brushHatch = s.brushHatch;
  st_.brushColor = s.brushColor;
}

// Returns the level of the saved state, counted from 1, which is what restore() takes.
int32_t DrawContext::save() {
  saved_.push_back(current());
  return static_cast<int32_t>(saved_.size());
}

// A positive level names a saved state, a negative one counts back from the newest. With three
// states saved, -1 becomes 3 + 1 - 1 = 3, the newest, and -3 becomes 1. Level 0 and levels outside
// the list return false and change nothing.
bool DrawContext::restore(int32_t level) {
  if (level < 0)
    level = static_cast<int32_t>(saved_.size()) + 1 + level;
  if (level < 1 || level > static_cast<int32_t>(saved_.size()))
    return false;
  // Copied out before the list is cut. The restored level and those above it are dropped, so
  // restoring level 2 of 3 leaves one.
  State s = saved_[static_cast<size_t>(level - 1)];
  saved_.resize(static_cast<size_t>(level - 1));
  apply(s);
  return true;
}

// ---- text ----

void DrawContext::textout(int32_t x, int32_t y, std::string_view text) {
  if (!painter_.isActive())
    return;
  // The text is measured for the device it is drawn on, so the cell filled behind it has the width
  // the glyphs take.
  const QString s = DrawContextText(text);
  const QFontMetrics m(st_.font, painter_.device());
  const int width = m.horizontalAdvance(s);
  // Where the text's cell starts, from the reference point, before turning.
  int dx = 0, dy = 0;
  // The two constants serve as masks here, and the masked values are then compared whole, since
  // centred shares a bit with right and baseline with bottom. A text 40 wide that is centred on x
  // = 100 gets dx = -20 and starts at 80.
  const uint32_t across = st_.textAlign & kTaCenter, down = st_.textAlign & kTaBaseline;
  if (across == kTaCenter)
    dx = -width / 2;
  else if (across == kTaRight)
    dx = -width;
  if (down == kTaBaseline)
    dy = -m.ascent();
  else if (down == kTaBottom)
    dy = -m.height();
  // Text borrows the pen and moves the transform; both go back at the end, so that later outlines
  // are unchanged.
  const QPen pen = painter_.pen();
  const QTransform transform = painter_.worldTransform();
  painter_.translate(x, y);
  // The escapement counts tenths of a degree counter-clockwise and the painter turns clockwise,
  // hence the sign: 900 becomes -90 degrees. Turning after moving to the reference point makes the
  // text, its offsets and its background turn about that point.
  if (st_.escapement != 0)
    painter_.rotate(-st_.escapement / 10.0);
  // The whole cell is filled by hand, and the painter's own background is switched off for the
  // text so that it is not painted a second time.
  if (st_.bkMode == kBkOpaque)
    painter_.fillRect(QRect(dx, dy, width, m.height()), color(st_.bkColor));
  painter_.setPen(color(st_.textColor));
  painter_.setBackgroundMode(Qt::TransparentMode);
  painter_.drawText(QPoint(dx, dy + m.ascent()), s);
  painter_.setBackgroundMode(st_.bkMode == kBkOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
  painter_.setPen(pen);
  painter_.setWorldTransform(transform);
}

int32_t DrawContext::drawtext(const QRect &r, std::string_view text, uint32_t flags) {
  // Works on a copy, so a call with kDtCalcRect gives its caller the height but leaves the
  // rectangle alone.
  QRect copy = r;
  return drawtext(&copy, text, flags);
}

int32_t DrawContext::drawtext(QRect *rect, std::string_view text, uint32_t flags) {
  if (!rect)
    return 0;
  // A copy, because measuring writes its result into *rect.
  const QRect r = *rect;
  int align = (flags & kDtCenter) ? Qt::AlignHCenter : (flags & kDtRight) ? Qt::AlignRight : Qt::AlignLeft;
  align |= (flags & kDtVCenter) ? Qt::AlignVCenter : (flags & kDtBottom) ? Qt::AlignBottom : Qt::AlignTop;
  if (flags & kDtWordBreak)
    align |= Qt::TextWordWrap;
  QString s = DrawContextText(text);
  // On a single line a break becomes one space: the carriage return is removed and the line feed
  // replaced, so "a\r\nb" is drawn as "a b".
  if (flags & kDtSingleLine)
    s.replace('\n', ' ').remove('\r');
  else
    s.remove('\r');
  const QFontMetrics m(st_.font, painter_.isActive() ? painter_.device() : nullptr);
  // Measures only: nothing is drawn, rect receives the size, and no active painter is needed.
  if (flags & kDtCalcRect) {
    // Lines break at the rectangle's width only when asked to.
    const QRect room(r.left(), r.top(), (flags & kDtWordBreak) ? std::max(r.width(), 1) : 1 << 20, 1 << 20);
    // Cells of lines, without the leading below the last one.
    const QRect need = m.boundingRect(room, (align & Qt::TextWordWrap) | Qt::AlignLeft | Qt::AlignTop, s);
    const QStringList lines = s.split('\n');
    const int spacing = std::max(m.lineSpacing(), 1);
    // With word break the number of lines follows from the measured height, rounded to whole
    // lines. At a spacing of 15 and a measured height of 43 it is (43 + 7) / 15 = 3. Otherwise
    // only the line feeds count.
    const int count = (flags & kDtWordBreak) ? std::max(1, (need.height() + spacing / 2) / spacing)
                                             : static_cast<int>(lines.size());
    // The last line has no leading below it: three lines at a spacing of 15 and a height of 13
    // take 45 - 2 = 43. The width stays as given when words wrap and becomes that of the longest
    // line otherwise.
    const int height = count * spacing - (spacing - m.height());
    int width = 0;
    for (const QString &line : lines)
      width = std::max(width, m.horizontalAdvance(line));
    *rect = QRect(r.left(), r.top(), (flags & kDtWordBreak) ? r.width() : width, height);
    return height;
  }
  if (!painter_.isActive())
    return 0;
  painter_.save();
  if (!(flags & kDtNoClip))
    painter_.setClipRect(r, Qt::IntersectClip);
  // With room for 40 pixels and lines of 15, two lines fit whole and the clip ends after 30, so no
  // cut line shows at the bottom.
  if ((flags & kDtEditControl) && !(flags & kDtSingleLine)) {
    // Only the lines that fit whole.
    const int whole = std::max(r.height() / std::max(m.lineSpacing(), 1), 0);
    painter_.setClipRect(QRect(r.left(), r.top(), r.width(), whole * m.lineSpacing()), Qt::IntersectClip);
  }
  painter_.setPen(color(st_.textColor));
  painter_.setBackgroundMode(Qt::TransparentMode);
  // Found before drawing, since the background goes under the text; its height is also what the
  // call returns.
  const QRect bounds = painter_.boundingRect(r, align, s);
  if (st_.bkMode == kBkOpaque)
    painter_.fillRect(bounds, color(st_.bkColor));
  painter_.drawText(r, align, s);
  painter_.restore();
  return bounds.height();
}

QSize DrawContext::textextent(std::string_view text) const {
  // Measures with the same font and device as textout(), so the sizes agree. The escapement does
  // not enter: the size is that of the text before turning.
  const QString s = DrawContextText(text);
  const QFontMetrics m(st_.font, painter_.isActive() ? painter_.device() : nullptr);
  return QSize(m.horizontalAdvance(s), m.height());
}

// ---- lines and shapes ----

void DrawContext::thinline(QPoint a, QPoint b) {
  const QPen pen = painter_.pen();
  // Filling an area needs no stroke transform. From (2, 5) to (6, 5) the last point becomes (5, 5)
  // and columns 2 to 5 are filled; a line to its own starting point draws nothing.
  if (pen.style() == Qt::SolidLine && (a.x() == b.x() || a.y() == b.y())) {
    // Across or down: the pixels from a up to b, b left out, as an area.
    if (a == b)
      return;
    const QPoint last = b - QPoint(a.x() < b.x() ? 1 : a.x() > b.x() ? -1 : 0, a.y() < b.y() ? 1 : a.y() > b.y() ? -1 : 0);
    painter_.fillRect(QRect(QPoint(std::min(a.x(), last.x()), std::min(a.y(), last.y())),
                            QPoint(std::max(a.x(), last.x()), std::max(a.y(), last.y()))),
                      pen.color());
    return;
  }
  // Bresenham from a towards b, b itself left out.
  std::vector<QPoint> points;
  // dy is kept negative, so err weighs steps across against steps down in whole numbers. From (0,
  // 0) to (3, 1) it starts at 3 - 1 = 2 and the loop collects (0, 0), (1, 0) and (2, 1). Both
  // tests use e2 from before the step, so that one pass can move in both directions.
  int dx = std::abs(b.x() - a.x()), dy = -std::abs(b.y() - a.y());
  const int sx = a.x() < b.x() ? 1 : -1, sy = a.y() < b.y() ? 1 : -1;
  int err = dx + dy;
  int x = a.x(), y = a.y();
  points.reserve(static_cast<size_t>(std::max(dx, -dy)));
  while (x != b.x() || y != b.y()) {
    points.emplace_back(x, y);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
  if (points.empty())
    return;
  // Points paint the pixel right of and below their coordinate, so a bottom-up image needs the
  // flip for thin strokes here.
  applytransform(kThinStroke);
  if (pen.style() == Qt::SolidLine) {
    QPen dot(pen.color());
    dot.setCosmetic(true);
    dot.setWidth(1);
    painter_.setPen(dot);
    painter_.drawPoints(points.data(), static_cast<int>(points.size()));
    painter_.setPen(pen);
  } else {
    // Broken lines are left to the painter, which knows the dash pattern. They run to the last
    // collected point, since b itself stays out.
    painter_.drawLine(a, points.back());
  }
  applytransform();
}

void DrawContext::moveto(int32_t x, int32_t y) {
  st_.position = QPoint(x, y);
  if (pathOpen_)
    path_->moveTo(x, y);
}

void DrawContext::lineto(int32_t x, int32_t y) {
  if (pathOpen_) {
    // A path without a start begins at the current position, as a line drawn outside a path would.
    if (path_->elementCount() == 0)
      path_->moveTo(st_.position);
    path_->lineTo(x, y);
  } else {
    line(st_.position.x(), st_.position.y(), x, y);
  }
  // The position moves on even when the pen draws nothing, so a chain of calls stays connected.
  st_.position = QPoint(x, y);
}

namespace {

/// The box an outline of the ellipse bounded by (left, top, right, bottom)
/// runs on (through the pixel centres, as ellipse draws it), and the angles
/// (counter-clockwise from the positive x axis) where the rays from its
/// centre through the two points meet it, with the sweep from one to the
/// other counter-clockwise (a whole turn for equal rays).
struct ArcOnBox {
  QRectF box;
  double start = 0;
  double sweep = 360;
};

ArcOnBox ArcOf(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs, int32_t ys, int32_t xe,
               int32_t ye) {
  ArcOnBox a;
  a.box = QRectF(left, top, std::max(right - left - 1, 0), std::max(bottom - top - 1, 0));
  const QPointF c = a.box.center();
  // At least half a pixel, so that a box without width or height does not divide by zero.
  const double ra = std::max(a.box.width() / 2, 0.5), rb = std::max(a.box.height() / 2, 0.5);
  // y is negated because rows count downwards while angles count counter-clockwise. On a box from
  // (0, 0) to (101, 101) the centre is (50, 50): a ray through (100, 50) has angle 0, one through
  // (50, 0) has angle 90.
  const auto angle = [&](int32_t x, int32_t y) {
    return std::atan2(-(y - c.y()) / rb, (x - c.x()) / ra) * 180 / std::numbers::pi;
  };
  a.start = angle(xs, ys);
  a.sweep = angle(xe, ye) - a.start;
  // Brings the sweep into the range above 0 up to 360. From 0 to 90 it is 90; from 90 back to 0 it
  // is -90 + 360 = 270, the long way round.
  while (a.sweep <= 0)
    a.sweep += 360;
  return a;
}

} // namespace

void DrawContext::arcto(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs, int32_t ys, int32_t xe,
                        int32_t ye) {
  // Draws or records a straight line from the current position to the start of the arc, then the
  // arc, and leaves the position at its end. The separate path is built even when nothing is
  // drawn, because that end point is taken from it.
  const ArcOnBox a = ArcOf(left, top, right, bottom, xs, ys, xe, ye);
  QPainterPath arc;
  arc.moveTo(st_.position);
  arc.arcTo(a.box, a.start, a.sweep);
  const QPointF end = arc.currentPosition();
  if (pathOpen_) {
    if (path_->elementCount() == 0)
      path_->moveTo(st_.position);
    path_->arcTo(a.box, a.start, a.sweep);
  } else if (painter_.isActive() && painter_.pen().style() != Qt::NoPen) {
    painter_.save();
    painter_.setBrush(Qt::NoBrush);
    applytransform(kWideStroke);
    painter_.drawPath(arc);
    painter_.restore();
    applytransform();
  }
  st_.position = QPoint(static_cast<int32_t>(std::lround(end.x())), static_cast<int32_t>(std::lround(end.y())));
}

// Drops a path that was not used. While the path is open, moveto(), lineto() and arcto() record
// into it; the other shapes go on drawing at once.
void DrawContext::beginpath() {
  path_ = std::make_unique<QPainterPath>();
  pathOpen_ = true;
}

void DrawContext::endpath() { pathOpen_ = false; }

void DrawContext::strokeandfillpath() {
  // Works only after endpath(), and only once for each path: path_ is given up before the checks
  // that may end the call without drawing.
  if (!path_ || pathOpen_)
    return;
  QPainterPath path = *path_;
  path_.reset();
  if (!painter_.isActive() || path.isEmpty())
    return;
  // Every figure closes; a figure is filled where its pixel centres lie
  // inside the outline, which the pen then draws through the pixel centres
  // of its points.
  QPainterPath closed;
  for (const QPolygonF &figure : path.toSubpathPolygons()) {
    closed.addPolygon(figure);
    closed.closeSubpath();
  }
  // With the even-odd rule a figure inside another leaves a hole, whichever way round either runs.
  closed.setFillRule(Qt::OddEvenFill);
  painter_.save();
  applytransform(kWideStroke);
  painter_.fillPath(closed, painter_.brush());
  if (painter_.pen().style() != Qt::NoPen) {
    painter_.setBrush(Qt::NoBrush);
    painter_.drawPath(closed);
  }
  painter_.restore();
  applytransform();
}

void DrawContext::line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  // A thin pen without smoothing goes through thinline(), which sets exact pixels and leaves the
  // end point out. Wide or smoothed lines are drawn by the painter with the half-pixel shift.
  if (!painter_.isActive() || painter_.pen().style() == Qt::NoPen)
    return;
  if (thinpen() && !st_.antialias) {
    thinline(QPoint(x1, y1), QPoint(x2, y2));
    return;
  }
  applytransform(kWideStroke);
  painter_.drawLine(x1, y1, x2, y2);
  applytransform();
}

void DrawContext::polyline(const QPoint *points, int32_t count) {
  if (!points || count < 2)
    return;
  // With a thin pen each piece leaves out its end point and the next one starts there, so a joint
  // is painted once and the very last point stays unpainted.
  for (int32_t i = 1; i < count; ++i)
    line(points[i - 1].x(), points[i - 1].y(), points[i].x(), points[i].y());
}

void DrawContext::polygon(const QPoint *points, int32_t count) {
  if (!painter_.isActive() || !points || count < 2)
    return;
  // The inside is filled first, with the transform for areas and no pen, and the outline is drawn
  // over it afterwards with its own transform.
  painter_.save();
  painter_.setPen(Qt::NoPen);
  painter_.drawPolygon(points, count);
  painter_.restore();
  if (painter_.pen().style() == Qt::NoPen)
    return;
  if (thinpen() && !st_.antialias) {
    polyline(points, count);
    // The closing line starts at the corner that polyline() left out and stops short of the first
    // one, which is already painted.
    line(points[count - 1].x(), points[count - 1].y(), points[0].x(), points[0].y());
    return;
  }
  applytransform(kWideStroke);
  painter_.save();
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPolygon(points, count);
  painter_.restore();
  applytransform();
}


void DrawContext::rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!painter_.isActive())
    return;
  // Edges given the wrong way round are exchanged, so the sizes below are not negative.
  if (right < left)
    std::swap(left, right);
  if (bottom < top)
    std::swap(top, bottom);
  // The outline runs on left..right-1 and top..bottom-1; without a pen the
  // inside shrinks by one pixel on the right and bottom as well.
  const bool pen = painter_.pen().style() != Qt::NoPen;
  // For left 0 and right 10 the outline stands on columns 0 and 9, and the inside with a pen is
  // the 8 columns from 1 to 8. Without a pen it is the 9 columns from 0 to 8.
  const QRect inside = pen ? QRect(left + 1, top + 1, right - left - 2, bottom - top - 2)
                           : QRect(left, top, right - left - 1, bottom - top - 1);
  if (inside.isValid())
    painter_.fillRect(inside, painter_.brush());
  if (!pen || right - left < 1 || bottom - top < 1)
    return;
  const QPoint corners[] = {{left, top}, {right - 1, top}, {right - 1, bottom - 1}, {left, bottom - 1}};
  if (thinpen() && !st_.antialias) {
    // The four lines follow each other round the box, each leaving out the corner where the next
    // one starts, so each corner is painted once.
    line(left, top, right - 1, top);
    line(right - 1, top, right - 1, bottom - 1);
    line(right - 1, bottom - 1, left, bottom - 1);
    line(left, bottom - 1, left, top);
    // In a box of one pixel all four lines have no length and paint nothing, so the pixel is set
    // here.
    if (right - left == 1 && bottom - top == 1)
      painter_.fillRect(QRect(left, top, 1, 1), painter_.pen().color());
    return;
  }
  applytransform(kWideStroke);
  painter_.save();
  painter_.setBrush(Qt::NoBrush);
  painter_.drawPolygon(corners, 4);
  painter_.restore();
  applytransform();
}


void DrawContext::roundrect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t width, int32_t height) {
  if (!painter_.isActive() || right - left < 2 || bottom - top < 2)
    return;
  drawshape(left, top, right, bottom, [&](const QRectF &box) {
    QPainterPath path;
    // The width and height given are those of the whole corner ellipse, and the painter wants
    // radii, so a corner 10 wide gets a radius of 5.
    path.addRoundedRect(box, width / 2.0, height / 2.0, Qt::AbsoluteSize);
    return path;
  });
}

void DrawContext::ellipse(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (!painter_.isActive() || right - left < 2 || bottom - top < 2)
    return;
  drawshape(left, top, right, bottom, [](const QRectF &box) {
    QPainterPath path;
    path.addEllipse(box);
    return path;
  });
}

void DrawContext::arc(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t xs, int32_t ys, int32_t xe,
                      int32_t ye) {
  if (!painter_.isActive() || painter_.pen().style() == Qt::NoPen || right - left < 2 || bottom - top < 2)
    return;
  // As the outline of ellipse: on the box one pixel narrower and lower,
  // through the pixel centres. The rays meet the ellipse where its own
  // angle (that of the circle it is stretched from) is that of the ray
  // scaled by the half axes.
  const QRectF box(left, top, right - left - 1, bottom - top - 1);
  const QPointF c = box.center();
  const double a = std::max(box.width() / 2, 0.5), b = std::max(box.height() / 2, 0.5);
  const auto angle = [&](int32_t x, int32_t y) {
    return std::atan2(-(y - c.y()) / b, (x - c.x()) / a) * 180 / std::numbers::pi;
  };
  const double start = angle(xs, ys);
  double sweep = angle(xe, ye) - start;
  while (sweep <= 0)
    sweep += 360;
  QPainterPath path;
  // Starts on the ellipse itself, without a line leading to it; unlike arcto(), this neither uses
  // nor moves the current position.
  path.arcMoveTo(box, start);
  path.arcTo(box, start, sweep);
  painter_.save();
  painter_.setBrush(Qt::NoBrush);
  applytransform(kWideStroke);
  painter_.drawPath(path);
  painter_.restore();
  applytransform();
}

void DrawContext::polybezier(const QPoint *points, int32_t count) {
  if (!painter_.isActive() || !points || count < 4 || painter_.pen().style() == Qt::NoPen)
    return;
  QPainterPath path(points[0]);
  // Each curve takes three more points and starts where the one before ended: 4 points make one
  // curve, 7 make two. Points left over at the end are ignored, so 6 points still make one.
  for (int32_t i = 1; i + 2 < count; i += 3)
    path.cubicTo(points[i], points[i + 1], points[i + 2]);
  painter_.save();
  painter_.setBrush(Qt::NoBrush);
  applytransform(kWideStroke);
  painter_.drawPath(path);
  painter_.restore();
  applytransform();
}

void DrawContext::drawshape(int32_t left, int32_t top, int32_t right, int32_t bottom,
                            const std::function<QPainterPath(const QRectF &)> &make) {
  // make() builds the same shape for each box asked of it, so the fill and the outline can use
  // boxes that differ by a pixel or by half of one.
  const double w = right - left, h = bottom - top;
  const QPen pen = painter_.pen();
  // Broken thin pens do not count here: the band below would paint over their gaps, so they take
  // the last branch, where the painter draws the dashes.
  const bool thin = thinpen() && !st_.antialias && pen.style() == Qt::SolidLine;
  painter_.save();
  painter_.setPen(Qt::NoPen);
  if (pen.style() == Qt::NoPen) {
    // Without a pen the inside is one pixel narrower and lower.
    painter_.drawPath(make(QRectF(left, top, w - 1, h - 1)));
  } else if (thin) {
    // The whole box, then a one-pixel band through the outermost pixel
    // centres; both as areas, so a bottom-up image gets the same rows.
    painter_.drawPath(make(QRectF(left, top, w, h)));
    QPainterPathStroker stroker;
    stroker.setWidth(1);
    // For a box from 0 to 10 the path runs from 0.5 to 9.5, and a band one pixel wide around it
    // covers 0 to 1 and 9 to 10, which are the pixels 0 and 9.
    painter_.fillPath(stroker.createStroke(make(QRectF(left + 0.5, top + 0.5, w - 1, h - 1))), pen.color());
  } else {
    painter_.drawPath(make(QRectF(left, top, w - 1, h - 1)));
    painter_.setPen(pen);
    painter_.setBrush(Qt::NoBrush);
    applytransform(kWideStroke);
    painter_.drawPath(make(QRectF(left, top, w - 1, h - 1)));
    applytransform();
  }
  painter_.restore();
}

void DrawContext::fillrect(const QRect &r, ColorRef c) {
  if (painter_.isActive() && r.isValid())
    painter_.fillRect(r, color(c));
}

void DrawContext::fillrect(const QRect &r) {
  if (!painter_.isActive() || !r.isValid())
    return;
  // The gaps of a hatch show the background colour in opaque mode and the old picture otherwise,
  // so the ground goes down first.
  if (st_.hatched && st_.bkMode == kBkOpaque)
    painter_.fillRect(r, color(st_.bkColor));
  painter_.fillRect(r, painter_.brush());
}

void DrawContext::framerect(const QRect &r, ColorRef c) {
  if (!painter_.isActive() || !r.isValid())
    return;
  // right() and bottom() of a QRect are the last pixels inside it, so the frame stays within r. It
  // does not use the selected pen or brush.
  const QColor q = color(c);
  painter_.fillRect(QRect(r.left(), r.top(), r.width(), 1), q);
  painter_.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), q);
  painter_.fillRect(QRect(r.left(), r.top(), 1, r.height()), q);
  painter_.fillRect(QRect(r.right(), r.top(), 1, r.height()), q);
}

void DrawContext::setpixel(int32_t x, int32_t y, ColorRef c) {
  if (painter_.isActive())
    painter_.fillRect(QRect(x, y, 1, 1), color(c));
}

void DrawContext::gradientfill(const QRect &r, ColorRef from, ColorRef to, bool vertical) {
  if (!painter_.isActive() || !r.isValid())
    return;
  // The second colour is reached at the far edge, one pixel past the last column or row.
  QLinearGradient g(r.topLeft(), vertical ? QPointF(r.left(), r.top() + r.height()) : QPointF(r.left() + r.width(), r.top()));
  g.setColorAt(0, color(from));
  g.setColorAt(1, color(to));
  painter_.fillRect(r, QBrush(g));
}

// ---- images ----

QImage DrawContext::forindexed(const QImage &source) const {
  // On an index image, pictures go in as the indices of their nearest colours.
  if (!indexed_ || source.format() == QImage::Format_Grayscale8)
    return source;
  // A Grayscale8 source never gets this far: its bytes are taken to be indices already. For other
  // pictures each pixel costs a search through the palette.
  QImage out(source.size(), QImage::Format_Grayscale8);
  for (int y = 0; y < source.height(); ++y) {
    uchar *row = out.scanLine(y);
    for (int x = 0; x < source.width(); ++x)
      row[x] = static_cast<uchar>(nearestindex(source.pixel(x, y)));
  }
  return out;
}

bool DrawContext::plaintarget() const {
  // The painter would put a pixel exactly where the image's rows have it:
  // a plain 32-bit image nobody shares, the origin (and a bottom-up image's
  // flip) its only transform, at most a clip rectangle.
  if (!image_ || !image_->isDetached() || indexed_ || mono_ || st_.polygonClipped ||
      painter_.hasClipping() != st_.clipped || painter_.opacity() != 1.0 ||
      (bottomUp_ && height_ != image_->height()))
    return false;
  // The same transform applytransform() sets for areas. Callers that write rows after a true
  // answer must still keep to st_.clip themselves, since a clip rectangle is allowed here.
  QTransform expected = QTransform::fromTranslate(st_.origin.x(), st_.origin.y());
  if (bottomUp_)
    expected = expected * QTransform(1, 0, 0, -1, 0, height_);
  return painter_.worldTransform() == expected;
}

bool DrawContext::blitdirect(int32_t x, int32_t y, int32_t width, int32_t height, const QImage &source, int32_t sx,
                             int32_t sy, bool sourceBottomUp) {
  // A copy of rows: what the painter's copy of an image of the same 32-bit
  // format comes to, without its cost for large pictures.
  const QImage::Format format = source.format();
  // False means that the painter has to do the copy; true means that it is done, also when nothing
  // was visible. A source that shares the target's pixels is refused, because memcpy() must not be
  // given overlapping rows.
  if (!image_ || &source == image_ || source.constBits() == image_->constBits() || format != image_->format() ||
      (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
      !plaintarget())
    return false;
  // The source rectangle within the source, moved to the target.
  QRect from = QRect(sx, sy, width, height) & source.rect();
  // One offset carries source coordinates to the target and back. With sx = 10, x = 50 and no
  // origin it is 40, so source column 12 lands on 52. What the image's edge or the clip cuts from
  // the target is thereby cut from the source as well.
  const int32_t dx = x + st_.origin.x() - sx, dy = y + st_.origin.y() - sy;
  QRect to = from.translated(dx, dy) & image_->rect();
  if (st_.clipped)
    to &= st_.clip;
  if (to.isEmpty())
    return true;
  from = to.translated(-dx, -dy);
  const size_t bytes = static_cast<size_t>(to.width()) * 4;
  for (int32_t row = 0; row < to.height(); ++row) {
    const int32_t fy = from.top() + row, ty = to.top() + row;
    // fy and ty count from the top, and each side is flipped on its own where it is stored
    // bottom-up: in an image of 100 rows, row 0 is then found at 99. Both formats take four bytes
    // a pixel.
    const uchar *in = source.constScanLine(sourceBottomUp ? source.height() - 1 - fy : fy) + from.left() * 4;
    uchar *out = image_->scanLine(bottomUp_ ? image_->height() - 1 - ty : ty) + to.left() * 4;
    std::memcpy(out, in, bytes);
  }
  return true;
}

void DrawContext::bitblt(int32_t x, int32_t y, int32_t width, int32_t height, const QImage &source, int32_t sx,
                         int32_t sy) {
  if (!painter_.isActive() || width <= 0 || height <= 0)
    return;
  if (blitdirect(x, y, width, height, source, sx, sy, false))
    return;
  painter_.save();
  // Replaces the target's pixels, alpha included, where the default mode would blend a picture
  // with clear parts.
  painter_.setCompositionMode(QPainter::CompositionMode_Source);
  painter_.drawImage(QPoint(x, y), forindexed(source), QRect(sx, sy, width, height));
  painter_.restore();
}

void DrawContext::copyrect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy) {
  if (!painter_.isActive() || !image_ || width <= 0 || height <= 0)
    return;
  // Only what lies on the image is copied; the source rows first, into a
  // picture of their own, then the target.
  const QRect wanted(sx + st_.origin.x(), sy + st_.origin.y(), width, height);
  const QRect on = wanted.intersected(QRect(0, 0, image_->width(), height_));
  if (on.isEmpty())
    return;
  QRect from = on;
  // Turns rows counted from the top into stored ones: in a height of 100, 20 rows from row 10 on
  // are stored as rows 70 to 89. The copy is mirrored afterwards, so that its first row is the top
  // one.
  if (bottomUp_)
    from.moveTop(height_ - on.top() - on.height());
  QImage rows = image_->copy(from);
  if (bottomUp_)
    rows = rows.mirrored(false, true);
  // Whatever was cut off at the left or top of the source shifts the target by as much, so the
  // rest lands where it would have.
  bitblt(x + on.left() - wanted.left(), y + on.top() - wanted.top(), on.width(), on.height(), rows, 0, 0);
}

void DrawContext::bitblt(int32_t x, int32_t y, int32_t width, int32_t height, DrawContext &source, int32_t sx,
                         int32_t sy) {
  // Within one picture the two places may overlap, so copyrect() takes the source's pixels out
  // first.
  if (&source == this) {
    copyrect(x, y, width, height, sx, sy);
    return;
  }
  if (!source.image_)
    return;
  // The stored greys of an indexed source are indices and not colours, so it has to go through the
  // palette below.
  if (painter_.isActive() && width > 0 && height > 0 && !source.indexed_ &&
      blitdirect(x, y, width, height, *source.image_, sx + source.st_.origin.x(), sy + source.st_.origin.y(),
                 source.bottomUp_ && source.height_ == source.image_->height()))
    return;
  if (!painter_.isActive() || width <= 0 || height <= 0)
    return;
  // Only the rows and columns drawn are taken from the source: a source a
  // painter still draws on is copied whole by every copy of its picture,
  // which for a tall strip of faces costs far more than the copy itself.
  const QImage &stored = *source.image_;
  const QRect wanted(sx + source.st_.origin.x(), sy + source.st_.origin.y(), width, height);
  const QRect from = wanted & stored.rect();
  if (from.isEmpty())
    return;
  QRect rows = from;
  if (source.bottomUp_)
    rows.moveTop(stored.height() - from.top() - from.height());
  QImage picture = stored.copy(rows);
  // Between two indexed contexts the indices go over as they are. Elsewhere the bytes are read as
  // an indexed picture with the source's palette, or with a ramp of greys where it has none.
  if (source.indexed_ && !indexed_) {
    // Palette indices show as their colours.
    picture.reinterpretAsFormat(QImage::Format_Indexed8);
    QList<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
      table[i] = source.palette_ ? source.palette_[i] : qRgb(i, i, i);
    picture.setColorTable(table);
  }
  if (source.bottomUp_)
    picture = picture.mirrored(false, true);
  bitblt(x + from.left() - wanted.left(), y + from.top() - wanted.top(), from.width(), from.height(), picture, 0, 0);
}

void DrawContext::stretchblt(const QRect &target, const QImage &source, const QRect &from, bool blend) {
  if (!painter_.isActive() || !target.isValid() || !from.isValid())
    return;
  painter_.save();
  painter_.setCompositionMode(blend ? QPainter::CompositionMode_SourceOver : QPainter::CompositionMode_Source);
  // Only the halftone mode smooths. The hint is set inside save and restore, so the one chosen by
  // setantialias() comes back.
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, st_.stretchMode == kStretchHalftone);
  painter_.drawImage(target, forindexed(source), from);
  painter_.restore();
}

int32_t DrawContext::setstretchmode(int32_t mode) {
  const int32_t previous = st_.stretchMode;
  // Other modes are ignored; the mode in force before the call is returned either way.
  if (mode == kStretchColorOnColor || mode == kStretchHalftone)
    st_.stretchMode = mode;
  return previous;
}

void DrawContext::drawimage(int32_t x, int32_t y, const QImage &image, ColorRef key) {
  if (!painter_.isActive() || image.isNull())
    return;
  // Turned into a format with alpha, so that pixels of the key colour can be made clear. The
  // comparison leaves out the alpha byte, so only red, green and blue decide.
  QImage keyed = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb k = qRgb(RefRed(key), RefGreen(key), RefBlue(key));
  for (int row = 0; row < keyed.height(); ++row) {
    auto *p = reinterpret_cast<QRgb *>(keyed.scanLine(row));
    for (int col = 0; col < keyed.width(); ++col)
      if ((p[col] & 0xFFFFFF) == (k & 0xFFFFFF))
        p[col] = 0;
  }
  // Indices cannot be blended, so on an index image the kept pixels are set one at a time.
  if (indexed_) {
    // Only the kept pixels go in, as their palette indices.
    const QImage indices = forindexed(image);
    for (int row = 0; row < keyed.height(); ++row)
      for (int col = 0; col < keyed.width(); ++col)
        if (qAlpha(keyed.pixel(col, row)))
          painter_.fillRect(QRect(x + col, y + row, 1, 1), QColor(qGray(indices.pixel(col, row)),
                                                                    qGray(indices.pixel(col, row)),
                                                                    qGray(indices.pixel(col, row))));
    return;
  }
  painter_.drawImage(QPoint(x, y), keyed);
}

void DrawContext::drawimage(int32_t x, int32_t y, const QImage &image) {
  if (painter_.isActive() && !image.isNull())
    painter_.drawImage(QPoint(x, y), forindexed(image));
}

void DrawContext::maskblt(int32_t x, int32_t y, int32_t width, int32_t height, const DrawContext &source, int32_t sx,
                          int32_t sy, const DrawBitmap &mask, int32_t mx, int32_t my) {
  if (!painter_.isActive() || width <= 0 || height <= 0 || !source.image_ || source.image_->isNull())
    return;
  // The source's pixels under white mask pixels, opaque; the rest clear.
  const QImage &from = *source.image_;
  const QImage &bits = mask.image_;
  // The source's own origin moves the place read from; the mask is read at mx and my as given.
  sx += source.st_.origin.x();
  sy += source.st_.origin.y();
  // Rows of these formats hold one QRgb per pixel and can be read in place; other formats go
  // through pixel(), which converts.
  const bool direct = !source.indexed_ && (from.format() == QImage::Format_RGB32 ||
                                           from.format() == QImage::Format_ARGB32 ||
                                           from.format() == QImage::Format_ARGB32_Premultiplied);
  const auto copied = [&](int col, int sourceRow, const QRgb *in) {
    return 0xFF000000u | ((direct ? in[sx + col] : from.pixel(sx + col, sourceRow)) & 0xFFFFFFu);
  };
  const auto wide = [](QImage::Format f) {
    return f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied;
  };
  // This way looks at no clip and no flip, so it is taken only where neither applies. The other
  // cases are drawn by the painter below.
  if (image_ && image_->isDetached() && image_ != &from && !bottomUp_ && !indexed_ && !mono_ && !st_.clipped &&
      wide(image_->format()) && painter_.worldTransform() == QTransform::fromTranslate(st_.origin.x(), st_.origin.y())) {
    // Straight into the target's rows: the painter draws on them at once,
    // and the image is not shared, so writing to it moves nothing.
    const int tx = x + st_.origin.x(), ty = y + st_.origin.y();
    for (int row = 0; row < height; ++row) {
      const int fy = sy + row, my2 = my + row, ry = ty + row;
      if (fy < 0 || fy >= from.height() || my2 < 0 || my2 >= bits.height() || ry < 0 || ry >= image_->height())
        continue;
      const int sourceRow = source.bottomUp_ ? from.height() - 1 - fy : fy;
      const uchar *m = bits.constScanLine(my2);
      const auto *in = reinterpret_cast<const QRgb *>(from.constScanLine(sourceRow));
      auto *out = reinterpret_cast<QRgb *>(image_->scanLine(ry));
      // Narrows the columns once for the source, the mask and the target, so the loops need no
      // checks. For a width of 10, sx = -3 and a source 5 wide, first is 3 and last is at most 5 +
      // 3 = 8: columns 3 to 7.
      const int first = std::max({0, -sx, -mx, -tx});
      const int last = std::min({width, from.width() - sx, bits.width() - mx, image_->width() - tx});
      if (direct) {
        const uchar *mm = m + mx;
        const QRgb *ii = in + sx;
        QRgb *oo = out + tx;
        for (int col = first; col < last; ++col)
          oo[col] = mm[col] ? (0xFF000000u | ii[col]) : oo[col];
      } else {
        for (int col = first; col < last; ++col)
          if (m[mx + col])
            out[tx + col] = copied(col, sourceRow, in);
      }
    }
    return;
  }
  // Gathers the masked pixels in a clear picture and lets the painter lay it over the target, so
  // that the origin, the clip and the flip apply.
  QImage keyed(width, height, QImage::Format_ARGB32_Premultiplied);
  keyed.fill(0);
  for (int row = 0; row < height; ++row) {
    const int fy = sy + row, my2 = my + row;
    if (fy < 0 || fy >= from.height() || my2 < 0 || my2 >= bits.height())
      continue;
    const int sourceRow = source.bottomUp_ ? from.height() - 1 - fy : fy;
    const uchar *m = bits.constScanLine(my2);
    const auto *in = reinterpret_cast<const QRgb *>(from.constScanLine(sourceRow));
    auto *out = reinterpret_cast<QRgb *>(keyed.scanLine(row));
    const int first = std::max({0, -sx, -mx}), last = std::min({width, from.width() - sx, bits.width() - mx});
    for (int col = first; col < last; ++col) {
      if (!m[mx + col])
        continue;
      out[col] = copied(col, sourceRow, in);
    }
  }
  painter_.save();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.drawImage(QPoint(x, y), keyed);
  painter_.restore();
}

void MaskRuns::Build(const DrawBitmap &mask) {
  // Lists the stretches of nonzero mask bytes, so that brushdirect() need not search an unchanged
  // mask again. The runs of a row are those from rowStart[row] up to, not including, rowStart[row
  // + 1]. A row 0 5 5 0 gives the run from 1 to 3. They must be built anew when the mask changes:
  // brushblt() compares only the sizes.
  const QImage &bits = mask.image();
  width = bits.width();
  height = bits.height();
  rowStart.assign(static_cast<size_t>(height) + 1, 0);
  runs.clear();
  if (bits.format() != QImage::Format_Grayscale8) {
    // A mask in another format gives an empty list of size 0, which brushblt() sets aside because
    // the size does not match the mask's.
    width = height = 0;
    rowStart.assign(1, 0);
    return;
  }
  for (int32_t row = 0; row < height; ++row) {
    const uchar *m = bits.constScanLine(row);
    int32_t col = 0;
    while (col < width) {
      // Eight empty bytes are passed in one step. memcpy() is used because a column need not be
      // aligned for a 64-bit read.
      if (col + 8 <= width) {
        uint64_t eight;
        std::memcpy(&eight, m + col, sizeof eight);
        if (!eight) {
          col += 8;
          continue;
        }
      }
      if (!m[col]) {
        ++col;
        continue;
      }
      const int32_t begin = col;
      while (col < width && m[col])
        ++col;
      runs.push_back({begin, col});
    }
    rowStart[static_cast<size_t>(row) + 1] = static_cast<uint32_t>(runs.size());
  }
}

void DrawContext::brushblt(int32_t x, int32_t y, int32_t width, int32_t height, const DrawBitmap &mask, int32_t mx,
                           int32_t my, uint32_t rop, const MaskRuns *runs) {
  if (!painter_.isActive() || !image_ || image_->isNull() || indexed_ || width <= 0 || height <= 0 ||
      (rop != kRopBrushUnderMask && rop != kRopBrushOrNotTargetUnderMask))
    return;
  const QImage &bits = mask.image();
  // Only what the mask holds.
  const int32_t w = std::min<int64_t>(width, std::max(bits.width() - mx, 0));
  const int32_t h = std::min<int64_t>(height, std::max(bits.height() - my, 0));
  // Offsets before the mask's first row or column draw nothing, and neither does a mask that is
  // not one byte a pixel.
  if (w <= 0 || h <= 0 || mx < 0 || my < 0 || bits.format() != QImage::Format_Grayscale8)
    return;
  // The colour passes through color(), so a black and white target gets black or white here too.
  const QRgb brush = color(st_.brushColor & 0xFFFFFF).rgb() | 0xFF000000u;
  // Runs of another size belong to a different mask, and their row starts would be read past the
  // end; the mask itself is searched then.
  if (runs && (runs->width != bits.width() || runs->height != bits.height()))
    runs = nullptr;
  // Only the plain brush can go straight in. The other operation needs the target's old colour for
  // every pixel.
  if (rop == kRopBrushUnderMask && brushdirect(x, y, w, h, bits, mx, my, brush, runs))
    return;
  // The pixels to set, over clear ones, drawn through the painter so that
  // the origin, the clip and the row order apply as to every drawing. The
  // mask's bytes (0 or 255) are the overlay's alpha.
  // The overlay is kept between calls: the curves of a trend draw one of
  // the plot's size each, many times a second while it is panned.
  if (overlay_.width() != w || overlay_.height() != h)
    overlay_ = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
  QImage &overlay = overlay_;
  overlay.fill(brush);
  if (rop == kRopBrushOrNotTargetUnderMask) {
    // Brush OR NOT target, read straight from the target's rows where they
    // are plain 32-bit rows, else pixel by pixel.
    const bool direct = !bottomUp_ && !mono_ &&
                        (image_->format() == QImage::Format_RGB32 || image_->format() == QImage::Format_ARGB32 ||
                         image_->format() == QImage::Format_ARGB32_Premultiplied);
    for (int32_t row = 0; row < h; ++row) {
      const uchar *m = bits.constScanLine(my + row) + mx;
      auto *out = reinterpret_cast<QRgb *>(overlay.scanLine(row));
      const int32_t ty = y + row + st_.origin.y();
      // A target row outside the image gives no pointer, and its pixels are skipped below.
      const QRgb *in = direct && ty >= 0 && ty < image_->height()
                           ? reinterpret_cast<const QRgb *>(image_->constScanLine(ty))
                           : nullptr;
      for (int32_t col = 0; col < w; ++col) {
        if (!m[col])
          continue;
        QRgb d;
        const int32_t tx = x + col + st_.origin.x();
        if (direct) {
          if (!in || tx < 0 || tx >= image_->width())
            continue;
          d = in[tx];
        } else {
          const ColorRef c = pixel(x + col, y + row);
          if (c == 0xFFFFFFFF)
            continue;
          d = color(c).rgb();
        }
        // For a red brush, a black target pixel inverts to white and the result is white; a white
        // one inverts to black and leaves the red.
        out[col] = color(RefOfRgb(brush | (~d & 0xFFFFFFu))).rgb() | 0xFF000000u;
      }
    }
  }
  // Wraps the mask's own bytes, starting at column mx of row my and keeping the mask's row length,
  // so nothing is copied first. Where the mask is 0 the overlay becomes clear, whatever colour was
  // filled in.
  overlay.setAlphaChannel(QImage(bits.constScanLine(my) + mx, w, h, static_cast<qsizetype>(bits.bytesPerLine()),
                                 QImage::Format_Alpha8));
  painter_.save();
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_.drawImage(QPoint(x, y), overlay);
  painter_.restore();
}

bool DrawContext::brushdirect(int32_t x, int32_t y, int32_t w, int32_t h, const QImage &bits, int32_t mx,
                              int32_t my, QRgb brush, const MaskRuns *runs) {
  // Straight into the target's rows when the painter would put the pixels
  // exactly there: a plain 32- or 16-bit image that nobody shares, drawn
  // with the origin (and a bottom-up image's flip) alone and at most a clip
  // rectangle. The masks of a trend's curves are mostly empty, so the rows
  // are skipped eight mask bytes at a time.
  const QImage::Format format = image_->format();
  const bool wide = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
                    format == QImage::Format_ARGB32_Premultiplied;
  const bool narrow = format == QImage::Format_RGB555 || format == QImage::Format_RGB16;
  if ((!wide && !narrow) || !plaintarget())
    return false;
  // The brush as the painter stores it in this format.
  QImage one(1, 1, format);
  {
    // Drawing one pixel lets the painter convert the brush, so the value written below is the one
    // its own drawing would leave.
    QImage source(1, 1, QImage::Format_ARGB32_Premultiplied);
    source.setPixel(0, 0, brush);
    QPainter p(&one);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, 0, source);
  }
  // Both widths are read although only one is used. That stays within the row for 16-bit formats
  // too, because the rows of a QImage are padded to four bytes.
  const uint32_t value32 = reinterpret_cast<const uint32_t *>(one.constScanLine(0))[0];
  const uint16_t value16 = reinterpret_cast<const uint16_t *>(one.constScanLine(0))[0];
  const int32_t left = x + st_.origin.x(), top = y + st_.origin.y();
  // From here on the coordinates are the target's, counted from the top. Writing bypasses the
  // painter, so the image's edges and the clip are applied by hand; an empty area leaves both
  // loops below without a pass.
  QRect area = QRect(left, top, w, h) & image_->rect();
  if (st_.clipped)
    area &= st_.clip;
  const auto set = [&](uchar *row, int32_t from, int32_t to) {
    if (wide)
      std::fill(reinterpret_cast<uint32_t *>(row) + from, reinterpret_cast<uint32_t *>(row) + to, value32);
    else
      std::fill(reinterpret_cast<uint16_t *>(row) + from, reinterpret_cast<uint16_t *>(row) + to, value16);
  };
  if (runs) {
    // The mask's columns that land in the area.
    const int32_t first = mx + area.left() - left, last = mx + area.right() + 1 - left;
    for (int32_t ty = area.top(); ty <= area.bottom(); ++ty) {
      const size_t mrow = static_cast<size_t>(my + ty - top);
      const uint32_t from = runs->rowStart[mrow], to = runs->rowStart[mrow + 1];
      if (from == to)
        continue;
      uchar *row = image_->scanLine(bottomUp_ ? image_->height() - 1 - ty : ty);
      for (uint32_t i = from; i < to; ++i) {
        // The run is cut to the visible columns and then moved to the target. With mx = 4, left =
        // 20 and an area from 25 to 29, first is 9 and last is 14, and mask column 9 lands on 9 -
        // 4 + 20 = 25.
        const int32_t b = std::max(runs->runs[i].begin, first), e = std::min(runs->runs[i].end, last);
        if (b < e)
          set(row, b - mx + left, e - mx + left);
      }
    }
    return true;
  }
  for (int32_t ty = area.top(); ty <= area.bottom(); ++ty) {
    const uchar *m = bits.constScanLine(my + ty - top) + mx + (area.left() - left);
    uchar *row = image_->scanLine(bottomUp_ ? image_->height() - 1 - ty : ty);
    const int32_t n = area.width();
    int32_t col = 0;
    while (col < n) {
      if (col + 8 <= n) {
        uint64_t eight;
        std::memcpy(&eight, m + col, sizeof eight);
        if (!eight) {
          col += 8;
          continue;
        }
      }
      if (m[col]) {
        if (wide)
          reinterpret_cast<uint32_t *>(row)[area.left() + col] = value32;
        else
          reinterpret_cast<uint16_t *>(row)[area.left() + col] = value16;
      }
      ++col;
    }
  }
  return true;
}

// ---- gradients and smooth paths ----

void DrawContext::fillgradient(const QRectF &rect, QPointF p1, ColorRef c1, QPointF p2, ColorRef c2) {
  // Two equal points make no gradient: nothing is filled.
  if (!painter_.isActive() || rect.isEmpty() || p1 == p2)
    return;
  // The two points name pixels, so the gradient runs between their centres. Beyond them the end
  // colours continue.
  const QPointF centre(0.5, 0.5);
  QLinearGradient g(p1 + centre, p2 + centre);
  g.setSpread(QGradient::PadSpread);
  g.setColorAt(0, color(c1));
  g.setColorAt(1, color(c2));
  painter_.fillRect(rect, QBrush(g));
}

void DrawContext::fillpiegradient(const QRectF &box, double start, double sweep, QPointF centre, ColorRef centreColor,
                                  ColorRef surround) {
  if (!painter_.isActive() || box.width() <= 0 || box.height() <= 0)
    return;
  QPainterPath pie;
  pie.moveTo(box.center());
  // The angles come in clockwise and arcTo() counts counter-clockwise, so both are negated.
  pie.arcTo(box, -start, -sweep);
  pie.closeSubpath();
  // A unit circle's gradient stretched onto the ellipse's radii.
  QRadialGradient g(QPointF(0, 0), 1);
  g.setColorAt(0, color(centreColor));
  g.setColorAt(1, color(surround));
  QBrush brush(g);
  // Scaled first and moved second: for a box of 100 by 40 the unit circle becomes an ellipse with
  // radii 50 and 20, which is then placed on the given centre. That centre may differ from the
  // middle of the box, where the tip of the pie stays.
  brush.setTransform(QTransform::fromScale(box.width() / 2, box.height() / 2) *
                     QTransform::fromTranslate(centre.x() + 0.5, centre.y() + 0.5));
  painter_.fillPath(pie, brush);
}

void DrawContext::strokepath(const QPainterPath &path, ColorRef c, double width) {
  if (!painter_.isActive() || width <= 0)
    return;
  painter_.save();
  // Set inside save and restore, so the stroke's transform and the smoothing, which is on here
  // whatever setantialias() chose, end with this call.
  applytransform(kWideStroke);
  painter_.setRenderHint(QPainter::Antialiasing, true);
  QPen pen(color(c), width);
  pen.setJoinStyle(Qt::MiterJoin);
  pen.setCapStyle(Qt::FlatCap);
  painter_.strokePath(path, pen);
  painter_.restore();
}

void DrawContext::fillpath(const QPainterPath &path, ColorRef c) {
  if (!painter_.isActive())
    return;
  painter_.save();
  // The same half-pixel shift as strokepath() uses, so that a fill and a stroke of one path lie on
  // each other.
  applytransform(kWideStroke);
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.fillPath(path, color(c));
  painter_.restore();
}

ColorRef DrawContext::pixel(int32_t x, int32_t y) const {
  // 0xFFFFFFFF stands for no pixel: there is no image, or the place lies outside the clip or the
  // image. brushblt() relies on it to skip such places.
  if (!image_)
    return 0xFFFFFFFF;
  x += st_.origin.x();
  y += st_.origin.y();
  if (st_.clipped && !st_.clip.contains(x, y))
    return 0xFFFFFFFF;
  if (st_.polygonClipped && !QRegion(st_.clipPolygon, Qt::OddEvenFill).contains(QPoint(x, y)))
    return 0xFFFFFFFF;
  if (x < 0 || y < 0 || x >= image_->width() || y >= image_->height())
    return 0xFFFFFFFF;
  // Only the reading of the row is flipped; the clip and the range were checked in coordinates
  // counted from the top.
  const int row = bottomUp_ ? image_->height() - 1 - y : y;
  // An index image holds indices, so the palette gives the colour; without one the index is
  // returned as a grey.
  if (indexed_) {
    const int index = image_->constScanLine(row)[x];
    return palette_ ? RefOfRgb(palette_[index]) : RGBRef(index, index, index);
  }
  return RefOfRgb(image_->pixel(x, row));
}
