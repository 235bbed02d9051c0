// The painters of the device pictures: the housings (plate, module and
// wall-unit families, differing only in their constants) and the display
// windows with the model's short name. Every rectangle, radius and font is
// worked out once, when the painter is made for a picture size.
#include "nodepages/DevTmpl.h"

#include "graphics/GlobalGraphics.h"
#include "graphics/SizedDrawingTools.h"
#include "project/DeviceDef.h"
#include "shellcore/OemConfig.h"

#include <QApplication>
#include <QPalette>

#include <cstring>
#include <string>

namespace {
namespace tmplpainters {

/// The characters of a model's short name a display shows.
constexpr int32_t kShortName = 19;

// GrRect edges are half-open here: width is right minus left, so {0, 0, 99, 49} becomes a QRect 99
// wide and 49 high, covering columns 0 to 98. The fills in ModuleShell rely on this to stop just
// short of a line drawn on their right or bottom edge.
QRect QRectOf(const GrRect &r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

// Read from the application palette at each call, so a shell drawn after a palette change takes
// the new colour without being remade.
ColorRef ButtonFace() {
  const QColor face = QApplication::palette().color(QPalette::Button);
  return RGBRef(face.red(), face.green(), face.blue());
}

// There is no range check: the index must name an entry of StandardPalette, and a negative one
// would turn into a huge size_t. The looks below pass 0 or 9.
ColorRef PaletteColour(int32_t index) { return StandardPalette[static_cast<size_t>(index)].ToColorRef(); }

// Moves each side inwards, so the size drops by twice the inset: {0, 0, 99, 49} by 10 and 5 gives
// {10, 5, 89, 44}. Nothing is clamped; an inset over half the size would cross the edges.
GrRect Shrunk(const GrRect &r, int32_t dx, int32_t dy) { return {r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

// The last pixel column and row serve as right and bottom: a page of 100 by 50 gives {0, 0, 99,
// 49}.
GrRect OuterOf(const SizedDrawingTools &tools) { return {0, 0, tools.GetPageWidth() - 1, tools.GetPageHeight() - 1}; }

// ---- plate shells ----

class PlateShell final : public TmplShell {
public:
  // inner_ is computed from outer_, so outer_ must stay declared before it: members are
  // initialised in declaration order. The inset goes through ScaleX for both axes, which keeps the
  // rim equally wide on all four sides.
  PlateShell(SizedDrawingTools *tools, int32_t inset, bool faceFill)
      : outer_(OuterOf(*tools)), inner_(Shrunk(outer_, tools->ScaleX(inset), tools->ScaleX(inset))),
        r1_(tools->ScaleX(6500)), r2_(tools->ScaleX(3250)), faceFill_(faceFill) {}
  void Draw(DrawContext *dc) override {
    // The rounded rectangle leaves the four corners of the page uncovered. With faceFill_ they get
    // the button colour first; without it they keep whatever the context already shows.
    if (faceFill_)
      dc->fillrect(QRectOf(outer_), ButtonFace());
    dc->selectobject(StockBrush(kWhiteStock));
    dc->selectobject(StockPen(kBlackStock));
    dc->roundrect(outer_.left, outer_.top, outer_.right, outer_.bottom, r1_, r1_);
    // Drawn second because both shapes are filled white: in the other order the outer one would
    // cover the inner outline.
    dc->roundrect(inner_.left, inner_.top, inner_.right, inner_.bottom, r2_, r2_);
  }

private:
  GrRect outer_;
  GrRect inner_;
  int32_t r1_;
  int32_t r2_;
  bool faceFill_;
};

// ---- module shells ----

class ModuleShell final : public TmplShell {
public:
  // The initialisers follow the declaration order, and body_ and face_ both need outer_ first.
  // Vertical insets use ScaleX too, so the proportions follow the width of the picture alone.
  explicit ModuleShell(SizedDrawingTools *tools)
      : outer_(OuterOf(*tools)), a_(tools->ScaleX(5000)), body_(Shrunk(outer_, tools->ScaleX(0), tools->ScaleX(4500))),
        face_(Shrunk(outer_, tools->ScaleX(9110), tools->ScaleX(12000))) {}
  void Draw(DrawContext *dc) override {
    // a is the side of the corner blocks and the width of the side strips; the remaining offsets
    // in this method are fractions of it.
    const int32_t a = a_;
    const int32_t l = body_.left, t = body_.top, r = body_.right, b = body_.bottom;
    dc->fillrect(QRectOf(outer_), ButtonFace());
    dc->selectobject(StockBrush(kWhiteStock));
    dc->selectobject(StockPen(kBlackStock));
    dc->roundrect(l, t, r, b, a / 4, a / 4);
    // The right-hand lines start 5% of a inside the edge: with a = 100 and r = 400 they run from
    // 395 to 300.
    const auto rightInner = static_cast<int32_t>(r - a * 0.05);
    dc->line(l, t + a, l + a, t + a);
    dc->line(l, b - a, l + a, b - a);
    dc->line(rightInner, t + a, r - a, t + a);
    dc->line(rightInner, b - a, r - a, b - a);
    dc->line(l + a, t + a, l + a, b - a);
    dc->line(r - a, t + a, r - a, b - a);
    dc->roundrect(face_.left, face_.top, face_.right, face_.bottom, a / 2, a / 2);
    // The recess starts 5% of a below the upper line, so that line survives the fill: with t = 20
    // and a = 100 the line is at 120 and the recess begins at 125.
    const auto recessTop = static_cast<int32_t>(t + a + a * 0.05);
    const auto recessLeft = static_cast<int32_t>(r - a * 0.95);
    // The two fills come last because they must wipe out the body's white and its side outline
    // between the corner blocks, which makes the notched shape. The left one ends before column l
    // + a and before row b - a, so the lines drawn there stay.
    dc->fillrect(QRectOf({l, recessTop, l + a, b - a}), ButtonFace());
    // Starting at 95% of a from the right edge keeps the vertical line at r - a visible: with r =
    // 400 and a = 100 the line is at 300 and the fill begins at 305.
    dc->fillrect(QRectOf({recessLeft, recessTop, r, b - a}), ButtonFace());
  }

private:
  GrRect outer_;
  int32_t a_;
  GrRect body_;
  GrRect face_;
};

// ---- wall-unit shells ----

class WallUnitShell final : public TmplShell {
public:
  // faceInset only decides the gap under the face. Shrunk also insets the top by it, but the body
  // then pulls the top back to 0 so that the face hangs from the upper edge.
  WallUnitShell(SizedDrawingTools *tools, int32_t faceInset)
      : outer_(OuterOf(*tools)), r_(tools->ScaleX(6500)),
        face_(Shrunk(outer_, tools->ScaleX(4000), tools->ScaleX(faceInset))) {
    face_.top = 0;
    // Built after face_ is final, since it takes the face's left and right. It covers the top
    // strip of the face, where the rounded corners are to become square.
    band_ = {face_.left, 0, face_.right, tools->ScaleX(4000)};
  }
  void Draw(DrawContext *dc) override {
    dc->fillrect(QRectOf(outer_), ButtonFace());
    dc->selectobject(StockBrush(kWhiteStock));
    dc->selectobject(StockPen(kBlackStock));
    dc->roundrect(outer_.left, outer_.top, outer_.right, outer_.bottom, r_, r_);
    // The handle owns this brush and deletes it at the end of the call, so it must not still be
    // selected in the context by then.
    GdiHandle<DrawBrush> faceBrush(new DrawBrush(RGBRef(250, 250, 250)));
    dc->selectobject(faceBrush.Get());
    dc->selectobject(GetGlobalGraphics()->GetPalettePen(3));
    dc->roundrect(face_.left, face_.top, face_.right, face_.bottom, r_, r_);
    // Without a pen the band paints over the rounded top corners and their outline without adding
    // a border of its own, above all no line across the face at its lower edge.
    dc->selectobject(StockPen(kNullStock));
    dc->rectangle(band_.left, band_.top, band_.right, band_.bottom);
    // Redraws the border that the band has just covered, as three open strokes: up the left side,
    // along the top and down the right. The lower edge is left out so that band and face read as
    // one surface.
    dc->selectobject(GetGlobalGraphics()->GetPalettePen(3));
    dc->moveto(band_.left, band_.bottom);
    dc->lineto(band_.left, band_.top);
    dc->lineto(band_.right - 1, band_.top);
    dc->lineto(band_.right - 1, band_.bottom);
    // The face brush goes with this call; the stock white one takes its place.
    dc->selectobject(StockBrush(kWhiteStock));
  }

private:
  GrRect outer_;
  int32_t r_;
  GrRect face_;
  GrRect band_{};
};

// ---- displays ----

enum class Clickable { kDisplay, kInner, kNone };

/// The constants of one display class.
struct DisplayLook {
  // All five go through ScaleX. left and right are margins from the two page edges, while top and
  // height give the vertical place. If 1000 units made one pixel, kQuern6 on a page 100 wide would
  // give {8, 5, 92, 20}.
  int32_t left, right, top, height, font;
  int32_t fillBrush; ///< palette index; -1: no fill at all
  // False selects the null pen before the rectangle. True selects no pen at all, so the border
  // takes the one already in the context, such as the pen a shell left selected.
  bool outline;
  int32_t textColour;
  // Chooses what Rect() reports: the whole window, the inner rectangle or an empty one.
  Clickable clickable;
  bool inner; ///< the light-grey inner rectangle of the Rerov5E
};

constexpr DisplayLook kRerov5ABCD{8000, 8000, 13000, 15000, 9000, 7, false, 9, Clickable::kDisplay, false};
constexpr DisplayLook kRerov5E{8000, 8000, 13000, 15000, 9000, 7, false, 0, Clickable::kInner, true};
constexpr DisplayLook kQuern6{8000, 8000, 5000, 15000, 9000, 3, true, 0, Clickable::kDisplay, false};
// The only look without a fill: just the centred name is drawn, straight onto the shell, and
// Rect() stays empty.
constexpr DisplayLook kNamePlate{25000, 25000, 6000, 4000, 6000, -1, false, 9, Clickable::kNone, false};
constexpr DisplayLook kSideWindow{45000, 1000, 106000, 16000, 9000, 3, true, 0, Clickable::kDisplay, false};
constexpr DisplayLook kWallWindow{8000, 8000, 5000, 15000, 9000, 3, true, 0, Clickable::kDisplay, false};
constexpr DisplayLook kCorla{24000, 24000, 44000, 15000, 9000, 3, false, 0, Clickable::kDisplay, false};
constexpr DisplayLook kMX9{24000, 24000, 44000, 15000, 9000, 7, false, 9, Clickable::kDisplay, false};

class LookDisplay final : public TmplDisplay {
public:
  // look_ is kept as a reference, so the look must outlive the painter; the constexpr objects
  // above do, a temporary would not. The device and the tools are used only in here and not
  // stored, so a later change of model needs a new painter.
  LookDisplay(const DisplayLook &look, DeviceDef *device, SizedDrawingTools *tools) : look_(look) {
    const int32_t w = tools->GetPageWidth();
    rect_ = {tools->ScaleX(look.left), tools->ScaleX(look.top), w - tools->ScaleX(look.right), 0};
    // Must follow the line that sets rect_, because the bottom hangs on the scaled top rather than
    // on the page height.
    rect_.bottom = rect_.top + tools->ScaleX(look.height);
    if (look.inner)
      inner_ = Shrunk(rect_, tools->ScaleX(5000), 0);
    font_.Reset(MakeFont("Arial", tools->ScaleX(look.font), false, false, 0));
    std::strncpy(name_, TmplShortName(device ? device->GetModelType() : -1), kShortName);
    // strncpy writes no terminator when the name has 19 characters or more. The array has one
    // place extra for it.
    name_[kShortName] = '\0';
  }
  void Draw(DrawContext *dc) override {
    // A negative index means no rectangle at all, neither fill nor border; only the text below is
    // drawn.
    if (look_.fillBrush >= 0) {
      if (!look_.outline)
        dc->selectobject(StockPen(kNullStock));
      dc->selectobject(GetGlobalGraphics()->GetPaletteBrush(look_.fillBrush));
      dc->rectangle(rect_.left, rect_.top, rect_.right, rect_.bottom);
      if (look_.inner) {
        dc->selectobject(GetGlobalGraphics()->GetPaletteBrush(3));
        dc->rectangle(inner_.left, inner_.top, inner_.right, inner_.bottom);
      }
    }
    dc->settextcolor(PaletteColour(look_.textColour));
    dc->setbkmode(kBkTransparent);
    dc->settextalign(kTaLeft | kTaTop);
    // The font has to be selected before the text is measured, or the centring would use the size
    // of another font.
    dc->selectobject(font_.Get());
    const QSize size = dc->textextent(name_);
    // Halves the leftover space: a rectangle from 8 to 92 and a text 30 wide start it at 8 + 27 =
    // 35. A text wider than the window gives a negative offset and sticks out on both sides.
    dc->textout(rect_.left + (rect_.right - rect_.left - size.width()) / 2,
                rect_.top + (rect_.bottom - rect_.top - size.height()) / 2, name_);
  }
  GrRect Rect() const override {
    switch (look_.clickable) {
    case Clickable::kDisplay:
      return rect_;
    case Clickable::kInner:
      return inner_;
    case Clickable::kNone:
      break;
    }
    // Reached for kNone: the empty rectangle tells the caller that there is no area to click.
    return {};
  }

private:
  const DisplayLook &look_;
  GrRect rect_{};
  GrRect inner_{};
  GdiHandle<DrawFont> font_;
  char name_[kShortName + 1] = {};
};

// Stands in where a picture has no display, so callers can draw it and ask for its rectangle
// without a null check.
class BlankDisplay final : public TmplDisplay {
public:
  void Draw(DrawContext *) override {}
  GrRect Rect() const override { return {}; }
};

} // namespace tmplpainters
} // namespace

using namespace tmplpainters;

const char *TmplShortName(int32_t model) {
  // Negative, too large and unnamed models all give an empty string, never null. LookDisplay
  // depends on this: it passes -1 when it has no device and copies the result unchecked.
  if (model < 0 || model >= kHwCoreCodes || !ShortHwCoreNames[static_cast<size_t>(model)])
    return "";
  return ShortHwCoreNames[static_cast<size_t>(model)];
}

// Like the other creators below, this hands a new object to the caller, who owns it. The wide
// inset without corner fill sets it apart from the two plates that follow.
TmplShell *CreateTmplShell_Rerov5(SizedDrawingTools *tools) { return new PlateShell(tools, 8000, false); }
TmplShell *CreateTmplShell_CORLA(SizedDrawingTools *tools) { return new PlateShell(tools, 1500, true); }
TmplShell *CreateTmplShell_MX9(SizedDrawingTools *tools) { return new PlateShell(tools, 1500, true); }
TmplShell *CreateTmplShell_R4(SizedDrawingTools *tools) { return new ModuleShell(tools); }
TmplShell *CreateTmplShell_RAVEL6(SizedDrawingTools *tools) { return new ModuleShell(tools); }
TmplShell *CreateTmplShell_RAVEL6D(SizedDrawingTools *tools) { return new ModuleShell(tools); }
TmplShell *CreateTmplShell_Dunmore(SizedDrawingTools *tools) { return new ModuleShell(tools); }
TmplShell *CreateTmplShell_ESP32_SABER(SizedDrawingTools *tools) { return new ModuleShell(tools); }
TmplShell *CreateTmplShell_Harrow(SizedDrawingTools *tools) { return new WallUnitShell(tools, 8500); }
TmplShell *CreateTmplShell_Hamlin(SizedDrawingTools *tools) { return new WallUnitShell(tools, 8500); }
TmplShell *CreateTmplShell_HarrowE(SizedDrawingTools *tools) { return new WallUnitShell(tools, 8500); }
TmplShell *CreateTmplShell_MARLO6(SizedDrawingTools *tools) { return new WallUnitShell(tools, 8500); }
// With 4000 the gap below the face equals the gaps at its sides; the 8500 of the other wall units
// leaves a deeper strip at the bottom.
TmplShell *CreateTmplShell_ZOZUV6(SizedDrawingTools *tools) { return new WallUnitShell(tools, 4000); }

TmplDisplay *CreateTmplDisplay_Rerov5ABCD(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kRerov5ABCD, d, t); }
TmplDisplay *CreateTmplDisplay_Rerov5E(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kRerov5E, d, t); }
TmplDisplay *CreateTmplDisplay_Quern6(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kQuern6, d, t); }
TmplDisplay *CreateTmplDisplay_R4(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kNamePlate, d, t); }
TmplDisplay *CreateTmplDisplay_RAVEL6(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kNamePlate, d, t); }
TmplDisplay *CreateTmplDisplay_Dunmore(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kNamePlate, d, t); }
TmplDisplay *CreateTmplDisplay_RAVEL6D(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kSideWindow, d, t); }
TmplDisplay *CreateTmplDisplay_ESP32_SABER(DeviceDef *d, SizedDrawingTools *t) {
  return new LookDisplay(kSideWindow, d, t);
}
TmplDisplay *CreateTmplDisplay_Harrow(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kWallWindow, d, t); }
TmplDisplay *CreateTmplDisplay_Hamlin(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kWallWindow, d, t); }
TmplDisplay *CreateTmplDisplay_HarrowE(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kWallWindow, d, t); }
TmplDisplay *CreateTmplDisplay_CORLA(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kCorla, d, t); }
TmplDisplay *CreateTmplDisplay_MX9(DeviceDef *d, SizedDrawingTools *t) { return new LookDisplay(kMX9, d, t); }
TmplDisplay *CreateTmplDisplayBlank() { return new BlankDisplay; }
