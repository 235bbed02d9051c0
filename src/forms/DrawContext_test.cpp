/*
 * Draws small shapes, text and pictures through a DrawContext and compares the pixels that land
 * with pictures written as rows of characters, with probed colours, or with a second drawing of
 * the same thing. One table of drawing calls feeds two tests: the first checks exact pixels, the
 * second repeats the calls on a bottom-up image and expects the same picture with its rows
 * reversed. The tests of masked brushes and image copies take a polygon clip as the reference and
 * require an equal image under a rectangle clip. The fixture sets up the application before each
 * test, since Qt's fonts need one, and images are filled before their pixels are compared because
 * a new QImage holds undefined pixels.
 */
#include "forms/DrawContext.h"
#include "forms/CellFont.h"
#include "forms/DrawObjects.h"

#include "forms/HSplitterqn.h"
#include "forms/ScaledFont.h"
#include "forms/testkit/FormHarness.h"
#include "tools/DrawGallery.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainterPath>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

// Pictures in the table have to fit in 16 x 16, and coordinate 16 is the first one outside the
// image.
constexpr int kDrawSide = 16;
constexpr ColorRef kDrawInk = RGBRef(0, 0, 0);

/// The image as rows of '#' (not white) and '.' (white), trailing white
/// rows and columns cut off.
std::vector<std::string> DrawnPicture(const QImage &image, bool bottomUp = false) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    // With a height of 16, a bottom-up image is read from row 15 back to row 0, so the first
    // string is the top of the picture for either layout.
    const int row = bottomUp ? image.height() - 1 - y : y;
    std::string line;
    for (int x = 0; x < image.width(); ++x)
      line += (image.pixel(x, row) & 0xFFFFFF) == 0xFFFFFF ? '.' : '#';
    // An all-white line finds nothing and gets npos, which plus one wraps to 0, so the whole line
    // is erased. In "..##...." the last mark is at 3 and the cut starts at 4.
    line.erase(line.find_last_not_of('.') + 1);
    rows.push_back(line);
  }
  // Only blank rows at the end go. Blank rows above the drawing stay as empty strings, so an index
  // into the result is still the y coordinate, and an untouched image gives an empty vector.
  while (!rows.empty() && rows.back().empty())
    rows.pop_back();
  return rows;
}

QImage WhiteImage() {
  // RGB32 has no meaningful alpha, which is why comparisons in these tests mask a pixel with
  // 0xFFFFFF.
  QImage image(kDrawSide, kDrawSide, QImage::Format_RGB32);
  image.fill(Qt::white);
  return image;
}

class DrawContextTest : public ::testing::Test {
protected:
  void SetUp() override { EnsureFormsApplication(); }
};

// One drawing call or short sequence with the picture it must leave. The tests set a black pen and
// a black brush before calling draw, so an entry that needs something else has to change it
// itself, and an empty pixels list means that nothing may be drawn.
struct DrawPrimitive {
  const char *name;
  std::function<void(DrawContext &)> draw;
  std::vector<std::string> pixels;
};

