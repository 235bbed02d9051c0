// The faces of the block types, each drawn once into its cell of the face
// strip when a painter set is built.
#include "progeditor/GrBlkPainters.h"

#include "graphics/GlobalGraphics.h"

#include <QApplication>
#include <QPalette>

#include <algorithm>
#include <cmath>

namespace {

// These index StandardPalette, and the same numbers pick the shared pens and brushes of
// GlobalGraphics, so a face passes one number for its gradient, lines and fills.
constexpr int32_t kBlack = 0, kWhite = 1, kGrey = 2, kBlue = 5, kRed = 8;

// There is no range check: the cast would turn a negative index into a huge one, so callers pass
// only palette indexes such as the constants above.
ColorRef PaletteRef(int32_t index) { return StandardPalette[static_cast<size_t>(index)].ToColorRef(); }

// The colour is read from the application palette when a face is drawn and ends up as pixels in
// the strip, so a later palette change shows only in faces drawn after it.
ColorRef ButtonFace() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  return RGBRef(face.red(), face.green(), face.blue());
}

// Every side moves in by the given amount, so width and height each shrink by twice as much: a
// square from 0 to 30 shrunk by 5 runs from 5 to 25.
GrRect Shrunk(const GrRect &r, int32_t by) { return {r.left + by, r.top + by, r.right - by, r.bottom - by}; }

/// Copies the rectangle of width × height at (sx, sy) of the strip to (x, y).
void StripCopy(DrawContext *dc, int32_t x, int32_t y, int32_t width, int32_t height, int32_t sx, int32_t sy) {
  // Source and target lie on the same surface, so whatever is copied must already have been drawn;
  // this is what makes the build order of the faces matter.
  dc->copyrect(x, y, width, height, sx, sy);
}

} // namespace

// ---- the I/O family ----

IO_Blk::IO_Blk(const Blk &blank, int32_t colour, bool input, bool inset) : Blk(blank) {
  // The steps build on each other: the bevel yields the face rectangle, the gradient fills it, the
  // arrow goes on top, and the connector strip is then copied from the finished bevel.
  DrawContext *dc = set_->StripDC();
  GlobalGraphics *gg = GetGlobalGraphics();
  const int32_t bw = set_->Bevel(), hb = set_->HalfBevel(), body = set_->Body();
  const GrRect b = rc_;
  // The whole cell is filled first because the body covers only part of it; the connector strip
  // below the body is drawn onto this background.
  dc->fillrect(QRect(b.left, b.top, b.right - b.left, b.bottom - b.top), ButtonFace());
  // The body is a square at the cell's top left corner whose far edges lie at body - 1, so a body
  // of 34 runs from 0 to 33.
  const GrRect r{b.left, b.top, b.left + body - 1, b.top + body - 1};
  face_ = DrawRaisedBevel(dc, r, bw);
  saved_ = face_;
  FillDiagonalGradient(dc, face_, StandardPalette[static_cast<size_t>(colour)], StandardPalette[kWhite]);
  dc->selectobject(gg->GetPalettePen(colour));
  dc->selectobject(gg->GetPaletteBrush(colour));
  const ArrowGraphics &arrows = set_->Arrows();
  const int32_t fw = face_.right - face_.left, fh = face_.bottom - face_.top;
  // This is half the width left over beside the arrow and the label reserve, but at least 1: a
  // face 30 wide with an arrow of 8 and a reserve of 10 gives 6. It is stored even when the arrow
  // is drawn without it.
  inset_ = std::max(1, (fw - arrows.Width(1) - set_->LabelReserve()) / 2);
  // The arrow is placed a quarter of the face height above the bottom edge, and at least one
  // pixel: a face 30 high gives 7.
  lift_ = std::max(1, fh / 4);
  arrows.Draw(dc, 1, face_.left + (inset ? inset_ : 0), face_.bottom - lift_);

  // The connector strip: the body's top bevel rows again below it, and the
  // corners of the sunken frame where the strip meets the body.
  const GrRect &concave = set_->Painter(kFaceConcave).StripRect();
  // The corners are copied from the concave face's pixels, so that painter must be built before
  // any I/O face that uses this constructor.
  const int32_t corner = bw + 1;
  // An input's strip starts at the inner face and runs out to the body's right edge, with the
  // frame's left corners; an output's is the mirror image, from the body's left edge to the inner
  // face with the right corners.
  if (input) {
    StripCopy(dc, face_.left, r.bottom + hb + 1, r.right - face_.left, bw, face_.left, r.top);
    StripCopy(dc, face_.left, face_.bottom, corner, corner, concave.left, concave.top);
    StripCopy(dc, face_.left, face_.bottom + bw + 2, corner, bw + hb, concave.left, concave.bottom - bw - hb);
    // From here on the strip rectangle leaves out the body's own top bevel and takes in the
    // connector strip below. With a bevel of 3, a half bevel of 2 and a body from 0 to 33 it runs
    // from row 3 to row 38. The separators and the recoloured faces measure from this rectangle,
    // not from the cell.
    rc_ = {face_.left, r.top + bw, r.right, r.bottom + hb + bw};
  } else {
    StripCopy(dc, r.left, r.bottom + hb, face_.right - r.left, bw, r.left, r.top);
    StripCopy(dc, face_.right - corner, face_.bottom, corner, corner, concave.right - corner, concave.top);
    StripCopy(dc, face_.right - corner, face_.bottom + bw + 2, corner, bw + hb, concave.right - corner,
              concave.bottom - bw - hb);
    rc_ = {r.left, r.top + bw, face_.right, r.bottom + hb + bw};
  }
}

