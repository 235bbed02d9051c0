// The arrow glyphs and the annotation balloon: the arrow's measures, a table
// of (kind, direction, head only, text at tip, scale) against the glyph's
// size, where it lies about its anchor and the colour of its arrow; the text's
// colour and weight, the erasing of both placements and the resource sets
// shared per size and scale. The balloon's measures, its place about the
// anchor in the six directions, the header's pen and brush, its pointers,
// the close box and its hit test, and the line moved when line 3 is blank.
#include "graphics/GrArrow.h"
#include "graphics/ValueObjectsTestKit.h"

#include <memory>
#include <string>

namespace {

constexpr int32_t kSize = 6000;
constexpr ColorRef kMaroon = RGBRef(128, 8, 8), kNavy = RGBRef(8, 8, 128), kGrey = RGBRef(128, 128, 128);
constexpr ColorRef kLavender = RGBRef(128, 128, 192), kRose = RGBRef(192, 128, 128), kWhite = RGBRef(255, 255, 255);

TEST(GrArrowTest, MeasuresOfTheSize) {
  auto tools = ToolsOfScale(1000);
  // a = 4500: AW = X(4500), HH = X(2250), SL = X(5490), SW = X(1125), GAP = X(1350).
  const GrArrowMeasures m = ArrowMeasures(*tools, kSize);
  EXPECT_EQ(m.aw, 45);
  EXPECT_EQ(m.hh, 23);
  EXPECT_EQ(m.sl, 55);
  EXPECT_EQ(m.sw, 11);
  EXPECT_EQ(m.al, 78);
  EXPECT_EQ(m.gap, 14);
  const GrArrowMeasures none = ArrowMeasures(*tools, 0);
  EXPECT_EQ(none.aw, 0);
  EXPECT_EQ(none.al, 0);
}

/// The width of the text in the arrow's font at the tools' scale.
int32_t TextWidth(const SizedDrawingTools &tools, const char *text, bool bold) {
  const int32_t fh = std::max(tools.ScaleX(3920), 4);
  std::unique_ptr<DrawFont> font(MakeFont(fh > 7 ? "Arial" : "Small Fonts", fh, bold, false, 0));
  QImage image(4, 4, QImage::Format_RGB32);
  DrawContext dc(&image);
  dc.selectobject(font.get());
  return dc.textextent(text).width();
}

/// Whether every pixel outside the rectangle is as striped, row by row.
bool StripesOutside(const StripedPage &page, const QRect &r) {
  for (int32_t y = 0; y < page.image.height(); ++y) {
    const QRgb stripe = 0xFF000000u | qRgb(RefRed(StripedPage::Stripe(y)), RefGreen(StripedPage::Stripe(y)),
                                           RefBlue(StripedPage::Stripe(y)));
    const auto *row = reinterpret_cast<const QRgb *>(page.image.constScanLine(y));
    const bool across = y >= r.top() && y <= r.bottom();
    for (int32_t x = 0; x < page.image.width(); ++x)
      if (row[x] != stripe && !(across && x >= r.left() && x <= r.right()))
        return false;
  }
  return true;
}

/// The image's colour and the palette of its text by kind.
ColorRef ArrowColour(int32_t kind) {
  switch (kind) {
  case 0: return kMaroon;
  case 1: return kNavy;
  case 3: return kLavender;
  case 4: return kRose;
  default: return kGrey;
  }
}

/// A point of the arrow image pointing up (x across, y from the tip),
/// placed as the direction turns it in a glyph whose arrow is length long.
QPoint Turned(int32_t direction, QPoint up, int32_t aw, int32_t length) {
  switch (direction) {
  case 0: return {up.y(), up.x()};
  case 1: return {length - 1 - up.y(), aw - 1 - up.x()};
  case 2: return {aw - 1 - up.x(), up.y()};
  default: return {up.x(), length - 1 - up.y()};
  }
}

TEST(GrArrowTest, GlyphSizePlaceAndColourByKindDirectionAndScale) {
  for (int32_t scale : {1000, 1600}) {
    auto tools = ToolsOfScale(scale);
    const GrArrowMeasures m = ArrowMeasures(*tools, kSize);
    for (const char *text : {"", "DI1"}) {
      const int32_t widths[2] = {TextWidth(*tools, text, false), TextWidth(*tools, text, true)};
      for (int32_t kind : {0, 1, 2, 3, 4, 5, 6, 9})
        for (int32_t direction = 0; direction < 4; ++direction)
          for (bool headOnly : {false, true})
            for (bool textAtTip : {false, true}) {
              const std::string what = std::to_string(scale) + " '" + text + "' kind " + std::to_string(kind) +
                                       " dir " + std::to_string(direction) + (headOnly ? " head" : " full") +
                                       (textAtTip ? " tip" : " tail");
              std::unique_ptr<GrArrow> arrow(
                  CreateGrArrow(text, textAtTip, direction, kind, headOnly, tools.get(), kSize));
              const int32_t cx = widths[kind != 2];
              const int32_t length = headOnly ? m.hh : m.al;
              const bool across = direction <= 1;
              const int32_t w = across ? m.gap + cx + length : m.aw;
              const int32_t h = across ? m.aw : m.gap + cx + length;
              ASSERT_EQ(arrow->GetWidth(), w) << what;
              ASSERT_EQ(arrow->GetHeight(), h) << what;
              // The place and colour with a text only: the empty one moves
              // nothing but the size.
              if (!*text)
                continue;
              for (bool anchorAfter : {false, true}) {
                // The glyph's top-left for the anchor (ax, ay).
                const int32_t ax = w + 8, ay = h + 8;
                const int32_t gx = ax + (across ? (anchorAfter ? 0 : -w) : -(w / 2));
                const int32_t gy = ay + (across ? -(h / 2) : (anchorAfter ? 0 : -h));
                StripedPage page(2 * w + 16, 2 * h + 16);
                arrow->Draw(&page.dc, ax, ay, anchorAfter);
                ASSERT_TRUE(StripesOutside(page, QRect(gx, gy, w, h))) << what << " after " << anchorAfter;
                if (headOnly && kind >= 5 && kind <= 6)
                  continue;
                // Where the arrow lies in the glyph.
                const bool textFirst = (direction == 0 || direction == 2) == textAtTip;
                const QPoint arrowAt = !textFirst ? QPoint(0, 0) : across ? QPoint(cx + m.gap, 0) : QPoint(0, cx + m.gap);
                const bool striped = kind == 5 || kind == 6;
                // The middle of the shaft, or two thirds down the head.
                const QPoint inUp = headOnly ? QPoint(m.aw / 2, 2 * m.hh / 3) : QPoint(m.aw / 2, m.hh + m.sl / 2);
                const QPoint at = arrowAt + Turned(direction, inUp, m.aw, length) + QPoint(gx, gy);
                const ColorRef c = page.At(at.x(), at.y());
                if (striped)
                  EXPECT_TRUE(c == kMaroon || c == kWhite) << what << " " << Rgb{c};
                else
                  EXPECT_EQ(c, ArrowColour(kind)) << what << " " << Rgb{c};
              }
            }
    }
  }
}

TEST(GrArrowTest, StripedKindsKeepTheWholeArrowWhenHeadOnly) {
  auto tools = ToolsOfScale(1000);
  const GrArrowMeasures m = ArrowMeasures(*tools, kSize);
  for (int32_t kind : {5, 6}) {
    // Pointing up, text at the tail: the arrow at the glyph's top, its shaft
    // running on below the head into the gap and the text.
    std::unique_ptr<GrArrow> arrow(CreateGrArrow("", false, 2, kind, true, tools.get(), kSize));
    EXPECT_EQ(arrow->GetHeight(), m.gap + m.hh) << kind;
    StripedPage page(200, 200);
    arrow->Draw(&page.dc, 100, 100, true);
    const int32_t left = 100 - m.aw / 2;
    EXPECT_EQ(page.At(left + m.aw / 2, 100 + 2 * m.hh / 3), kNavy) << kind;
    const ColorRef shaft = page.At(left + m.aw / 2, 100 + m.hh + 1);
    EXPECT_EQ(shaft, kMaroon) << kind << " " << Rgb{shaft};
  }
  // The bands: maroon first from the shaft's top, alternating with white.
  std::unique_ptr<GrArrow> arrow(CreateGrArrow("", false, 2, 6, false, tools.get(), kSize));
  StripedPage page(200, 200);
  arrow->Draw(&page.dc, 100, 100, true);
  const int32_t band = std::max(m.sl / 12, 1), x = 100 - m.aw / 2 + m.aw / 2;
  for (int32_t b = 0; m.hh + (b + 1) * band < m.al; ++b)
    EXPECT_EQ(page.At(x, 100 + m.hh + b * band + band / 2), b % 2 ? kWhite : kMaroon) << b;
}

TEST(GrArrowTest, TextColourAndWeight) {
  auto tools = ToolsOfScale(1000);
  const GrArrowMeasures m = ArrowMeasures(*tools, kSize);
  struct Case {
    int32_t kind;
    ColorRef text;
  } const cases[] = {{0, kMaroon}, {1, kNavy}, {2, kGrey}, {3, kNavy}, {4, kMaroon}, {5, kNavy}, {6, kNavy}, {9, kGrey}};
  int32_t normalInk = 0, boldInk = 0;
  for (const Case &c : cases) {
    // Pointing left, the text behind the tail: it lies right of the arrow.
    std::unique_ptr<GrArrow> arrow(CreateGrArrow("WWW", false, 0, c.kind, false, tools.get(), kSize));
    StripedPage page(400, 100);
    arrow->Draw(&page.dc, 0, 50, true);
    const QRect textArea(m.al + m.gap, 0, arrow->GetWidth() - m.al - m.gap, 100);
    const QRect ink = InkOf(page.image, textArea, c.text);
    ASSERT_FALSE(ink.isEmpty()) << c.kind;
    int32_t n = 0;
    for (int32_t y = ink.top(); y <= ink.bottom(); ++y)
      for (int32_t x = ink.left(); x <= ink.right(); ++x)
        n += page.At(x, y) == c.text;
    if (c.kind == 2)
      normalInk = n;
    if (c.kind == 9)
      boldInk = n;
  }
  EXPECT_GT(boldInk, normalInk);
}

TEST(GrArrowTest, EraseCoversEitherPlacement) {
  auto tools = ToolsOfScale(1000);
  const ColorRef brushColour = RGBRef(1, 2, 3);
  DrawBrush brush(brushColour);
  for (int32_t direction = 0; direction < 4; ++direction) {
    std::unique_ptr<GrArrow> arrow(CreateGrArrow("AO2", direction % 2 == 0, direction, 1, false, tools.get(), kSize));
    StripedPage page(400, 400);
    arrow->Draw(&page.dc, 200, 200, false);
    arrow->Draw(&page.dc, 200, 200, true);
    arrow->Erase(&page.dc, 200, 200, &brush);
    for (int32_t y = 0; y < 400; ++y)
      for (int32_t x = 0; x < 400; ++x)
        ASSERT_TRUE(page.Untouched(x, y) || page.At(x, y) == brushColour) << direction << " " << x << "," << y;
  }
}

TEST(GrArrowTest, ResourceSetsPerSizeAndScaleAndDirectionsOutOfRange) {
  auto tools = ToolsOfScale(1000);
  auto other = ToolsOfScale(1200);
  std::unique_ptr<GrArrow> a(CreateGrArrow("A", true, 0, 1, false, tools.get(), kSize));
  std::unique_ptr<GrArrow> b(CreateGrArrow("B", false, 3, 4, true, tools.get(), kSize));
  EXPECT_EQ(a->SharedResources(), b->SharedResources());
  std::unique_ptr<GrArrow> c(CreateGrArrow("C", true, 0, 1, false, tools.get(), kSize + 400));
  EXPECT_NE(c->SharedResources(), a->SharedResources());
  std::unique_ptr<GrArrow> d(CreateGrArrow("D", true, 0, 1, false, other.get(), kSize + 400));
  EXPECT_NE(d->SharedResources(), c->SharedResources());
  // The older sets live on with their arrows.
  StripedPage page(300, 200);
  a->Draw(&page.dc, 150, 100, false);
  EXPECT_FALSE(page.UntouchedOutside(QRect()));
  for (int32_t direction : {-1, 4, 1000}) {
    std::unique_ptr<GrArrow> odd(CreateGrArrow("X", true, direction, 1, false, tools.get(), kSize));
    EXPECT_EQ(odd->GetWidth(), 0);
    EXPECT_EQ(odd->GetHeight(), 0);
    StripedPage blank(100, 100);
    odd->Draw(&blank.dc, 50, 50, false);
    odd->Erase(&blank.dc, 50, 50, GetGlobalGraphics()->GetPaletteBrush(1));
    EXPECT_TRUE(blank.UntouchedOutside(QRect()));
  }
  // Sizes no caller passes build nothing large.
  std::unique_ptr<GrArrow> huge(CreateGrArrow("X", true, 0, 1, false, tools.get(), INT32_MAX));
  EXPECT_LE(int64_t{huge->GetWidth()} * huge->GetHeight(), int64_t{4096} * 4096);
}

// ------------------------------------------------------------ balloon

struct Balloon {
  int32_t W, H1, H2, H3, P, R, B, LW, r, d, m;
  Balloon(const SizedDrawingTools &t, double f) {
    const auto F = [&](int32_t n) { return t.ScaleX(static_cast<int32_t>(n * f)); };
    W = F(13000);
    H1 = F(3000);
    H2 = F(3000);
    H3 = F(5000);
    P = F(1500);
    R = std::max(F(1000), 3);
    B = std::max(F(1800), 5);
    LW = std::clamp(B / 9, 1, 9);
    r = std::max(F(1000), 2);
    d = 2 * r;
    m = std::max(F(500), 1);
  }
  int32_t Ht() const { return H1 + H2 + H3; }
};

TEST(GrAnnotatorTest, MeasuresAndPlaceInTheSixDirections) {
  for (double factor : {1.0, 0.6}) {
    auto tools = ToolsOfScale(1000);
    std::unique_ptr<GrAnnotator> balloon(CreateGrAnnotator(tools.get(), factor));
    const Balloon b(*tools, factor);
    EXPECT_EQ(balloon->GetWidth(), b.W);
    EXPECT_EQ(balloon->GetHeight(), b.Ht() + b.P + 2 * b.R);
    const int32_t x = 300, y = 300;
    for (int32_t direction = 0; direction < 6; ++direction) {
      StripedPage page(600, 600);
      QPoint tl;
      EXPECT_EQ(balloon->DrawBackground(&tl, &page.dc, x, y, direction, GetGlobalGraphics()->GetPaletteBrush(11)), &tl);
      // Centred on the anchor, or extending right or left of it.
      if (direction == 1 || direction == 4)
        EXPECT_EQ(tl.x() + b.W / 2, x) << direction;
      else if (direction == 0 || direction == 3)
        EXPECT_TRUE(tl.x() < x && x < tl.x() + b.W / 3) << direction;
      else
        EXPECT_TRUE(tl.x() + 3 * b.W / 4 < x && x < tl.x() + b.W) << direction;
      // Above the anchor, or below it, the pointer and dot between.
      if (direction <= 2)
        EXPECT_EQ(tl.y() + b.Ht() + b.P + 2 * b.R, y) << direction;
      else
        EXPECT_EQ(tl.y(), y + b.P + 2 * b.R) << direction;
      EXPECT_EQ(page.At(tl.x() + b.W / 2, tl.y() + b.Ht() / 2), RGBRef(255, 255, 0)) << direction;
      EXPECT_TRUE(page.Untouched(x, y));
      EXPECT_TRUE(page.UntouchedOutside(QRect(tl, QSize(b.W, b.Ht())))) << direction;
    }
    // Directions out of range draw nothing.
    for (int32_t direction : {-1, 6}) {
      StripedPage page(600, 600);
      QPoint tl(-5, -5);
      balloon->DrawBackground(&tl, &page.dc, x, y, direction, GetGlobalGraphics()->GetPaletteBrush(11));
      EXPECT_EQ(tl, QPoint(x, y));
      balloon->Draw(&page.dc, x, y, GetGlobalGraphics()->GetPaletteBrush(0), direction, true, "T", "a", "b", "c", "d",
                    true, true);
      EXPECT_TRUE(page.UntouchedOutside(QRect()));
    }
  }
}

TEST(GrAnnotatorTest, HeaderPointerDotAndCloseBox) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrAnnotator> balloon(CreateGrAnnotator(tools.get(), 1.0));
  const Balloon b(*tools, 1.0);
  struct Look {
    bool blue, highlighted;
    ColorRef brush;
  } const looks[] = {{true, true, kNavy}, {true, false, kLavender}, {false, true, kMaroon}, {false, false, kRose}};
  const ColorRef dot = RGBRef(0, 0, 0);
  const int32_t x = 300, y = 300;
  for (int32_t direction = 0; direction < 6; ++direction)
    for (const Look &look : looks)
      for (bool closeBox : {false, true}) {
        StripedPage page(600, 600);
        balloon->Draw(&page.dc, x, y, GetGlobalGraphics()->GetPaletteBrush(0), direction, look.blue, "", "", "", "",
                      "", look.highlighted, closeBox);
        QPoint tl;
        balloon->DrawBackground(&tl, nullptr, x, y, direction, nullptr);
        const int32_t L = tl.x(), T = tl.y();
        EXPECT_EQ(page.At(x, y), dot);
        EXPECT_EQ(page.At(L + b.W / 2, T + b.H1 / 2), look.brush) << direction;
        EXPECT_EQ(page.At(L + b.W / 2, T + b.H1 + b.H2), kWhite) << direction;
        // The pointer: below the body above the anchor, above the header
        // below it; nothing on the other side.
        const int32_t tipX = direction % 3 == 0 ? (direction == 0 ? L + b.P : L + b.d + b.P)
                             : direction % 3 == 1 ? L + b.W / 2
                                                  : L + b.W - b.P;
        const int32_t inside = direction <= 2 ? T + b.Ht() + b.P / 2 : T - b.P / 2;
        const int32_t outside = direction <= 2 ? T - b.P / 2 : T + b.Ht() + b.P / 2;
        EXPECT_FALSE(page.Untouched(tipX, inside)) << direction;
        EXPECT_TRUE(page.Untouched(tipX, outside)) << direction;
        // The close box's left edge in the white close pen.
        const int32_t boxLeft = L + b.W - b.B - b.m, boxTop = T + b.m;
        EXPECT_EQ(page.At(boxLeft, boxTop + b.B / 2) == kWhite, closeBox) << direction;
      }
  // The hit test: left and top edges in, right and bottom out.
  const int32_t L = 40, T = 70, cl = L + b.W - b.B - b.m, ct = T + b.m;
  EXPECT_TRUE(balloon->HitClose(L, T, cl, ct));
  EXPECT_TRUE(balloon->HitClose(L, T, cl + b.B - 1, ct + b.B - 1));
  EXPECT_FALSE(balloon->HitClose(L, T, cl + b.B, ct));
  EXPECT_FALSE(balloon->HitClose(L, T, cl, ct + b.B));
  EXPECT_FALSE(balloon->HitClose(L, T, cl - 1, ct));
  EXPECT_FALSE(balloon->HitClose(L, T, cl, ct - 1));
}

TEST(GrAnnotatorTest, BlankLineThreeMovesLineTwoDown) {
  auto tools = ToolsOfScale(1000);
  std::unique_ptr<GrAnnotator> balloon(CreateGrAnnotator(tools.get(), 1.0));
  int32_t tops[2] = {};
  const char *line3s[2] = {"x", " \t"};
  for (int32_t i = 0; i < 2; ++i) {
    StripedPage page(600, 600);
    balloon->Draw(&page.dc, 300, 300, GetGlobalGraphics()->GetPaletteBrush(0), 4, true, "Supply", "21.5 C",
                  line3s[i], "", "", true, false);
    const QRect ink = InkOf(page.image, page.image.rect(), kLavender);
    ASSERT_FALSE(ink.isEmpty());
    tops[i] = ink.top();
  }
  EXPECT_EQ(tops[1] - tops[0], tools->ScaleX(1000));
}

} // namespace