const std::vector<DrawPrimitive> &DrawPrimitives() {
  // Built on the first call and shared by both tests, so an entry must not keep state between its
  // runs.
  static const std::vector<DrawPrimitive> table = {
      {"horizontal line leaves out its end", [](DrawContext &dc) { dc.line(1, 1, 5, 1); }, {"", ".####"}},
      {"line drawn right to left", [](DrawContext &dc) { dc.line(5, 0, 1, 0); }, {"..####"}},
      {"vertical line", [](DrawContext &dc) { dc.line(2, 0, 2, 3); }, {"..#", "..#", "..#"}},
      {"diagonal line", [](DrawContext &dc) { dc.line(0, 0, 4, 4); }, {"#", ".#", "..#", "...#"}},
      {"shallow line", [](DrawContext &dc) { dc.line(0, 0, 6, 2); }, {"##", "..###", ".....#"}},
      {"line of no length draws nothing", [](DrawContext &dc) { dc.line(3, 3, 3, 3); }, {}},
      {"moveto and lineto",
       [](DrawContext &dc) {
         // The first line sets columns 0 to 2 of row 0. The corner (3,0) comes from the second
         // line, which starts there and stops before (3,3).
         dc.moveto(0, 0);
         dc.lineto(3, 0);
         dc.lineto(3, 3);
       },
       {"####", "...#", "...#"}},
      {"polyline leaves out its last point",
       [](DrawContext &dc) {
         // The inner corner (2,2) is set because the second segment starts on it; only (2,0),
         // where nothing follows, is missing.
         const QPoint p[] = {{0, 2}, {2, 2}, {2, 0}};
         dc.polyline(p, 3);
       },
       {"", "..#", "###"}},
      {"rectangle outline",
       [](DrawContext &dc) {
         // The black brush set beforehand would fill the middle and hide the outline. Right and
         // bottom are exclusive: 1 to 5 and 1 to 4 give columns 1 to 4 and rows 1 to 3.
         dc.setnullbrush();
         dc.rectangle(1, 1, 5, 4);
       },
       {"", ".####", ".#..#", ".####"}},
      {"rectangle without pen is one smaller",
       [](DrawContext &dc) {
         // The same corners as the outlined rectangle now cover only columns 1 to 3 and rows 1 to
         // 2, one less each way.
         dc.setpen(kDrawInk, 1, kPsNull);
         dc.setbrush(kDrawInk);
         dc.rectangle(1, 1, 5, 4);
       },
       {"", ".###", ".###"}},
      {"filled rectangle", [](DrawContext &dc) { dc.fillrect(QRect(2, 2, 3, 2), kDrawInk); }, {"", "", "..###", "..###"}},
      {"frame", [](DrawContext &dc) { dc.framerect(QRect(0, 0, 4, 3), kDrawInk); }, {"####", "#..#", "####"}},
      {"pixel", [](DrawContext &dc) { dc.setpixel(3, 1, kDrawInk); }, {"", "...#"}},
      {"polygon without pen",
       [](DrawContext &dc) {
         dc.setpen(kDrawInk, 1, kPsNull);
         dc.setbrush(kDrawInk);
         // Corners at 0 and 3 enclose three pixels each way; column 3 and row 3 would belong to
         // the outline, which the null pen leaves out.
         const QPoint p[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
         dc.polygon(p, 4);
       },
       {"###", "###", "###"}},
      {"polygon outline closes",
       [](DrawContext &dc) {
         dc.setnullbrush();
         // Nothing in the list returns to the start. Columns 1 and 2 of row 1 are set only by the
         // added edge from (3,2) back to (0,0).
         const QPoint p[] = {{0, 0}, {3, 0}, {3, 2}};
         dc.polygon(p, 3);
       },
       {"####", ".###", "...#"}},
      {"origin moves what follows",
       [](DrawContext &dc) {
         // The origin is added to later coordinates, so logical (0,0) lands on pixel (2,1).
         dc.setorigin(2, 1);
         dc.fillrect(QRect(0, 0, 2, 1), kDrawInk);
       },
       {"", "..##"}},
      {"clip cuts a line",
       [](DrawContext &dc) {
         // Columns 1 to 3 of a ten-pixel line remain, so the clip's right side is exclusive as
         // well.
         dc.setcliprect(QRect(1, 0, 3, 16));
         dc.line(0, 0, 10, 0);
       },
       {".###"}},
      {"empty clip draws nothing",
       [](DrawContext &dc) {
         // An empty rectangle is a clip that lets nothing through. It must not be taken as a
         // request to remove the clip.
         dc.setcliprect(QRect());
         dc.fillrect(QRect(0, 0, 4, 4), kDrawInk);
       },
       {}},
      {"restore undoes origin and clip",
       [](DrawContext &dc) {
         // If the origin survived the restore, the fill would start at (5,5); if the clip did, at
         // most one of its two pixels would show.
         dc.save();
         dc.setorigin(5, 5);
         dc.setcliprect(QRect(0, 0, 1, 1));
         dc.restore();
         dc.fillrect(QRect(0, 0, 2, 1), kDrawInk);
       },
       {"##"}},
      {"ellipse with a pen",
       [](DrawContext &dc) { dc.ellipse(0, 0, 6, 6); },
       {".####", "######", "######", "######", "######", ".####"}},
      {"ellipse without pen is one smaller",
       [](DrawContext &dc) {
         dc.setpen(kDrawInk, 1, kPsNull);
         dc.ellipse(0, 0, 6, 6);
       },
       {".###", "#####", "#####", "#####", ".###"}},
      {"round rectangle with a pen",
       [](DrawContext &dc) { dc.roundrect(0, 0, 8, 6, 4, 4); },
       {".######", "########", "########", "########", "########", ".######"}},
      {"round rectangle without pen is one smaller",
       [](DrawContext &dc) {
         // The box shrinks from 8 x 6 to 7 x 5 while the rounding still takes a single pixel off
         // each corner.
         dc.setpen(kDrawInk, 1, kPsNull);
         dc.roundrect(0, 0, 8, 6, 4, 4);
       },
       {".#####", "#######", "#######", "#######", ".#####"}},
      {"polygon takes the selected brush",
       [](DrawContext &dc) {
         // Pen and brush are both black beforehand, so the pen has to go for the size of the
         // result to show that the brush alone painted it.
         dc.selectobject(StockPen(kNullStock));
         dc.selectobject(StockBrush(kBlackStock));
         const QPoint p[] = {{1, 1}, {4, 1}, {4, 3}, {1, 3}};
         dc.polygon(p, 4);
       },
       {"", ".###", ".###"}},
      {"wide pen is wider", [](DrawContext &dc) {
         // Unlike the thin line, the wide one covers its end point too: columns 4 to 8 grow by one
         // on each side to 3 to 9, and row 4 grows to rows 3 to 5.
         dc.setpen(kDrawInk, 3);
         dc.line(4, 4, 8, 4);
       },
       {"", "", "", "...#######", "...#######", "...#######"}},
  };
  return table;
}

TEST_F(DrawContextTest, AliasedPrimitivesSetExactlyTheirPixels) {
  for (const DrawPrimitive &p : DrawPrimitives()) {
    // A new image and context for each entry keep pens, clips and origins of one entry from
    // reaching the next.
    QImage image = WhiteImage();
    {
      DrawContext dc(&image);
      dc.setpen(kDrawInk);
      dc.setbrush(kDrawInk);
      p.draw(dc);
    }
    // EXPECT rather than ASSERT lets the remaining entries run after a mismatch, and the name
    // tells which one failed.
    EXPECT_EQ(DrawnPicture(image), p.pixels) << p.name;
  }
}

TEST_F(DrawContextTest, BottomUpImagesGetTheSamePictureRowsReversed) {
  for (const DrawPrimitive &p : DrawPrimitives()) {
    QImage top = WhiteImage(), bottom = WhiteImage();
    {
      DrawContext a(&top);
      // The last argument makes logical row 0 the last row in memory; the null pointer before it
      // means that no palette is given.
      DrawContext b(&bottom, nullptr, true);
      for (DrawContext *dc : {&a, &b}) {
        dc->setpen(kDrawInk);
        dc->setbrush(kDrawInk);
        p.draw(*dc);
      }
    }
    // Only the two orientations are compared here. That the picture itself is right is settled by
    // the test of exact pixels.
    EXPECT_EQ(DrawnPicture(bottom, true), DrawnPicture(top)) << p.name;
  }
}

TEST_F(DrawContextTest, IndexColoursComeFromThePalette) {
  QRgb palette[256];
  // Red rises and green falls with the index, so a lookup of a neighbouring entry gives a
  // different colour. Index 3 gives red 3 and green 252.
  for (int i = 0; i < 256; ++i)
    palette[i] = qRgb(i, 255 - i, 7);
  QImage image = WhiteImage();
  DrawContext dc(&image, palette);
  dc.fillrect(QRect(0, 0, 1, 1), IndexRef(3));
  // A colour given as RGB has to pass unchanged although the context holds a palette.
  dc.fillrect(QRect(1, 0, 1, 1), RGBRef(10, 20, 30));
  EXPECT_EQ(dc.pixel(0, 0), RGBRef(3, 252, 7));
  EXPECT_EQ(dc.pixel(1, 0), RGBRef(10, 20, 30));
  // Reading one step outside the image, to the left or below, gives 0xFFFFFFFF instead of a
  // colour.
  EXPECT_EQ(dc.pixel(-1, 0), 0xFFFFFFFFu);
  EXPECT_EQ(dc.pixel(0, kDrawSide), 0xFFFFFFFFu);
}

TEST_F(DrawContextTest, HatchesAndBackgroundMode) {
  for (int mode : {kBkOpaque, kBkTransparent}) {
    QImage image = WhiteImage();
    DrawContext dc(&image);
    // Hatch lines, background and untouched paper get three different greys, so a pixel can fall
    // into one of the counters only.
    dc.setbkcolor(RGBRef(128, 128, 128));
    dc.setbkmode(mode);
    dc.sethatchbrush(kHsDiagCross, RGBRef(224, 224, 224));
    // Without a colour argument the fill takes the current brush, here the hatch.
    dc.fillrect(QRect(0, 0, 16, 16));
    int hatch = 0, back = 0, white = 0;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const ColorRef c = dc.pixel(x, y);
        hatch += c == RGBRef(224, 224, 224);
        back += c == RGBRef(128, 128, 128);
        white += c == RGBRef(255, 255, 255);
      }
    EXPECT_GT(hatch, 0) << mode;
    // All 16 x 16 pixels must be in one of the three counts, so a blended or misread colour makes
    // the sum fall short.
    EXPECT_EQ(hatch + back + white, 256) << mode;
    // Opaque mode paints the gaps between the hatch lines in the background colour; transparent
    // mode leaves the white paper there.
    EXPECT_EQ(back > 0, mode == kBkOpaque) << mode;
    EXPECT_EQ(white > 0, mode == kBkTransparent) << mode;
  }
}

TEST_F(DrawContextTest, TextStaysInsideItsExtent) {
  QImage image(64, 32, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  // An opaque background would colour the whole cell, and the loop below could no longer tell ink
  // from paper.
  dc.setbkmode(kBkTransparent);
  dc.settextcolor(RGBRef(255, 0, 0));
  const QSize extent = dc.textextent("Hg");
  // An empty extent would make the later checks meaningless, so the test stops here.
  ASSERT_GT(extent.width(), 0);
  dc.textout(4, 2, "Hg");
  int inked = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) {
      const ColorRef c = dc.pixel(x, y);
      if (c == RGBRef(255, 255, 255))
        continue;
      ++inked;
      EXPECT_EQ(c, RGBRef(255, 0, 0)) << "no blended edges";
      EXPECT_TRUE(QRect(QPoint(4, 2), extent).contains(x, y)) << x << "," << y;
    }
  // Without this count the loop would pass on an image where no text had been drawn.
  EXPECT_GT(inked, 4);
}