// This constructor copies finished pixels, so the source painter must have been drawn before.
// Bevel, connector strip and corners come over unchanged, and only the inner face is painted anew.
IO_Blk::IO_Blk(const Blk &blank, const Blk &source, int32_t colour) : Blk(blank) {
  // The source's face, all but its last column and row, recoloured.
  DrawContext *dc = set_->StripDC();
  GlobalGraphics *gg = GetGlobalGraphics();
  const GrRect &from = source.StripRect();
  const int32_t w = from.right - from.left - 1, h = from.bottom - from.top - 1;
  // The cell's rectangle is cut to the copied size first, because the face rectangle below is
  // clipped against these new edges.
  rc_ = {rc_.left, rc_.top, rc_.left + w, rc_.top + h};
  StripCopy(dc, rc_.left, rc_.top, w, h, from.left, from.top);
  // The source's face rectangle, moved into this cell and kept inside the
  // narrower strip, so that all of the source's shading is recoloured.
  const GrRect client = source.ClientRect();
  // The client rectangle is used as an offset from the strip rectangle's corner, which is why the
  // new cell's left and top are added to it. Since the copy is one column and one row smaller than
  // the source, the far edges are limited to the cell.
  face_ = {rc_.left + client.left, rc_.top + client.top, std::min(rc_.right, rc_.left + client.right),
           std::min(rc_.bottom, rc_.top + client.bottom)};
  saved_ = face_;
  // The gradient also wipes out the arrow that came along with the source's pixels, so the arrow
  // has to be drawn again in the new colour.
  FillDiagonalGradient(dc, face_, StandardPalette[static_cast<size_t>(colour)], StandardPalette[kWhite]);
  dc->selectobject(gg->GetPalettePen(colour));
  dc->selectobject(gg->GetPaletteBrush(colour));
  // This is the same quarter-height rule as in the other constructor, so the arrow lands at the
  // same height as on a face drawn from scratch.
  lift_ = std::max(1, (face_.bottom - face_.top) / 4);
  set_->Arrows().Draw(dc, 1, face_.left, face_.bottom - lift_);
}

namespace {

// The two flags passed on are input and inset: this face has the input side's connector strip and
// an arrow at the left edge of the face. Its pixels are also the source for DI_Blk and ISEP_Blk.
class AI_Blk final : public IO_Blk {
public:
  explicit AI_Blk(const Blk &b) : IO_Blk(b, kBlue, true, false) {}
};
// This is the output counterpart, with the connector strip mirrored; DO_Blk and OSEP_Blk copy from
// it.
class AO_Blk final : public IO_Blk {
public:
  explicit AO_Blk(const Blk &b) : IO_Blk(b, kBlue, false, false) {}
};
// The second argument is the finished blue input face, which is copied and recoloured red, so a
// change to the shape of AI_Blk shows here too.
class DI_Blk final : public IO_Blk {
public:
  DI_Blk(const Blk &b, const Blk &ai) : IO_Blk(b, ai, kRed) {}
};
class DO_Blk final : public IO_Blk {
public:
  DO_Blk(const Blk &b, const Blk &ao) : IO_Blk(b, ao, kRed) {}
};
// CI_Blk, FI_Blk and PIR_Blk pass the same arguments and so draw the same picture: a blue input
// whose arrow is moved in from the left edge.
class CI_Blk final : public IO_Blk {
public:
  explicit CI_Blk(const Blk &b) : IO_Blk(b, kBlue, true, true) {}
};
class FI_Blk final : public IO_Blk {
public:
  explicit FI_Blk(const Blk &b) : IO_Blk(b, kBlue, true, true) {}
};
class PIR_Blk final : public IO_Blk {
public:
  explicit PIR_Blk(const Blk &b) : IO_Blk(b, kBlue, true, true) {}
};
// A grey face with the output side's connector strip and the arrow moved in.
class DSP_Blk final : public IO_Blk {
public:
  explicit DSP_Blk(const Blk &b) : IO_Blk(b, kGrey, false, true) {}
};

class LCDADMIN_Blk final : public IO_Blk {
public:
  explicit LCDADMIN_Blk(const Blk &b) : IO_Blk(b, kGrey, false, false) {
    // A padlock: the shackle, then the body over its lower part.
    DrawContext *dc = set_->StripDC();
    GlobalGraphics *gg = GetGlobalGraphics();
    // All measures of the padlock are multiples of a 25th of the face height, so it scales with
    // the face. On a square face of 50 the unit is 2, and the lock body spans columns 27 to 46 and
    // rows 35 to 46.
    const double fh = face_.bottom - face_.top, u = fh / 25;
    const int32_t left = static_cast<int32_t>(face_.left + fh / 2 + u), top = static_cast<int32_t>(face_.top + fh / 2 + 5 * u),
                  right = static_cast<int32_t>(face_.right - 2 * u), bottom = static_cast<int32_t>(face_.bottom - 2 * u);
    // The shackle stays at least two pixels thick, since at small scales three units would
    // truncate to one or zero.
    const int32_t width = std::max(2, static_cast<int32_t>(3 * u));
    dc->setpen(StandardPalette[kGrey].Scale(1.3).ToColorRef(), width);
    dc->setnullbrush();
    // The ellipse starts above the lock body and ends inside it. On the face of 50 it covers rows
    // 26 to 42, and the body drawn next hides everything from row 35 down, leaving only the arch.
    dc->ellipse(static_cast<int32_t>(left + 2 * u), static_cast<int32_t>(top - 4.3 * u),
                static_cast<int32_t>(right - 2 * u), static_cast<int32_t>(bottom - 2 * u));
    // The thick shackle pen and the null brush are still selected here, so both must be replaced
    // or the body would come out as a mere outline.
    dc->selectobject(gg->GetPalettePen(kGrey));
    dc->selectobject(gg->GetPaletteBrush(kGrey));
    dc->rectangle(left, top, right, bottom);
  }
};

class LCDBRIGHTNESS_Blk final : public IO_Blk {
public:
  explicit LCDBRIGHTNESS_Blk(const Blk &b) : IO_Blk(b, kGrey, false, false) {
    // A sun: rays along the diagonals and the axes, then the disc.
    DrawContext *dc = set_->StripDC();
    GlobalGraphics *gg = GetGlobalGraphics();
    // The sun is measured in 28ths of the face height. On a square face of 56 the unit is 2, the
    // diagonal rays run between 32 and 54 both ways, and the disc covers 34 to 52.
    const double fh = face_.bottom - face_.top, u = fh / 28;
    const double l = face_.left + fh / 2 + 2 * u, t = face_.top + fh / 2 + 2 * u, r = face_.right - 2 * u,
                 bt = face_.bottom - 2 * u;
    const auto px = [](double v) { return static_cast<int32_t>(v); };
    dc->selectobject(gg->GetPalettePen(kGrey));
    dc->line(px(l), px(t), px(r), px(bt));
    dc->line(px(r), px(t), px(l), px(bt));
    const double my = (t + bt) / 2, mx = (l + r) / 2;
    dc->line(px(r + u), px(my), px(l - 2 * u), px(my));
    dc->line(px(mx), px(t - u), px(mx), px(bt + u));
    // The width is held at one pixel or more, because two units truncate to zero on a face less
    // than 14 high.
    dc->setpen(RGBRef(224, 224, 224), std::max(1, px(2 * u)));
    dc->selectobject(gg->GetPaletteBrush(kGrey));
    // The disc is drawn last so that it covers the crossing of the rays and only their outer ends
    // stay in view.
    dc->ellipse(px(l + u), px(t + u), px(r - u), px(bt - u));
  }
};

/// The sunken frame whose corners the I/O faces take.
class CONCAVE_Blk final : public Blk {
public:
  // The strip rectangle stays the full cell, since the I/O faces find the frame's corners by
  // measuring inward from its edges.
  explicit CONCAVE_Blk(const Blk &b) : Blk(b) {
    DrawContext *dc = set_->StripDC();
    dc->fillrect(QRect(rc_.left, rc_.top, rc_.right - rc_.left, rc_.bottom - rc_.top), ButtonFace());
    DrawSunkenBevel(dc, rc_, set_->Bevel());
  }
};

/// The strip drawn above a run of I/O blocks: the last rows of the source's
/// face, where the next block's top bevel stands.
class SEP_Blk : public Blk {
protected:
  SEP_Blk(const Blk &b, const Blk &source) : Blk(b) {
    // The strip is as high as a half bevel and two bevels: with 2 and 3 that is 8 rows.
    const int32_t n = set_->HalfBevel() + 2 * set_->Bevel();
    const GrRect &from = source.StripRect();
    rc_ = {rc_.left, rc_.top, rc_.left + from.right - from.left - 1, rc_.top + n};
    // The start row is chosen so that the last row copied is the one numbered from.bottom: for 8
    // rows and a bottom of 100, rows 93 to 100. The source must be finished by then.
    StripCopy(set_->StripDC(), rc_.left, rc_.top, rc_.right - rc_.left, n, from.left, from.bottom - n + 1);
  }
};
class ISEP_Blk final : public SEP_Blk {
public:
  ISEP_Blk(const Blk &b, const Blk &ai) : SEP_Blk(b, ai) {}
};
class OSEP_Blk final : public SEP_Blk {
public:
  OSEP_Blk(const Blk &b, const Blk &ao) : SEP_Blk(b, ao) {}
};

} // namespace