TEST_F(DrawContextTest, ImagesBlitStretchAndLeaveTheKeyColourOut) {
  QImage source(2, 2, QImage::Format_RGB32);
  source.setPixel(0, 0, qRgb(255, 0, 0));
  source.setPixel(1, 0, qRgb(0, 255, 0));
  source.setPixel(0, 1, qRgb(0, 0, 255));
  source.setPixel(1, 1, qRgb(255, 0, 255)); // the key colour
  QImage image = WhiteImage();
  DrawContext dc(&image);
  // A plain copy carries the key colour along like any other; leaving it out is up to drawimage.
  dc.bitblt(0, 0, 2, 2, source, 0, 0);
  EXPECT_EQ(dc.pixel(1, 1), RGBRef(255, 0, 255));
  dc.drawimage(4, 0, source, RGBRef(255, 0, 255));
  EXPECT_EQ(dc.pixel(4, 0), RGBRef(255, 0, 0));
  // Source pixel (1,1) would land here. It has the key colour, so the white of the target remains.
  EXPECT_EQ(dc.pixel(5, 1), RGBRef(255, 255, 255));
  // Doubling turns each source pixel into a 2 x 2 block: (8,0) and (9,1) both come from source
  // (0,0), and (11,3) comes from (1,1).
  dc.stretchblt(QRect(8, 0, 4, 4), source, QRect(0, 0, 2, 2));
  EXPECT_EQ(dc.pixel(8, 0), RGBRef(255, 0, 0));
  EXPECT_EQ(dc.pixel(9, 1), RGBRef(255, 0, 0));
  EXPECT_EQ(dc.pixel(11, 3), RGBRef(255, 0, 255));
  dc.gradientfill(QRect(0, 8, 16, 2), RGBRef(0, 0, 0), RGBRef(255, 255, 255), false);
  // Sixteen columns share 255 levels, about 16 a column, so the limits let the end columns be
  // roughly one step away from pure black and white.
  EXPECT_LT(RefRed(dc.pixel(0, 8)), 20);
  EXPECT_GT(RefRed(dc.pixel(15, 9)), 235);
  // The colour runs from left to right, so the two rows must match.
  EXPECT_EQ(dc.pixel(7, 8), dc.pixel(7, 9));
}

TEST_F(DrawContextTest, FontsAreMadeForTheContextsDevice) {
  QImage printer(8, 8, QImage::Format_RGB32);
  printer.setDotsPerMeterX(11811); // 300 dots per inch
  printer.setDotsPerMeterY(11811);
  DrawContext dc(&printer);
  // 12 points are a sixth of an inch, which at 300 dots per inch is 50 pixels.
  EXPECT_EQ(CreatePointFont(dc, "arial", 12, 0).pixelSize(), 50);
  // The size counts in tenths of a point here: 120 gives the same 50 pixels as 12 points above.
  EXPECT_EQ(CreateScaledFont(dc, "arial", 120, 0, 0, true).pixelSize(), 50);
}

TEST_F(DrawContextTest, SelectedObjectsHandBackTheOnesBefore) {
  QImage image = WhiteImage();
  DrawContext dc(&image);
  DrawPen red(kPsSolid, 1, RGBRef(255, 0, 0));
  DrawBrush green(RGBRef(0, 255, 0));
  // A new context holds the stock black pen and white brush.
  EXPECT_EQ(dc.selectobject(&red), StockPen(kBlackStock));
  EXPECT_EQ(dc.selectobject(&green), StockBrush(kWhiteStock));
  // The corner shows the pen and the pixel inside it the brush, so the selected objects are really
  // drawn with and not just remembered.
  dc.rectangle(0, 0, 4, 4);
  EXPECT_EQ(dc.pixel(0, 0), RGBRef(255, 0, 0));
  EXPECT_EQ(dc.pixel(1, 1), RGBRef(0, 255, 0));
  // Save and restore bring back the selections.
  dc.save();
  // The red pen is the one held by the save above. Replacing it by value must not disturb that
  // saved selection.
  dc.setpen(RGBRef(0, 0, 255), 1, kPsSolid);
  // A pen set by value comes back as an object of the context's.
  DrawPen *value = dc.selectobject(StockPen(kNullStock));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->color, RGBRef(0, 0, 255));
  // The object the context made for the blue value can be selected again like a caller's own, and
  // the line drawn next proves that it took effect.
  EXPECT_EQ(dc.selectobject(value), StockPen(kNullStock));
  dc.line(0, 8, 3, 8);
  EXPECT_EQ(dc.pixel(0, 8), RGBRef(0, 0, 255));
  EXPECT_EQ(dc.selectobject(StockPen(kNullStock)), value) << "the same value, the same object";
  dc.setfont(QFont());
  // The two fonts differ in their escapement only, so reading 0 below shows that the earlier font
  // came back and not this one.
  DrawFont turned(QFont(), 900);
  DrawFont *font = dc.selectobject(&turned);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->escapement, 0);
  EXPECT_EQ(dc.selectobject(font), &turned);
  dc.restore();
  // Red is returned although blue and null pens were selected in between, which shows that restore
  // reached back to the pen held at save.
  EXPECT_EQ(dc.selectobject(StockPen(kWhiteStock)), &red);
  // A null pointer is accepted and hands back null instead of the pen held before.
  EXPECT_EQ(dc.selectobject(static_cast<DrawPen *>(nullptr)), nullptr);
  // Stock objects survive DeleteObject.
  DeleteObject(StockBrush(kBlackStock));
  EXPECT_EQ(StockBrush(kBlackStock)->color, 0u);
}

TEST_F(DrawContextTest, MemoryContextsDrawOnTheirSelectedBitmap) {
  // A context made without an image starts on a monochrome bitmap of its own, one pixel wide, so
  // there is something to hand back at the first selection.
  DrawContext memory;
  ASSERT_NE(memory.bitmap(), nullptr);
  EXPECT_TRUE(memory.bitmap()->mono());
  auto *picture = new DrawBitmap(8, 8);
  DrawBitmap *first = memory.selectobject(picture);
  EXPECT_TRUE(first && first->mono() && first->width() == 1);
  // The bitmap knows which context holds it, and that is what the refusal further down rests on.
  EXPECT_EQ(picture->selectedinto(), &memory);
  // The pen chosen before the bitmap stays.
  memory.selectobject(StockBrush(kWhiteStock));
  memory.fillrect(QRect(0, 0, 8, 8), RGBRef(10, 20, 30));
  memory.setpixel(2, 3, RGBRef(200, 100, 50));
  EXPECT_EQ(memory.pixel(2, 3), RGBRef(200, 100, 50));
  EXPECT_EQ(memory.pixel(0, 0), RGBRef(10, 20, 30));
  // Another context cannot take a selected bitmap.
  DrawContext other;
  EXPECT_EQ(other.selectobject(picture), nullptr);
  // Copied out to an image context.
  QImage image = WhiteImage();
  {
    DrawContext screen(&image);
    // Memory pixel (2,3) moves by (4,4) to (6,7). The expected 0xC86432 is its colour 200, 100, 50
    // in hexadecimal.
    screen.bitblt(4, 4, 8, 8, memory, 0, 0);
  }
  EXPECT_EQ(image.pixel(6, 7) & 0xFFFFFF, 0xC86432u);
  // Deleting the selected bitmap puts the context back on its own.
  DeleteObject(picture);
  EXPECT_EQ(memory.bitmap(), first);
  memory.fillrect(QRect(0, 0, 1, 1), RGBRef(255, 255, 255));
  EXPECT_EQ(memory.pixel(0, 0), RGBRef(255, 255, 255));
  // A monochrome context draws the nearer of black and white.
  DrawBitmap mono(4, 1, true);
  memory.selectobject(&mono);
  // Grey 200 is nearer to white and grey 100 nearer to black; both read back as the colour
  // actually stored.
  memory.setpixel(0, 0, RGBRef(200, 200, 200));
  memory.setpixel(1, 0, RGBRef(100, 100, 100));
  EXPECT_EQ(memory.pixel(0, 0), RGBRef(255, 255, 255));
  EXPECT_EQ(memory.pixel(1, 0), RGBRef(0, 0, 0));
  // The local bitmap goes out of scope before the context does, so the context is put back on its
  // own bitmap first.
  memory.selectobject(first);
}

TEST_F(DrawContextTest, MaskedCopiesKeepTheTargetUnderBlackMaskPixels) {
  // A 6 x 4 picture on the key colour, with a ring of other colours.
  constexpr ColorRef kKey = RGBRef(192, 192, 192);
  DrawContext source;
  DrawBitmap picture(6, 4);
  source.selectobject(&picture);
  source.fillrect(QRect(0, 0, 6, 4), kKey);
  // The marks lie at (0,0), (1,1), (2,2), (3,3), (4,0) and (5,1), so each row holds at least one
  // and the rest of the picture stays on the key colour.
  for (int x = 0; x < 6; ++x)
    source.setpixel(x, x % 4, RGBRef(x * 40, 255 - x * 40, 7));
  // The mask comes back as a new bitmap that the caller has to free, hence the unique_ptr.
  std::unique_ptr<DrawBitmap> mask(NewKeyMask(source, 6, 4, kKey));
  ASSERT_TRUE(mask);
  QImage image(16, 16, QImage::Format_RGB32);
  // The target's colour depends on the position, so a kept pixel that had been moved or
  // overwritten would show.
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      image.setPixel(x, y, qRgb(x * 16, y * 16, 99));
  const QImage before = image.copy();
  {
    DrawContext target(&image);
    target.maskblt(5, 7, 6, 4, source, 0, 0, *mask, 0, 0);
  }
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      const QRgb got = image.pixel(5 + x, 7 + y) & 0xFFFFFF;
      // The picture is the authority on which pixels should be kept, so the mask is checked
      // through its effect and not against itself.
      const QRgb from = picture.image().pixel(x, y) & 0xFFFFFF;
      if (from == 0xC0C0C0)
        EXPECT_EQ(got, before.pixel(5 + x, 7 + y) & 0xFFFFFF) << x << "," << y;
      else
        EXPECT_EQ(got, from) << x << "," << y;
    }
  // Through a clip (the painter's own path) the picture is the same.
  QImage clipped = before.copy();
  {
    DrawContext target(&clipped);
    // Origin (1,2) plus the position (4,5) used below gives the same (5,7) as before. The clip
    // starts at (-1,-2) for the same reason: it then spans the whole image and cuts nothing.
    target.setorigin(1, 2);
    target.setcliprect(QRect(-1, -2, 16, 16));
    target.maskblt(4, 5, 6, 4, source, 0, 0, *mask, 0, 0);
  }
  EXPECT_EQ(clipped, image);
  // Nothing outside the copied rectangle changes.
  int changed = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      changed += !QRect(5, 7, 6, 4).contains(x, y) && image.pixel(x, y) != before.pixel(x, y);
  EXPECT_EQ(changed, 0);
  // The mask itself: black exactly on the key colour.
  EXPECT_EQ(qGray(mask->image().pixel(0, 0)), 255);
  EXPECT_EQ(qGray(mask->image().pixel(1, 0)), 0);
}

TEST_F(DrawContextTest, BrushUnderAMaskIsTheSameStraightIntoTheRowsAsThroughThePainter) {
  // A 12 x 9 mask: a thick diagonal, a full row and single pixels, runs that
  // start and end at the edges.
  DrawBitmap mask(12, 9, true);
  {
    DrawContext m;
    m.selectobject(&mask);
    m.fillrect(QRect(0, 0, 12, 9), RGBRef(0, 0, 0));
    for (int i = 0; i < 9; ++i) {
      // Two neighbouring pixels in each row make the diagonal two wide. The last row sets columns
      // 8 and 9, still inside the twelve.
      m.setpixel(i, i, RGBRef(255, 255, 255));
      m.setpixel(i + 1, i, RGBRef(255, 255, 255));
    }
    m.fillrect(QRect(0, 4, 12, 1), RGBRef(255, 255, 255));
    m.setpixel(11, 0, RGBRef(255, 255, 255));
    m.setpixel(0, 8, RGBRef(255, 255, 255));
  }
  MaskRuns runs;
  // Runs are built once the mask is finished; they describe the mask as it is at this moment.
  runs.Build(mask);
  ASSERT_EQ(runs.height, 9);
  // The difference of two neighbouring starts is the number of runs in a row. Row 4 also holds
  // diagonal pixels, which must merge into the full run and not split it.
  EXPECT_EQ(runs.rowStart[5] - runs.rowStart[4], 1u) << "the full row is one run";
  constexpr ColorRef kBrush = RGBRef(201, 77, 13); // not a 5-bit colour: the conversion shows
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_RGB555}) {
    for (bool bottomUp : {false, true}) {
      // Draws the same masked brush with only the kind of clip and the prepared runs changed, so
      // images from two calls can be compared whole.
      const auto draw = [&](bool painterPath, const MaskRuns *with) {
        QImage image(16, 14, format);
        image.fill(Qt::white);
        DrawContext dc(&image, nullptr, bottomUp);
        dc.setorigin(1, 2);
        // The same clip either way; a polygon one leaves the work to the painter.
        const QRect clip(0, -1, 10, 9);
        if (painterPath) {
          // QRect::right() and bottom() name the last pixel inside, while a polygon corner lies on
          // the outer edge. The added one makes both clips cover the same 10 x 9 pixels.
          const QPoint corners[] = {clip.topLeft(), QPoint(clip.right() + 1, clip.top()),
                                    QPoint(clip.right() + 1, clip.bottom() + 1), QPoint(clip.left(), clip.bottom() + 1)};
          dc.setclippolygon(corners, 4);
        } else {
          dc.setcliprect(clip);
        }
        DrawBrush brush(kBrush);
        dc.selectobject(&brush);
        // With the origin the target covers columns 3 to 13, but the clip ends at column 10. Mask
        // columns 1 to 8 are left, so the copy starts inside the mask and is cut on the right.
        dc.brushblt(2, -1, 11, 9, mask, 1, 0, DrawContext::kRopBrushUnderMask, with);
        // The brush is a local that ends before the context, so it must not stay selected.
        dc.selectobject(StockBrush(kWhiteStock));
        return image;
      };
      const QImage reference = draw(true, nullptr);
      int set = 0;
      for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
          set += (reference.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      // Equal images prove nothing if all of them are blank, so the reference must hold a fair
      // number of painted pixels.
      EXPECT_GT(set, 15) << "the brush landed";
      EXPECT_EQ(draw(false, nullptr), reference) << format << " " << bottomUp;
      // The prepared runs may change how the mask is walked but not a single pixel of the result.
      EXPECT_EQ(draw(false, &runs), reference) << format << " " << bottomUp;
    }
  }
}