// ---- shared pieces of the symbol faces ----

DrawContext *SymbolBlk::dc() const { return set_->StripDC(); }

// Each symbol face calls this, or SplitTile, before it draws its symbol: it sets the face and grid
// rectangles, and its gradient would paint over anything drawn earlier.
void SymbolBlk::Tile(int32_t colour) {
  face_ = DrawRaisedBevel(dc(), rc_, set_->Bevel());
  grid_ = face_;
  FillDiagonalGradient(dc(), face_, StandardPalette[static_cast<size_t>(colour)], StandardPalette[kWhite]);
}

// The whole tile is painted in the first colour, then the triangle above the diagonal from top
// left to bottom right is painted in the second. SplitTile(kBlue, kRed) is thus blue at the lower
// left, where the input arrow goes, and red at the upper right.
void SymbolBlk::SplitTile(int32_t first, int32_t second) {
  Tile(first);
  const QPoint half[] = {{face_.left, face_.top}, {face_.right, face_.top}, {face_.right, face_.bottom}};
  const int32_t level = dc()->save();
  dc()->setclippolygon(half, 3);
  FillDiagonalGradient(dc(), face_, StandardPalette[static_cast<size_t>(second)], StandardPalette[kWhite]);
  // Without the restore the triangle would go on clipping, and the part of the symbol in the lower
  // left half would be lost.
  dc()->restore(level);
}

// The coordinates are strip pixels, not grid units, and the line uses whatever pen is selected, so
// callers choose the pen first.
void SymbolBlk::Line(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  dc()->moveto(x1, y1);
  dc()->lineto(x2, y2);
}

// The points are grid columns and rows joined in an open path with the selected pen. The first
// point only moves the position, so an empty list or a single point draws nothing.
void SymbolBlk::GridPolyline(std::initializer_list<std::array<int32_t, 2>> points) const {
  bool first = true;
  for (const auto &p : points) {
    if (first)
      dc()->moveto(gx(p[0]), gy(p[1]));
    else
      dc()->lineto(gx(p[0]), gy(p[1]));
    first = false;
  }
}

// The shaft runs along row 24 from column 4 to 12, and both strokes of the head go back three
// columns from the tip. The caller selects the pen, which lets one shape serve blue and red faces.
void SymbolBlk::InputArrow() const {
  Line(gx(4), gy(24), gx(12), gy(24));
  Line(gx(12), gy(24), gx(9), gy(21));
  Line(gx(12), gy(24), gx(9), gy(27));
}

void SymbolBlk::OutputArrow() const {
  Line(gx(21), gy(24), gx(29), gy(24));
  Line(gx(29), gy(24), gx(26), gy(21));
  Line(gx(29), gy(24), gx(26), gy(27));
}

// Position and size are in pixels, while the corner radius depends only on the scale, so boxes of
// different heights on one face get equal corners. The thin palette pen stays selected afterwards,
// so a caller that goes on with thick lines must select its pen again.
void SymbolBlk::ValueBox(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colour) const {
  GlobalGraphics *gg = GetGlobalGraphics();
  dc()->selectobject(gg->GetPalettePen(colour));
  dc()->selectobject(gg->GetPaletteBrush(colour));
  const int32_t radius = std::max(1, gl(10) / 4);
  dc()->roundrect(x, y, x + width, y + height, 2 * radius, 2 * radius);
}

void SymbolBlk::TextBox(const char *text) const {
  DrawContext *d = dc();
  // The font has to be selected before the text is measured, as the box is built round that size:
  // a text of 20 by 12 with a padding of 2 gives a box of 24 by 16.
  d->selectobject(set_->Font(GrBlkToolsImpl::kTitleFont));
  const QSize t = d->textextent(text);
  const int32_t p = gl(2), left = gx(15), top = gy(18);
  d->selectobject(set_->ThickPen(kBlue));
  d->setnullbrush();
  d->roundrect(left, top, left + t.width() + 2 * p, top + t.height() + 2 * p, 2 * p, 2 * p);
  d->settextcolor(PaletteRef(kBlack));
  d->setbkcolor(PaletteRef(kWhite));
  // The opaque mode stays set on the shared context; the other text helpers each set the
  // transparent mode themselves before drawing.
  d->setbkmode(kBkOpaque);
  d->settextalign(kTaLeft | kTaTop);
  d->textout(left + p, top + p, text);
}

// The length includes the head, whose strokes go back and sideways by the same amount. Arrow(10,
// 20, 7, 2) has its tip at (17, 20) and head ends at (15, 18) and (15, 22).
void SymbolBlk::Arrow(int32_t x, int32_t y, int32_t length, int32_t head) const {
  Line(x, y, x + length, y);
  Line(x + length, y, x + length - head, y - head);
  Line(x + length, y, x + length - head, y + head);
}

// The position is the text's top left corner in pixels, so callers that want it centred on a line
// subtract half the line height. Only the font is selected here; pen and brush stay as they were.
void SymbolBlk::Letter(const char *text, int32_t x, int32_t y, int32_t colour) const {
  DrawContext *d = dc();
  d->selectobject(set_->Font(GrBlkToolsImpl::kTitleFont));
  d->settextcolor(PaletteRef(colour));
  d->setbkmode(kBkTransparent);
  d->settextalign(kTaLeft | kTaTop);
  d->textout(x, y, text);
}

// The spacing s, the head h and the arrow length are pixels, while topRow is a grid row. The
// method draws the arrows and letters and returns the body's rectangle, which the caller then
// fills with its own shape.
SymbolBlk::TwoInput SymbolBlk::TwoInputLayout(int32_t s, int32_t h, int32_t length, int32_t topRow,
                                               int32_t colour) const {
  const int32_t cw = set_->CharWidth(), x0 = gx(0), height = gy(32) - gy(topRow);
  const int32_t start = x0 + 2 * s + cw;
  TwoInput body;
  body.bodyLeft = start + length;
  // The body gets what is left after one letter, two arrows and three gaps. A face 60 wide with a
  // letter of 6, arrows of 14 and gaps of 4 leaves 14: the body starts 28 from the left, and the
  // output arrow runs from 42 to 56, ending one gap short of the edge.
  body.bodyWidth = (face_.right - face_.left) - cw - 2 * length - 3 * s;
  // The body takes eight tenths of the space and is centred in it: 44 rows give a body of 35,
  // moved down by 4. The inputs then enter a quarter of its height from the top and from the
  // bottom.
  body.bodyHeight = height * 8 / 10;
  body.bodyTop = gy(topRow) + (height - body.bodyHeight) / 2;
  const int32_t upper = body.bodyTop + body.bodyHeight / 4,
                lower = body.bodyTop + body.bodyHeight - body.bodyHeight / 4;
  dc()->selectobject(set_->ThickPen(colour));
  Arrow(start, upper, length, h);
  Arrow(start, lower, length, h);
  Arrow(body.bodyLeft + body.bodyWidth, body.bodyTop + body.bodyHeight / 2, length, h);
  Letter("A", start - s - cw, upper - set_->LineHeight() / 2, colour);
  Letter("B", start - s - cw, lower - set_->LineHeight() / 2, colour);
  // The thick pen is left selected on return, and the callers draw the body's outline with it
  // without selecting one themselves.
  dc()->selectobject(set_->ThickPen(colour));
  return body;
}

// The argument is the grid row of the cloud's top. With no outline and a single fill colour the
// overlapping circles merge into one shape; the null pen remains selected, so a caller that draws
// lines afterwards needs a new pen.
void SymbolBlk::Cloud(int32_t r) const {
  DrawContext *d = dc();
  d->selectobject(GetGlobalGraphics()->GetNullPen());
  d->setbrush(RGBRef(150, 150, 200));
  // Each entry holds column, row and diameter in grid units.
  const int32_t puffs[][3] = {{4, r, 11}, {14, r, 10}, {21, r, 10}, {7, r + 4, 10}, {14, r + 4, 10}, {21, r + 4, 8}};
  for (const auto &p : puffs)
    d->ellipse(gx(p[0]), gy(p[1]), gx(p[0]) + gl(p[2]), gy(p[1]) + gl(p[2]));
  d->ellipse(gx(7), gy(r + 2), gx(18) + gl(8), gy(r + 3) + gl(8));
}

// The arguments are the grid columns of the waves, the mast and the ball, then the ball's colour.
// The mast is drawn one unit right of mx and the ball is six units wide, so mx has to be bx + 2
// for the mast to stand under the ball's middle, as with 21 and 19 or 9 and 7.
void SymbolBlk::Antenna(int32_t wx, int32_t mx, int32_t bx, int32_t ball) const {
  DrawContext *d = dc();
  // Waves: rings shrinking inside a square, its right half only.
  const int32_t q = std::max(1, gl(15) / 2), step = std::max(2, gl(15) / 6);
  GrRect sq{gx(wx), gy(21) - q, gx(wx) + 2 * q, gy(21) + q};
  const int32_t level = d->save();
  d->setcliprect(QRect(sq.left + q, sq.top, q, 2 * q));
  d->selectobject(set_->YellowPen());
  d->setnullbrush();
  // The step is at least 2, so the square loses at least 4 each time and the loop ends. With
  // gl(15) at 30 the step is 5 and the rings are 30, 20 and 10 wide.
  while (sq.right - sq.left > 4) {
    d->ellipse(sq.left, sq.top, sq.right, sq.bottom);
    sq = Shrunk(sq, step);
  }
  // The clip must end here, because with the ball at column 7 the mast stands left of the clipped
  // half and would vanish.
  d->restore(level);
  // The mast, black with the ball's colour inside; then the ball.
  const int32_t x = gx(mx) + gl(1);
  d->setpen(PaletteRef(kBlack), gl(2));
  Line(x, gy(22), x, gy(31));
  d->setpen(PaletteRef(ball), gl(1));
  Line(x, gy(22), x, gy(31));
  d->selectobject(GetGlobalGraphics()->GetNullPen());
  d->selectobject(GetGlobalGraphics()->GetPaletteBrush(ball));
  // The ball comes last because it overlaps the mast's upper end: it reaches from row 18 to about
  // row 24, while the mast starts at row 22.
  d->ellipse(gx(bx), gy(18), gx(bx) + gl(6), gy(18) + gl(6));
}