TEST_F(DrawContextTest, CopiesOfImagesAreTheSameStraightIntoTheRowsAsThroughThePainter) {
  QImage picture(12, 9, QImage::Format_RGB32);
  // Red follows the column and green the row, so a shift in either direction changes the colour.
  // Blue stays at 77, so no pixel is white and the count below can take white as untouched.
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x)
      picture.setPixel(x, y, qRgb(x * 20, y * 25, 77));
  for (bool targetBottomUp : {false, true}) {
    for (bool sourceBottomUp : {false, true}) {
      const auto copy = [&](bool painterPath) {
        QImage image(16, 14, QImage::Format_RGB32);
        image.fill(Qt::white);
        QImage held = picture.copy();
        // The source context works on its own copy of the picture, because the second copy below
        // reads the picture directly as an image.
        DrawContext source(&held, nullptr, sourceBottomUp);
        // A moved source origin shifts what is read: the source point (2,1) below is column 3, row
        // 1 of the held image.
        source.setorigin(1, 0);
        DrawContext dc(&image, nullptr, targetBottomUp);
        dc.setorigin(1, 2);
        // The same clip either way; a polygon one leaves the work to the painter.
        const QRect clip(0, -1, 10, 9);
        if (painterPath) {
          // The corners lie one past the last column and row, so the polygon encloses exactly the
          // pixels of the rectangle.
          const QPoint corners[] = {clip.topLeft(), QPoint(clip.right() + 1, clip.top()),
                                    QPoint(clip.right() + 1, clip.bottom() + 1), QPoint(clip.left(), clip.bottom() + 1)};
          dc.setclippolygon(corners, 4);
        } else {
          dc.setcliprect(clip);
        }
        // Partly off the source and partly outside the clip.
        dc.bitblt(-2, -1, 14, 10, source, 2, 1);
        // Source columns start at -1 and rows end at 10, of which only columns 0 to 3 and rows 6
        // to 8 exist. They would land on columns 8 to 11 and rows 7 to 9, and the clip takes
        // column 11 away.
        dc.bitblt(6, 5, 5, 5, picture, -1, 6);
        return image;
      };
      const QImage reference = copy(true);
      int copied = 0;
      for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x)
          copied += reference.pixel(x, y) != qRgb(255, 255, 255);
      // The first copy can reach 7 x 8 pixels and the second 3 x 3, 65 together, so the limit of
      // 40 fails when a large part is missing.
      EXPECT_GT(copied, 40) << "the picture landed";
      EXPECT_EQ(copy(false), reference) << targetBottomUp << " " << sourceBottomUp;
    }
  }
}