// Both texts are measured, each in its own font, before anything is drawn, since the box must hold
// them side by side. Its height follows the digits alone.
void SymbolBlk::Clock(const char *digits, const char *half) const {
  DrawContext *d = dc();
  d->selectobject(set_->Font(GrBlkToolsImpl::kBigDigitFont));
  const QSize dt = d->textextent(digits);
  d->selectobject(set_->Font(GrBlkToolsImpl::kSmallTextFont));
  const QSize ht = d->textextent(half);
  const int32_t p = gl(2), left = gx(5), top = gy(17);
  d->selectobject(set_->ThickPen(kBlue));
  d->selectobject(GetGlobalGraphics()->GetPaletteBrush(kWhite));
  d->roundrect(left, top, left + 2 * p + dt.width() + ht.width(), top + dt.height() + 2 * p, 2 * p, 2 * p);
  d->settextcolor(PaletteRef(kBlack));
  d->setbkmode(kBkTransparent);
  d->settextalign(kTaLeft | kTaTop);
  // Measuring left the small font selected, so the digit font has to be chosen again before the
  // digits are drawn.
  d->selectobject(set_->Font(GrBlkToolsImpl::kBigDigitFont));
  d->textout(left + p, top + p, digits);
  d->selectobject(set_->Font(GrBlkToolsImpl::kSmallTextFont));
  // The suffix starts where the measured digits end and sits two paddings lower than their top.
  d->textout(left + p + dt.width(), top + 3 * p, half);
}

void SymbolBlk::Formula(int32_t colour) const {
  DrawContext *d = dc();
  d->selectobject(set_->Font(GrBlkToolsImpl::kFormulaFont));
  d->settextcolor(PaletteRef(colour));
  d->setbkmode(kBkTransparent);
  d->settextalign(kTaCenter | kTaTop);
  d->textout(gx(17), gy(14), "f(x)");
  // Centred alignment would otherwise stay on the shared context, so it is set back to left and
  // top.
  d->settextalign(kTaLeft | kTaTop);
}

void SymbolBlk::Value(int32_t colour) const {
  ValueBox(gx(10), gy(20), gl(10), gl(10), colour);
  // ValueBox has just selected the thin palette pen, so the thick one is chosen after it for the
  // arrow.
  dc()->selectobject(set_->ThickPen(colour));
  OutputArrow();
}

// ---- the symbol faces ----

namespace {

// The plain tile without a symbol, as is DIGITAL_Blk in red.
class ANALOG_Blk final : public SymbolBlk {
public:
  explicit ANALOG_Blk(const Blk &b) : SymbolBlk(b) { Tile(kBlue); }
};
class DIGITAL_Blk final : public SymbolBlk {
public:
  explicit DIGITAL_Blk(const Blk &b) : SymbolBlk(b) { Tile(kRed); }
};
class AV_Blk final : public SymbolBlk {
public:
  explicit AV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    Value(kBlue);
  }
};
class DV_Blk final : public SymbolBlk {
public:
  explicit DV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Value(kRed);
  }
};
class FX_Blk final : public SymbolBlk {
public:
  explicit FX_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    Formula(kBlue);
  }
};
class FXD_Blk final : public SymbolBlk {
public:
  explicit FXD_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Formula(kRed);
  }
};

class PID_Blk final : public SymbolBlk {
public:
  explicit PID_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    DrawContext *d = dc();
    d->selectobject(set_->ThickPen(kBlue));
    d->setnullbrush();
    // The circle spans columns 12 to 21, so the input arrow's tip touches its left side and the
    // output line starts at its right side.
    d->ellipse(gx(12), gy(20), gx(12) + gl(9), gy(20) + gl(9));
    InputArrow();
    Line(gx(21), gy(24), gx(28), gy(24));
    Line(gx(28), gy(24), gx(25), gy(21));
    Line(gx(28), gy(24), gx(25), gy(27));
    // The loop leaves the output line at column 23, goes up to row 15 and back, and comes down on
    // top of the circle at row 20; the two lines after it are its arrow head.
    GridPolyline({{23, 24}, {23, 15}, {16, 15}, {16, 20}});
    Line(gx(16), gy(20), gx(19), gy(17));
    Line(gx(16), gy(20), gx(13), gy(17));
  }
};

class PWM_Blk final : public SymbolBlk {
public:
  explicit PWM_Blk(const Blk &b) : SymbolBlk(b) {
    SplitTile(kBlue, kRed);
    dc()->selectobject(set_->ThickPen(kBlue));
    InputArrow();
    dc()->selectobject(set_->ThickPen(kRed));
    // Rows count downward, so 29 is the low level and 19 the high one: one full pulse from column
    // 15 to 20, then the start of a second.
    GridPolyline({{13, 29}, {15, 29}, {15, 19}, {20, 19}, {20, 29}, {25, 29}, {25, 19}, {27, 19}});
  }
};
class LVD_Blk final : public SymbolBlk {
public:
  explicit LVD_Blk(const Blk &b) : SymbolBlk(b) {
    SplitTile(kBlue, kRed);
    dc()->selectobject(set_->ThickPen(kBlue));
    InputArrow();
    dc()->selectobject(set_->ThickPen(kRed));
    // A single rising edge at column 20, in contrast to the pulses of PWM_Blk and PUL_Blk.
    GridPolyline({{13, 29}, {20, 29}, {20, 19}, {27, 19}});
  }
};
class PUL_Blk final : public SymbolBlk {
public:
  explicit PUL_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    dc()->selectobject(set_->ThickPen(kRed));
    InputArrow();
    GridPolyline({{13, 29}, {15, 29}, {15, 19}, {25, 19}, {25, 29}, {27, 29}});
  }
};
class CTR_Blk final : public SymbolBlk {
public:
  explicit CTR_Blk(const Blk &b) : SymbolBlk(b) {
    SplitTile(kRed, kBlue);
    // The red pen serves the input arrow only; TextBox selects its own blue pen, so the arrow is
    // drawn before it.
    dc()->selectobject(set_->ThickPen(kRed));
    InputArrow();
    TextBox("999");
  }
};
class TXT_Blk final : public SymbolBlk {
public:
  explicit TXT_Blk(const Blk &b) : SymbolBlk(b) {
    SplitTile(kBlue, kBlack);
    dc()->selectobject(set_->ThickPen(kBlue));
    InputArrow();
    TextBox("abc");
  }
};