TEST_F(DrawContextTest, GradientsRunBetweenTheirPointsAndPadBeyond) {
  QImage image(32, 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  // Red climbs 160 levels over the 16 columns from 8 to 24, ten a column, so column 16 should hold
  // 80.
  dc.fillgradient(QRectF(0, 0, 32, 4), QPointF(8, 0), RGBRef(0, 0, 0), QPointF(24, 0), RGBRef(160, 0, 0));
  EXPECT_EQ(dc.pixel(0, 0), RGBRef(0, 0, 0)) << "padded before";
  EXPECT_EQ(dc.pixel(8, 0), RGBRef(0, 0, 0));
  EXPECT_NEAR(RefRed(dc.pixel(16, 1)), 80, 2);
  EXPECT_EQ(dc.pixel(31, 3), RGBRef(160, 0, 0)) << "padded after";
  EXPECT_EQ(dc.pixel(16, 4), RGBRef(255, 255, 255)) << "only the rectangle";
  // A pie of an elliptical gradient: centre colour at the centre, the
  // surround colour towards the arc, nothing outside the quarter.
  QImage pie(32, 32, QImage::Format_RGB32);
  pie.fill(Qt::white);
  DrawContext p(&pie);
  // The quarter starts at the left and runs over the top, so the part left of and above the centre
  // (16,8) is painted. The probes at (20,4) and (8,12) lie in the neighbouring quarters and must
  // stay white.
  p.fillpiegradient(QRectF(0, 0, 32, 16), 180, 90, QPointF(16, 8), RGBRef(200, 200, 200), RGBRef(0, 0, 200));
  EXPECT_GT(RefRed(p.pixel(15, 7)), 160);
  EXPECT_LT(RefRed(p.pixel(2, 7)), 60);
  EXPECT_EQ(p.pixel(20, 4), RGBRef(255, 255, 255));
  EXPECT_EQ(p.pixel(8, 12), RGBRef(255, 255, 255));
  // A smooth path leaves blended pixels along its edge.
  QPainterPath path;
  path.moveTo(2, 20);
  path.lineTo(29, 27);
  p.strokepath(path, RGBRef(0, 0, 0), 1.5);
  std::set<ColorRef> shades;
  // These rows lie below the pie, so its colours do not add to the count. Beyond black and white
  // at least two more shades are needed.
  for (int y = 18; y < 30; ++y)
    for (int x = 0; x < 32; ++x)
      shades.insert(p.pixel(x, y));
  EXPECT_GT(shades.size(), 3u);
}

TEST_F(DrawContextTest, TextoutPlacesItsReferencePoint) {
  QImage image(120, 60, QImage::Format_RGB32);
  DrawContext dc(&image);
  dc.setfont(CreateCellFont("Arial", 20, 0, false));
  // The metrics are taken from the font the context holds, so the expected cells follow the face
  // actually installed instead of fixed numbers.
  const QFontMetrics m(dc.font());
  const int width = dc.textextent("HH").width();
  struct Case {
    uint32_t align;
    int left, top; // where the cell lands for the point (60, 30)
  };
  // The baseline case puts the cell's top one ascent above the point, the bottom case a full
  // height above it, and the centred case moves left by half the width.
  const Case cases[] = {{kTaLeft | kTaTop, 60, 30},
                        {kTaRight | kTaTop, 60 - width, 30},
                        {kTaCenter | kTaTop, 60 - width / 2, 30},
                        {kTaLeft | kTaBottom, 60, 30 - m.height()},
                        {kTaLeft | kTaBaseline, 60, 30 - m.ascent()}};
  for (const Case &c : cases) {
    // Clearing before each case keeps the blue cell of the previous alignment from satisfying
    // these checks.
    image.fill(Qt::white);
    dc.settextalign(c.align);
    dc.setbkmode(kBkOpaque);
    dc.setbkcolor(RGBRef(0, 0, 255));
    dc.textout(60, 30, "HH");
    // The opaque cell is exactly where the alignment puts it.
    EXPECT_EQ(dc.pixel(c.left, c.top), RGBRef(0, 0, 255)) << c.align;
    // The far corner must be blue, while one step left of the cell and one step below it must be
    // white, which pins both its position and its size.
    EXPECT_EQ(dc.pixel(c.left + width - 1, c.top + m.height() - 1), RGBRef(0, 0, 255)) << c.align;
    EXPECT_EQ(dc.pixel(c.left - 1, c.top), RGBRef(255, 255, 255)) << c.align;
    EXPECT_EQ(dc.pixel(c.left, c.top + m.height()), RGBRef(255, 255, 255)) << c.align;
  }
  // Transparent: the cell's background stays.
  image.fill(Qt::white);
  dc.settextalign(kTaLeft | kTaTop);
  dc.setbkmode(kBkTransparent);
  dc.textout(0, 0, "HH");
  // The first pixel of the cell lies beside the letter's stem, so without a background it must
  // remain paper.
  EXPECT_EQ(dc.pixel(0, 0), RGBRef(255, 255, 255));
}

TEST_F(DrawContextTest, DrawtextMeasuresAndShowsWholeLines) {
  QImage image(100, 100, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  dc.setfont(CreateCellFont("Arial", 12, 0, false));
  const QFontMetrics m(dc.font());
  QRect one(5, 5, 0, 0);
  // When measuring, the rectangle is passed by pointer: its top-left corner stays and its size is
  // set to the text's, while the return value is the height.
  EXPECT_EQ(dc.drawtext(&one, "Hello", kDtCalcRect | kDtSingleLine), m.height());
  EXPECT_EQ(one, QRect(5, 5, m.horizontalAdvance("Hello"), m.height()));
  // Word break keeps the width and grows down.
  QRect wrapped(0, 0, 40, 0);
  const int height = dc.drawtext(&wrapped, "one two three four five", kDtCalcRect | kDtWordBreak);
  EXPECT_EQ(wrapped.width(), 40);
  // At 40 pixels the five words need at least three lines. The space between lines is not counted
  // after the last one, so one leading comes off.
  EXPECT_GE(height, 3 * m.lineSpacing() - m.leading());
  EXPECT_EQ(image.pixel(1, 1) & 0xFFFFFF, 0xFFFFFFu) << "measuring draws nothing";
  // An edit control leaves out a line that does not fit whole.
  dc.setbkmode(kBkTransparent);
  // One and a half lines high: the first line fits whole and the second would be cut through.
  const QRect box(0, 0, 40, m.lineSpacing() + m.lineSpacing() / 2);
  dc.drawtext(box, "HHH HHH HHH", kDtWordBreak | kDtEditControl);
  int inkBelow = 0;
  // QRect::bottom() is the last row inside the box, hence the added one. The scan starts where the
  // second line would, so ink here means that a partial line was drawn.
  for (int y = m.lineSpacing(); y < box.bottom() + 1; ++y)
    for (int x = 0; x < 40; ++x)
      inkBelow += (image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  EXPECT_EQ(inkBelow, 0);
}

TEST_F(DrawContextTest, CellFontsFitTheirCellAndTakeTheStandInFaces) {
  for (const char *face : {"Arial", "Times New Roman", "Arial Black", "Small Fonts"})
    for (int cell : {6, 8, 12, 24, 40}) {
      const QFont font = CreateCellFont(face, cell, 0, false);
      const QFontMetrics m(font);
      // Together with the check on the next larger size this fixes the result: the font is the
      // largest whole pixel size whose height still fits the cell.
      EXPECT_LE(m.height(), cell) << face << " " << cell;
      font.pixelSize();
      QFont larger = font;
      larger.setPixelSize(font.pixelSize() + 1);
      EXPECT_GT(QFontMetrics(larger).height(), cell) << face << " " << cell;
    }
  EXPECT_EQ(QFontInfo(CreateCellFont("Arial", 12, 0, false)).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(CreateCellFont("times new roman", 12, 0, false)).family(), "Liberation Serif");
  EXPECT_EQ(QFontInfo(CreateCellFont("Arial Black", 12, 0, false)).family(), "DejaVu Sans");
  EXPECT_GE(CreateCellFont("Arial Black", 12, 0, false).weight(), QFont::Black);
  EXPECT_EQ(QFontInfo(CreateCellFont("Small Fonts", 6, 0, false)).family(), "DejaVu Sans");
  // A negative height is taken as the pixel size itself and not as a cell to fit into, so -15
  // gives 15 whatever the face.
  EXPECT_EQ(CreateCellFont("Arial", -15, 700, true).pixelSize(), 15);
  EXPECT_TRUE(CreateCellFont("Arial", -15, 700, true).italic());
  EXPECT_EQ(CreateCellFont("Arial", -15, 700, true).weight(), QFont::Bold);
}

TEST_F(DrawContextTest, PolygonClipsKeepThePixelsInsideTheirCorners) {
  // The upper right half of a square: its diagonal and the right and
  // bottom edges as a polygon region has them.
  const QPoint triangle[] = {{0, 0}, {6, 0}, {6, 6}};
  for (bool bottomUp : {false, true}) {
    QImage image = WhiteImage();
    {
      DrawContext dc(&image, nullptr, bottomUp);
      dc.setclippolygon(triangle, 3);
      dc.fillrect(QRect(0, 0, 10, 10), kDrawInk);
      EXPECT_EQ(dc.pixel(0, 5), 0xFFFFFFFFu) << "outside the clip reads as nothing";
      // Inside the clip a read returns the drawn colour as usual.
      EXPECT_EQ(dc.pixel(5, 0), kDrawInk);
      // Saved and restored with the state; a rectangle clip replaces it.
      dc.save();
      // Row 8 lies outside the triangle, so the two pixels set there show that the new clip
      // replaces the old one and does not intersect it.
      dc.setcliprect(QRect(0, 8, 2, 1));
      dc.fillrect(QRect(0, 0, 10, 10), kDrawInk);
      dc.restore();
      // The triangle is in force again and ends at row 5, so this fill must leave no trace.
      dc.fillrect(QRect(0, 12, 10, 2), kDrawInk);
      dc.clearclip();
      // The last row could not be reached under either earlier clip, so this pixel proves that
      // clearing opens the whole image.
      dc.setpixel(0, 15, kDrawInk);
    }
    const std::vector<std::string> expected = {"######", ".#####", "..####", "...###", "....##", ".....#",
                                               "",       "",       "##",     "",       "",       "",
                                               "",       "",       "",       "#"};
    EXPECT_EQ(DrawnPicture(image, bottomUp), expected) << bottomUp;
  }
  // Fewer than three corners enclose nothing.
  QImage image = WhiteImage();
  {
    DrawContext dc(&image);
    // Two corners must block drawing altogether instead of leaving the context without a clip.
    dc.setclippolygon(triangle, 2);
    dc.fillrect(QRect(0, 0, 10, 10), kDrawInk);
  }
  EXPECT_TRUE(DrawnPicture(image).empty());
}

TEST_F(DrawContextTest, AnIntersectedClipKeepsTheCallersLimit) {
  for (bool bottomUp : {false, true}) {
    QImage image = WhiteImage();
    {
      DrawContext dc(&image, nullptr, bottomUp);
      // Without a clip the rectangle alone limits.
      dc.intersectcliprect(QRect(1, 0, 2, 1));
      dc.fillrect(QRect(0, 0, 10, 10), kDrawInk);
      dc.clearclip();
      // Within the caller's clip, under a moved origin: the overlap only,
      // and nothing where they do not meet; restore gives the outer one back.
      dc.setcliprect(QRect(2, 2, 4, 4));
      dc.save();
      dc.setorigin(1, 0);
      // The moved origin turns this into columns 3 to 12 of row 3. The outer clip ends at column
      // 5, so "...###" is what remains.
      dc.intersectcliprect(QRect(2, 3, 10, 1));
      dc.fillrect(QRect(-5, 0, 20, 10), kDrawInk);
      // This is pixel (1,0), which the clip in force does not contain. The clip becomes empty, and
      // the next fill must draw nothing.
      dc.intersectcliprect(QRect(0, 0, 1, 1));
      dc.fillrect(QRect(-5, 0, 20, 10), kDrawInk);
      dc.restore();
      // The outer clip of columns 2 to 5 applies again, without the moved origin: "..####".
      dc.fillrect(QRect(0, 5, 10, 1), kDrawInk);
      dc.clearclip();
    }
    const std::vector<std::string> expected = {".##", "", "", "...###", "", "..####"};
    EXPECT_EQ(DrawnPicture(image, bottomUp), expected) << bottomUp;
  }
}

TEST_F(DrawContextTest, ArcsRunCounterClockwiseBetweenTheirRays) {
  // The right half of a circle: from the ray pointing down to the one
  // pointing up; the whole ellipse when both rays are one.
  const auto draw = [](int32_t xs, int32_t ys, int32_t xe, int32_t ye, int32_t width) {
    QImage image = WhiteImage();
    DrawContext dc(&image);
    dc.setpen(kDrawInk, width);
    dc.arc(2, 2, 13, 13, xs, ys, xe, ye);
    return image;
  };
  // Starting downwards and going counter-clockwise passes the right side first. Swapping the two
  // rays gives the left half.
  const QImage right = draw(7, 20, 7, -20, 1);
  const QImage left = draw(7, -20, 7, 20, 1);
  const QImage whole = draw(20, 7, 20, 7, 1);
  int rightInk = 0, leftInk = 0, wholeInk = 0;
  for (int y = 0; y < kDrawSide; ++y)
    for (int x = 0; x < kDrawSide; ++x) {
      const bool r = (right.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF, l = (left.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF,
                 w = (whole.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
      rightInk += r;
      leftInk += l;
      wholeInk += w;
      // The halves may share the middle columns 7 and 8, as the box of eleven pixels has its
      // centre between two rays' roundings.
      if (r)
        EXPECT_GE(x, 7) << x << "," << y;
      if (l)
        EXPECT_LE(x, 8) << x << "," << y;
      if (r || l)
        EXPECT_TRUE(w) << x << "," << y << " lies on the whole ellipse";
      // The box from 2 to 13 is exclusive at the right and bottom, so ink may reach 12 at most.
      EXPECT_TRUE(!w || (x >= 2 && x <= 12 && y >= 2 && y <= 12)) << x << "," << y << " outside the box";
    }
  EXPECT_GT(rightInk, 10);
  EXPECT_NEAR(rightInk, leftInk, 2);
  // Both halves may set the same pixels near the top and bottom, and up to four of those are
  // allowed for.
  EXPECT_GE(wholeInk, rightInk + leftInk - 4);
  // The rightmost point and the top and bottom of the circle are on the right half.
  EXPECT_EQ(RefOfRgb(right.pixel(12, 7)), kDrawInk);
  EXPECT_EQ(RefOfRgb(right.pixel(7, 2)), kDrawInk);
  EXPECT_EQ(RefOfRgb(right.pixel(7, 12)), kDrawInk);
  EXPECT_NE(RefOfRgb(right.pixel(7, 7)), kDrawInk) << "nothing filled";
  // A wide pen widens it.
  const QImage wide = draw(7, 20, 7, -20, 3);
  int wideInk = 0;
  for (int y = 0; y < kDrawSide; ++y)
    for (int x = 0; x < kDrawSide; ++x)
      wideInk += (wide.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF;
  // Three times the width does not give exactly three times the ink on a curve, so only more than
  // double is asked for.
  EXPECT_GT(wideInk, 2 * rightInk);
}

TEST_F(DrawContextTest, StretchModesAndTurnedCopies) {
  // A 2 x 2 checker of black and green stretched to 8 x 8: nearest-pixel
  // keeps the two colours exactly, smoothed makes colours between.
  QImage checker(2, 2, QImage::Format_RGB32);
  checker.setPixel(0, 0, qRgb(0, 0, 0));
  checker.setPixel(1, 1, qRgb(0, 0, 0));
  checker.setPixel(1, 0, qRgb(0, 255, 0));
  checker.setPixel(0, 1, qRgb(0, 255, 0));
  for (int32_t mode : {kStretchColorOnColor, kStretchHalftone}) {
    QImage image = WhiteImage();
    DrawContext dc(&image);
    // The call returns the mode held before. The context is new in each round, so that is the
    // default both times.
    EXPECT_EQ(dc.setstretchmode(mode), kStretchColorOnColor);
    dc.stretchblt(QRect(0, 0, 8, 8), checker, checker.rect());
    std::set<QRgb> colours;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x)
        colours.insert(image.pixel(x, y) & 0xFFFFFF);
    if (mode == kStretchColorOnColor)
      EXPECT_EQ(colours, (std::set<QRgb>{0x000000, 0x00FF00}));
    else
      EXPECT_GT(colours.size(), 2u);
  }
  QImage image = WhiteImage();
  DrawContext dc(&image);
  EXPECT_EQ(dc.setstretchmode(99), kStretchColorOnColor) << "an unknown mode changes nothing";
  // A 2 x 3 picture, a marked pixel at the top-left: turned clockwise, then
  // mirrored left to right.
  QImage up(2, 3, QImage::Format_RGB32);
  up.fill(Qt::white);
  up.setPixel(0, 0, qRgb(255, 0, 0));
  up.setPixel(1, 2, qRgb(0, 0, 255));
  // Expected size and places of the two marked pixels. For the 90-degree turn, red moves from
  // (0,0) to (2,0) in the 3 x 2 result, and mirroring brings it to (0,0); blue goes from (1,2) to
  // (0,1) and then to (2,1).
  struct Turn {
    DrawRotateFlip how;
    QSize size;
    QPoint red, blue;
  } const turns[] = {
      {DrawRotateFlip::kRotateNoneFlipX, {2, 3}, {1, 0}, {0, 2}},
      {DrawRotateFlip::kRotate90FlipX, {3, 2}, {0, 0}, {2, 1}},
      {DrawRotateFlip::kRotate180FlipX, {2, 3}, {0, 2}, {1, 0}},
      {DrawRotateFlip::kRotate270FlipX, {3, 2}, {2, 1}, {0, 0}},
  };
  for (const Turn &t : turns) {
    const QImage turned = RotateFlipImage(up, t.how);
    // A wrong size would put the probes below outside the image, so the test stops before reading
    // them.
    ASSERT_EQ(turned.size(), t.size) << static_cast<int>(t.how);
    EXPECT_EQ(turned.pixel(t.red) & 0xFFFFFF, 0xFF0000u) << static_cast<int>(t.how);
    EXPECT_EQ(turned.pixel(t.blue) & 0xFFFFFF, 0x0000FFu) << static_cast<int>(t.how);
  }
  // A null image has nothing to turn and comes back null.
  EXPECT_TRUE(RotateFlipImage(QImage(), DrawRotateFlip::kRotate90FlipX).isNull());
}

TEST_F(DrawContextTest, PathsOfLinesAndArcsAreFilledAndOutlined) {
  // A square whose top-left corner is rounded by an arc drawn from the top
  // edge counter-clockwise to the left edge; the figure closes by itself.
  QImage image = WhiteImage();
  DrawContext dc(&image);
  dc.setpen(RGBRef(255, 0, 0));
  dc.setbrush(RGBRef(0, 0, 255));
  dc.beginpath();
  dc.moveto(8, 2);
  // Box, start point and end point: the arc begins at the current point (8,2), passes the upper
  // left and leaves the current point at (2,8), from where the next line goes down.
  dc.arcto(2, 2, 15, 15, 8, 2, 2, 8);
  dc.lineto(2, 13);
  dc.lineto(13, 13);
  // No line leads back to (8,2). The top edge between columns 8 and 13 exists only because the
  // figure is closed when it is stroked.
  dc.lineto(13, 2);
  dc.endpath();
  // While the path was built nothing was drawn.
  EXPECT_EQ(RefOfRgb(image.pixel(13, 8)), RGBRef(255, 255, 255));
  dc.strokeandfillpath();
  EXPECT_EQ(RefOfRgb(image.pixel(9, 9)), RGBRef(0, 0, 255)) << "inside filled";
  EXPECT_EQ(RefOfRgb(image.pixel(13, 8)), RGBRef(255, 0, 0)) << "right edge outlined";
  EXPECT_EQ(RefOfRgb(image.pixel(10, 2)), RGBRef(255, 0, 0)) << "the closing top edge";
  EXPECT_EQ(RefOfRgb(image.pixel(2, 2)), RGBRef(255, 255, 255)) << "the rounded corner leaves its corner out";
  EXPECT_EQ(RefOfRgb(image.pixel(14, 14)), RGBRef(255, 255, 255));
  // A path used once is gone; drawing calls draw again after endpath.
  QImage again = WhiteImage();
  DrawContext dc2(&again);
  // Without a path there is nothing to stroke or fill, and the call must leave the image alone.
  dc2.strokeandfillpath();
  dc2.beginpath();
  dc2.moveto(1, 1);
  dc2.lineto(10, 1);
  dc2.endpath();
  // The calls inside the path moved the current point to (10,1), so this line runs down column 10.
  // The path's own edge along row 1 was never stroked and stays white.
  dc2.lineto(10, 10);
  EXPECT_EQ(RefOfRgb(again.pixel(10, 5)), RGBRef(0, 0, 0));
  EXPECT_EQ(RefOfRgb(again.pixel(5, 1)), RGBRef(255, 255, 255));
}

TEST_F(DrawContextTest, BezierCurvesJoinTheirEndPoints) {
  // A straight curve is the line; a bent one stays inside its control
  // points' hull and passes its end points.
  QImage image = WhiteImage();
  {
    DrawContext dc(&image);
    // All four points lie on row 1. Columns 1 to 12 are set, so a curve includes its end point,
    // which a plain line leaves out.
    const QPoint straight[] = {{1, 1}, {4, 1}, {8, 1}, {12, 1}};
    dc.polybezier(straight, 4);
    // Halfway along, the height is (12 + 3*4 + 3*4 + 12) / 8 = 6 and the column (1 + 3 + 36 + 12)
    // / 8 = 6.5, which is why the top is looked for at (6,6) and not at the control points' row 4.
    const QPoint bent[] = {{1, 12}, {1, 4}, {12, 4}, {12, 12}, {14, 14}};
    dc.polybezier(bent, 5); // the fifth point makes no whole curve
    // Three points are too few for a curve. Anything drawn for them would lie on row 14 and make
    // the picture longer than 13 rows.
    const QPoint few[] = {{0, 14}, {5, 14}, {10, 14}};
    dc.polybezier(few, 3);
  }
  const std::vector<std::string> picture = DrawnPicture(image);
  ASSERT_GE(picture.size(), 13u);
  EXPECT_EQ(picture[1], ".############");
  EXPECT_EQ(RefOfRgb(image.pixel(1, 12)), kDrawInk);
  EXPECT_EQ(RefOfRgb(image.pixel(12, 12)), kDrawInk);
  EXPECT_EQ(RefOfRgb(image.pixel(6, 6)), kDrawInk) << "the curve's top";
  EXPECT_NE(RefOfRgb(image.pixel(6, 4)), kDrawInk) << "the hull is not reached";
  EXPECT_EQ(picture.size(), 13u) << "nothing below the bent curve";
}

TEST_F(DrawContextTest, WidePenCirclesAreEvenRingsAndPenlessOnesFilled) {
  QImage image(40, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    DrawContext dc(&image);
    dc.setpen(kDrawInk, 3);
    // An open middle is part of what is checked, so the default white brush, which would look the
    // same on white paper, is taken out of play.
    dc.setnullbrush();
    dc.ellipse(2, 2, 17, 17);
    dc.selectobject(StockPen(kNullStock));
    dc.setbrush(RGBRef(200, 0, 0));
    dc.ellipse(22, 2, 37, 17);
  }
  // The ring: as thick on every side, mirrored across both axes, open inside.
  for (int y = 0; y < 19; ++y)
    for (int x = 0; x < 19; ++x) {
      // Mirroring around 9 fits the box: it spans 2 to 16, and the wide pen adds one pixel on each
      // side, giving 1 to 17.
      EXPECT_EQ(image.pixel(x, y), image.pixel(18 - x, y)) << x << "," << y;
      EXPECT_EQ(image.pixel(x, y), image.pixel(x, 18 - y)) << x << "," << y;
    }
  EXPECT_EQ(RefOfRgb(image.pixel(9, 9)), RGBRef(255, 255, 255));
  int across = 0;
  for (int x = 0; x < 20; ++x)
    across += RefOfRgb(image.pixel(x, 9)) == kDrawInk;
  EXPECT_EQ(across, 6) << "three pixels on either side";
  // Without a pen: only the brush, one pixel short on the right and bottom.
  EXPECT_EQ(RefOfRgb(image.pixel(29, 9)), RGBRef(200, 0, 0));
  EXPECT_EQ(RefOfRgb(image.pixel(22, 9)), RGBRef(200, 0, 0));
  // With a pen the box would reach column 36; without one it ends at 35.
  EXPECT_EQ(RefOfRgb(image.pixel(36, 9)), RGBRef(255, 255, 255));
  for (int y = 0; y < 20; ++y)
    for (int x = 20; x < 40; ++x) {
      const ColorRef c = RefOfRgb(image.pixel(x, y));
      EXPECT_TRUE(c == RGBRef(200, 0, 0) || c == RGBRef(255, 255, 255)) << x << "," << y << " no outline";
    }
}

TEST_F(DrawContextTest, CopiesWithinOneImageReadTheSourceFirst) {
  // Rows 0..5 numbered by colour; copied two rows down onto themselves,
  // the copy shows the original rows, not ones it has just written.
  for (bool bottomUp : {false, true}) {
    QImage image = WhiteImage();
    DrawContext dc(&image, nullptr, bottomUp);
    // Each row gets its own red value, so a pixel tells which row it came from.
    for (int row = 0; row < 6; ++row)
      dc.fillrect(QRect(0, row, 8, 1), RGBRef(10 * row, 0, 0));
    // Source and target rows overlap in 2 to 5. Copied row by row from the top, row 2 would
    // already hold row 0's colour when row 4 is filled from it, giving 0 instead of 20.
    dc.copyrect(1, 2, 6, 6, 0, 0);
    for (int row = 0; row < 8; ++row) {
      // Column 0 lies left of the copied columns 1 to 6 and must keep its original rows.
      EXPECT_EQ(dc.pixel(0, row), row < 6 ? RGBRef(10 * row, 0, 0) : RGBRef(255, 255, 255)) << row;
      EXPECT_EQ(dc.pixel(3, row), row < 2 ? RGBRef(10 * row, 0, 0) : RGBRef(10 * (row - 2), 0, 0)) << row;
    }
    // Upwards through bitblt from the context itself; a source partly off
    // the image copies only its part on it.
    dc.bitblt(0, 8, 8, 2, dc, 0, 2);
    // Rows 2 and 3 now hold the colours of the original rows 0 and 1, so these are the values that
    // arrive.
    EXPECT_EQ(dc.pixel(4, 8), RGBRef(0, 0, 0));
    EXPECT_EQ(dc.pixel(4, 9), RGBRef(10, 0, 0));
    // Source columns -4 to -1 do not exist, so target columns 10 to 13 stay white. Source column 0
    // lands on column 14.
    dc.copyrect(10, 0, 8, 2, -4, 0);
    EXPECT_EQ(dc.pixel(10, 0), RGBRef(255, 255, 255));
    EXPECT_EQ(dc.pixel(14, 0), RGBRef(0, 0, 0));
    EXPECT_EQ(dc.pixel(14, 1), RGBRef(10, 0, 0));
  }
}

TEST_F(DrawContextTest, TheGalleryRendersForReview) {
  // As formrender shows it: the gallery and the splitter drawn by their controls.
  HSplitterqnFactory splitter;
  DrawGalleryFactory gallery;
  // Factories left registered by an earlier test would take part in the rendering, so the list is
  // emptied first.
  ClearCctrlFactories();
  RegisterCctrlFactory(&splitter, kSplitterControlId);
  RegisterCctrlFactory(&gallery, kDrawGalleryId);
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  std::string error;
  ASSERT_TRUE(RenderResourceScript(std::string(QUILLON_TESTDATA_DIR) + "/forms/cctrl.rc", temp.path().toStdString(),
                                   error))
      << error;
  // The factories are locals registered by address, so they are taken out again before they go out
  // of scope.
  ClearCctrlFactories();
  const QImage image(temp.path() + "/cctrl_4320.png");
  ASSERT_FALSE(image.isNull());
  // The hatches, gradients and pictures give it many colours.
  std::set<QRgb> colours;
  // Every second pixel each way, a quarter of the image, is enough to count colours.
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      colours.insert(image.pixel(x, y));
  EXPECT_GT(colours.size(), 50u);
}

} // namespace