class SYS_Blk final : public SymbolBlk {
public:
  explicit SYS_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    ValueBox(gx(8), gy(15), gl(10), gl(8), kBlue);
    ValueBox(gx(8), gy(24), gl(10), gl(8) / 2, kBlue);
    dc()->selectobject(set_->ThickPen(kBlue));
    OutputArrow();
  }
};

class RAV_Blk final : public SymbolBlk {
public:
  explicit RAV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    // With the waves at column 2 and the ball at 19, the arcs lie left of the mast; the faces with
    // 7, 9, 7 have the mast at the left and the arcs to its right.
    Antenna(2, 21, 19, kBlue);
  }
};
class RDV_Blk final : public SymbolBlk {
public:
  explicit RDV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Antenna(2, 21, 19, kRed);
  }
};
// SCAN_Blk and WDV_Blk use the same tile and antenna arguments, so their faces look alike.
class SCAN_Blk final : public SymbolBlk {
public:
  explicit SCAN_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Antenna(7, 9, 7, kRed);
  }
};
class WAV_Blk final : public SymbolBlk {
public:
  explicit WAV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    Antenna(7, 9, 7, kBlue);
  }
};
class WDV_Blk final : public SymbolBlk {
public:
  explicit WDV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Antenna(7, 9, 7, kRed);
  }
};

/// The selectors: the two-input layout round a curved-corner body.
class SelectorBlk : public SymbolBlk {
protected:
  SelectorBlk(const Blk &b, int32_t colour) : SymbolBlk(b) {
    Tile(colour);
    const TwoInput t = TwoInputLayout(gl(2), gl(2), gl(7), 10, colour);
    // The radius is a quarter of the body's width, so the straight part of the top and bottom
    // edges is about half the width.
    const int32_t radius = std::max(1, t.bodyWidth / 4);
    dc()->setnullbrush();
    dc()->roundrect(t.bodyLeft, t.bodyTop, t.bodyLeft + t.bodyWidth, t.bodyTop + t.bodyHeight, 2 * radius, 2 * radius);
  }
};
class SEL_Blk final : public SelectorBlk {
public:
  explicit SEL_Blk(const Blk &b) : SelectorBlk(b, kBlue) {}
};
class SELD_Blk final : public SelectorBlk {
public:
  explicit SELD_Blk(const Blk &b) : SelectorBlk(b, kRed) {}
};

class TST_Blk final : public SymbolBlk {
public:
  explicit TST_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    DrawContext *d = dc();
    // The strip right of unit 25 is painted flat red over the blue gradient; the symbol is centred
    // in the 25 units to its left.
    d->fillrect(QRect(face_.left + gl(25), face_.top, face_.right - face_.left - gl(25), face_.bottom - face_.top),
                PaletteRef(kRed));
    d->selectobject(set_->ThickPen(kBlue));
    d->setnullbrush();
    const int32_t w = gl(15), h = gl(18), left = gx(0) + (gl(25) - gl(15)) / 2, bottom = gy(0) + gl(30);
    const int32_t top = bottom - h, radius = std::max(1, gl(15) / 4);
    d->roundrect(left, top, left + w, bottom, 2 * radius, 2 * radius);
    // The dial is two thirds of the case's width, with equal margins at the sides and the top: a
    // case 30 wide gets a dial of 20 and margins of 5.
    const int32_t diameter = 2 * gl(15) / 3, inset = std::max(1, (gl(15) - diameter) / 2);
    const int32_t cl = left + inset, ct = top + inset;
    d->ellipse(cl, ct, cl + diameter, ct + diameter);
    const double r = diameter / 2.0, cx = cl + r, cy = ct + r;
    // The factor 0.707 is the sine and cosine of 45 degrees, so the needle ends on the dial's edge
    // at the upper right; with a radius of 10 it goes about 7 pixels across and 7 up.
    Line(static_cast<int32_t>(cx), static_cast<int32_t>(cy), static_cast<int32_t>(cx + 0.707 * r),
         static_cast<int32_t>(cy - 0.707 * r));
  }
};

class AND_Blk final : public SymbolBlk {
public:
  explicit AND_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    const TwoInput t = TwoInputLayout(gl(1), gl(2), gl(5), 13, kRed);
    // The gate: straight back, top and bottom to the middle, then a half
    // ellipse round the front.
    const int32_t l = t.bodyLeft, top = t.bodyTop, r = t.bodyLeft + t.bodyWidth, bottom = t.bodyTop + t.bodyHeight;
    // The straight edges stop at the middle because the ellipse is level there, so line and arc
    // join without a corner.
    const int32_t mid = l + t.bodyWidth / 2;
    Line(mid, top, l, top);
    Line(l, top, l, bottom);
    Line(l, bottom, mid, bottom);
    dc()->arc(l, top, r, bottom + 1, mid, bottom + 1, mid, top);
  }
};

class OR_Blk final : public SymbolBlk {
public:
  explicit OR_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    const int32_t s = gl(1), h = gl(2), length = gl(5), cw = set_->CharWidth();
    const int32_t X = gx(0) + s + cw + length, Y = gy(13), W = (face_.right - face_.left) - cw - 2 * length - 2 * s,
                  H = gy(32) - gy(13);
    // The layout is worked out here instead of in TwoInputLayout because the input arrows must
    // reach one gap past the body's left edge, where its back curves inward.
    const int32_t start = X + s - length, upper = Y + H / 4, lower = gy(32) - H / 4;
    dc()->selectobject(set_->ThickPen(kRed));
    Arrow(start, upper, length, h);
    Arrow(start, lower, length, h);
    Arrow(X + W, Y + H / 2, length, h);
    Letter("A", start - s - cw, upper - set_->LineHeight() / 2, kRed);
    Letter("B", start - s - cw, lower - set_->LineHeight() / 2, kRed);
    dc()->selectobject(set_->ThickPen(kRed));
    // The ten points are one start and three for each of three cubic curves, so the outline passes
    // through points 0, 3, 6 and 9 and the rest only pull it. Point 3 is the tip at the right,
    // where the output arrow starts. Another curve needs three more points and a new count below.
    const QPoint body[] = {{X, Y + H / 5},         {X + W / 3, Y},         {X + 2 * W / 3, Y},
                           {X + W, Y + H / 2},     {X + 2 * W / 3, Y + H}, {X + W / 3, Y + H},
                           {X, Y + 4 * H / 5},     {X + W / 6, Y + 2 * H / 3}, {X + W / 6, Y + H / 3},
                           {X, Y + H / 4}};
    dc()->polybezier(body, 10);
  }
};

class DLY_Blk final : public SymbolBlk {
public:
  explicit DLY_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    dc()->selectobject(set_->ThickPen(kRed));
    // This arrow ends at column 10 instead of 12, so InputArrow is not used: the two edges with
    // the dashes between them need the room.
    Line(gx(4), gy(24), gx(10), gy(24));
    Line(gx(10), gy(24), gx(7), gy(21));
    Line(gx(10), gy(24), gx(7), gy(27));
    GridPolyline({{9, 29}, {14, 29}, {14, 19}, {17, 19}});
    Line(gx(16), gy(24), gx(18), gy(24));
    Line(gx(21), gy(24), gx(23), gy(24));
    // The same rising edge as at column 14 appears again at column 25, and the dashes on row 24
    // stand between the two.
    GridPolyline({{20, 29}, {25, 29}, {25, 19}, {28, 19}});
  }
};

class TBL_Blk final : public SymbolBlk {
public:
  explicit TBL_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    dc()->selectobject(set_->ThickPen(kBlue));
    Line(gx(2), gy(19), gx(9), gy(19));
    Line(gx(9), gy(19), gx(7), gy(21));
    Line(gx(9), gy(19), gx(7), gy(17));
    // One path draws both axes: down column 11 and then right along row 29. The four points below
    // form a single cubic curve inside them.
    GridPolyline({{11, 13}, {11, 29}, {27, 29}});
    const QPoint curve[] = {{gx(13), gy(26)}, {gx(16), gy(13)}, {gx(22), gy(14)}, {gx(27), gy(20)}};
    dc()->polybezier(curve, 4);
  }
};

class CLK_Blk final : public SymbolBlk {
public:
  explicit CLK_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Clock("5:30", "pm");
  }
};
class SCH_Blk final : public SymbolBlk {
public:
  explicit SCH_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kRed);
    Clock("8:00", "am");
  }
};

/// The faces whose grid lies over the whole cell.
class SNP_Blk final : public SymbolBlk {
public:
  explicit SNP_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    // Tile sets the face rectangle itself and draws the bevel and gradient with it, so the switch
    // to the whole cell has to come after that call.
    face_ = rc_;
    GridOverCell();
    DrawContext *d = dc();
    GlobalGraphics *gg = GetGlobalGraphics();
    const int32_t x = gx(6), y = gy(16);
    d->selectobject(gg->GetPalettePen(kBlack));
    d->selectobject(gg->GetPaletteBrush(kBlack));
    d->rectangle(x, y, x + gl(20), y + gl(10));
    d->selectobject(gg->GetPalettePen(kGrey));
    d->ellipse(x + gx(5), y, x + gx(14), y + gx(10));
    d->selectobject(gg->GetPalettePen(kBlack));
    d->rectangle(x + gx(1), y - gx(1), x + gx(2), y + gx(4));
    d->selectobject(gg->GetPaletteBrush(kWhite));
    d->rectangle(x + gx(16), y, x + gx(20), y + gx(4));
  }
};

class RTC_Blk final : public SymbolBlk {
public:
  explicit RTC_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    face_ = rc_;
    GridOverCell();
    DrawContext *d = dc();
    GlobalGraphics *gg = GetGlobalGraphics();
    const int32_t x = gx(6), y = gy(16), w = gl(20), h = gl(10);
    d->selectobject(gg->GetPalettePen(kGrey));
    d->selectobject(gg->GetPaletteBrush(kBlack));
    d->rectangle(x, y, x + w, y + h);
    // Four pins across the top edge and four across the bottom one.
    const int32_t pin = gl(2), above = y - gy(15);
    for (int32_t i = 0; i < 4; ++i) {
      // The pins stand five units apart, at columns 8, 13, 18 and 23, inside the chip's columns 6
      // to 26.
      const int32_t px = gx(8) + i * gl(5);
      d->fillrect(QRect(px, gy(15), pin, pin), PaletteRef(kWhite));
      // The bottom pins stick out below the chip as far as the top ones do above it. With two
      // pixels to a unit the overhang is 2, a pin is 4 and the chip 20 high, so they run from y +
      // 18 to y + 22.
      d->fillrect(QRect(px, y + h - pin + above, pin, pin), PaletteRef(kWhite));
    }
    d->selectobject(set_->Font(GrBlkToolsImpl::kHeavyFont));
    d->settextcolor(RGBRef(224, 224, 224));
    d->setbkmode(kBkTransparent);
    d->settextalign(kTaCenter | kTaTop);
    d->textout(x + gl(9), y + gl(2), "RTC");
    d->settextalign(kTaLeft | kTaTop);
  }
};

class WV_Blk final : public SymbolBlk {
public:
  explicit WV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    dc()->selectobject(GetGlobalGraphics()->GetNullPen());
    dc()->setbrush(RGBRef(71, 71, 160));
    dc()->ellipse(gx(9), gy(11), gx(9) + gl(16), gy(11) + gl(16));
    // The disc covers rows 11 to 27 and the cloud starts at row 18, so drawing the cloud second
    // hides the disc's lower part.
    Cloud(18);
  }
};

class WFV_Blk final : public SymbolBlk {
public:
  explicit WFV_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    Cloud(10);
    // Cloud leaves the null pen selected, and without a new pen the strokes below would not show.
    dc()->setpen(RGBRef(150, 150, 200));
    for (int32_t i = 0; i < 6; ++i) {
      // Each pass draws two slanted strokes, the second three columns to the left and starting
      // four rows lower; the last pass starts at columns 25 and 22.
      Line(gx(3 * i + 10), gy(20), gx(3 * i + 8), gy(25));
      Line(gx(3 * i + 7), gy(24), gx(3 * i + 5), gy(28));
    }
  }
};

class EM_Blk final : public SymbolBlk {
public:
  explicit EM_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    // The "@" keeps its height at every scale.
    GdiHandle<DrawFont> font(MakeFont("Times New Roman", 24, true, true, 0));
    DrawContext *d = dc();
    // The font belongs to this constructor alone, so the previous one is kept here and selected
    // again at the end, before the local handle goes out of scope.
    DrawFont *before = d->selectobject(font.Get());
    d->settextcolor(PaletteRef(kBlue));
    d->setbkmode(kBkTransparent);
    d->settextalign(kTaCenter | kTaTop);
    d->textout(gx(17), gy(13), "@");
    d->settextalign(kTaLeft | kTaTop);
    d->selectobject(before);
  }
};

class STA_Blk final : public SymbolBlk {
public:
  explicit STA_Blk(const Blk &b) : SymbolBlk(b) {
    Tile(kBlue);
    DrawContext *d = dc();
    GlobalGraphics *gg = GetGlobalGraphics();
    // A column with curved ends: a curved-corner rectangle at each end,
    // plain rectangles between.
    const int32_t left = gx(8), top = gy(14), right = left + gl(10), bottom = top + 3 * gx(4);
    const int32_t radius = std::max(1, gl(10) / 4);
    d->selectobject(gg->GetNullPen());
    d->selectobject(gg->GetPaletteBrush(kBlue));
    // Each end piece is at most four radii high and is held inside the column, so a short column
    // is fully covered by both.
    d->roundrect(left, top, right + 1, std::min(bottom, top + 4 * radius) + 1, 2 * radius, 2 * radius);
    d->roundrect(left, std::max(top, bottom - 4 * radius), right + 1, bottom + 1, 2 * radius, 2 * radius);
    // Only a column higher than four radii needs the plain middle. It starts and ends two radii
    // in, which covers the inner rounded corners of the end pieces: with a radius of 5 and a
    // height of 24 it starts at top + 10.
    if (bottom - top > 4 * radius)
      d->rectangle(left, top + 2 * radius, right + 1, bottom - 2 * radius + 1);
    d->selectobject(set_->ThickPen(kRed));
    // The numbers are the grid rows of three equal arrows, six rows apart, to the right of the
    // column.
    for (int32_t row : {16, 22, 28}) {
      Line(gx(20), gy(row), gx(26), gy(row));
      Line(gx(26), gy(row), gx(24), gy(row - 2));
      Line(gx(26), gy(row), gx(24), gy(row + 2));
    }
  }
};

} // namespace

// Creating a painter draws its face at once, and the caller owns the returned object. Some faces
// copy others, which fixes the order: the concave frame first, then types 1 and 2, and after them
// types 3 and 4 and the separators. The remaining I/O faces need only the concave frame, and the
// symbol faces need no other face.
Blk *MakeBlkPainter(int32_t type, const Blk &blank, const GrBlkToolsImpl &set) {
  switch (type) {
  case 1: return new AI_Blk(blank);
  case 2: return new AO_Blk(blank);
  // The source painter is fetched from the set while this face is being made, so type 1 must
  // already be in it; type 4 depends on type 2 in the same way.
  case 3: return new DI_Blk(blank, set.Painter(1));
  case 4: return new DO_Blk(blank, set.Painter(2));
  case 5: return new AV_Blk(blank);
  case 6: return new DV_Blk(blank);
  case 7: return new FX_Blk(blank);
  case 8: return new PID_Blk(blank);
  case 9: return new PWM_Blk(blank);
  case 10: return new LVD_Blk(blank);
  case 11: return new PUL_Blk(blank);
  case 12: return new CTR_Blk(blank);
  case 13: return new SYS_Blk(blank);
  case 14: return new RAV_Blk(blank);
  case 15: return new RDV_Blk(blank);
  case 16: return new PIR_Blk(blank);
  case 17: return new SEL_Blk(blank);
  case 18: return new SELD_Blk(blank);
  case 19: return new TST_Blk(blank);
  case 20: return new AND_Blk(blank);
  case 21: return new OR_Blk(blank);
  case 22: return new DLY_Blk(blank);
  case 23: return new TBL_Blk(blank);
  case 24: return new DSP_Blk(blank);
  case 25: return new CLK_Blk(blank);
  case 26: return new SNP_Blk(blank);
  case 27: return new WV_Blk(blank);
  case 28: return new WFV_Blk(blank);
  case 29: return new TXT_Blk(blank);
  case 30: return new SCAN_Blk(blank);
  case 31: return new FXD_Blk(blank);
  case 32: return new RTC_Blk(blank);
  case 33: return new SCH_Blk(blank);
  case 34: return new CI_Blk(blank);
  case 35: return new FI_Blk(blank);
  case 36: return new WAV_Blk(blank);
  case 37: return new WDV_Blk(blank);
  case 38: return new EM_Blk(blank);
  case 39: return new LCDADMIN_Blk(blank);
  case 40: return new LCDBRIGHTNESS_Blk(blank);
  case 41: return new STA_Blk(blank);
  case kFaceConcave: return new CONCAVE_Blk(blank);
  case kFaceInputSeparator: return new ISEP_Blk(blank, set.Painter(1));
  case kFaceOutputSeparator: return new OSEP_Blk(blank, set.Painter(2));
  case kFaceAnalog: return new ANALOG_Blk(blank);
  case kFaceDigital: return new DIGITAL_Blk(blank);
  // A number without a face, such as 0, gives a null pointer, so the caller has to check the
  // result before using it.
  default: return nullptr;
  }
}
