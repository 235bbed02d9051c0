// The drawings side by side in one picture, written to the build folder for
// a person to review; the test checks what the picture holds by probes and
// relations between the parts, not pixel by pixel.
#include "forms/testkit/FormHarness.h"
#include "graphics/GdiplusUtil.h"
#include "graphics/GlobalGraphics.h"
#include "testkit/ReviewFolder.h"

#include <QDir>
#include <QFontMetrics>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Same white as the picture's fill, so InkBounds takes every other colour, pale grey included, for
// ink.
constexpr ColorRef kPaper = RGBRef(255, 255, 255);

/// The smallest rectangle holding every pixel in the area that is not paper.
QRect InkBounds(const QImage &image, const QRect &area) {
  QRect ink;
  // Clipped so that pixel() is not asked for a point off the picture. An area wholly outside, or
  // one without ink, gives an empty rectangle, which callers must check before they use its edges.
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (RefOfRgb(image.pixel(x, y)) != kPaper)
        ink |= QRect(x, y, 1, 1);
  return ink;
}

// Draws and measures in turn on one picture: each sample is read back from the image right after
// it is drawn, so samples must keep to their own areas. A failed ASSERT leaves the test at once,
// before the picture is saved; a failed EXPECT still lets it be written.
TEST(GalleryTest, TheDrawingsRenderForReview) {
  EnsureFormsApplication();
  QImage image(720, 560, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);

  // Bevels, gradient frames of frame 0, 3 and 12, the diagonal gradient.
  DrawRaisedBevel(&dc, {10, 10, 70, 60}, 3);
  DrawSunkenBevel(&dc, {80, 10, 140, 60}, 3);
  const GrColor outer = kProgramPalette[12].Scale(0.75), inner = kProgramPalette[12].Scale(1.2);
  const int frames[] = {0, 3, 12};
  // Boxes 80 wide and 50 high at x 160, 250 and 340; the box takes left, right, top, bottom, and
  // the probes further down rely on these places.
  for (int i = 0; i < 3; ++i)
    DrawGradientFrame(&dc, GrBox(160 + 90 * i, 240 + 90 * i, 10, 60), frames[i], frames[i], outer, inner);
  FillDiagonalGradient(&dc, {430, 10, 478, 60}, GrColor(0, 0, 0), kProgramPalette[14]);
  // A smooth round rectangle.
  QPainterPath round;
  // A corner size of 20 takes the special branch of AddRoundRectPath for both width and height.
  AddRoundRectPath(round, 600, 10, 80, 50, 20, 20);
  dc.strokepath(round, kProgramPalette[5].ToColorRef(), 2.5);

  // Each stand-in face at four heights, then turned both ways.
  const char *faces[] = {"Arial", "Times New Roman", "Arial Black", "Small Fonts"};
  // Must stay in ascending order: each sample's ink is compared with that of the height before it.
  const int heights[] = {6, 8, 12, 24};
  dc.setbkmode(kBkTransparent);
  for (int f = 0; f < 4; ++f) {
    // Starts empty, with height 0, for each face, so the first sample passes the growth check.
    QRect last;
    for (int h = 0; h < 4; ++h) {
      std::unique_ptr<DrawFont> font(MakeFont(faces[f], heights[h], false, false, 0));
      DrawFont *before = dc.selectobject(font.get());
      const QPoint at(10 + 115 * h, 80 + 70 * f);
      const QSize cell = dc.textextent("Abg 123");
      dc.textout(at.x(), at.y(), "Abg 123");
      // The earlier font goes back before this one is freed at the end of the pass.
      dc.selectobject(before);
      // The area of 110 x 60 is smaller than the 115 x 70 step between samples, so a neighbour's
      // ink is not counted.
      const QRect ink = InkBounds(image, QRect(at, QSize(110, 60)));
      ASSERT_FALSE(ink.isEmpty()) << faces[f] << " " << heights[h];
      EXPECT_LE(cell.height(), heights[h]) << faces[f] << " " << heights[h];
      EXPECT_TRUE(QRect(at, cell).adjusted(-1, -1, 1, 1).contains(ink)) << faces[f] << " " << heights[h];
      EXPECT_GE(ink.height(), last.height()) << faces[f] << " " << heights[h];
      last = ink;
    }
    // Here last holds the ink at height 24. The loop also accepts equal heights, so this is what
    // shows that the face really grew.
    EXPECT_GT(last.height(), 12) << faces[f];
    for (int e = 0; e < 2; ++e) {
      // Tenths of a degree: 900 is a quarter turn.
      const int escapement = e == 0 ? 900 : -900;
      std::unique_ptr<DrawFont> font(MakeFont(faces[f], 14, f == 2, false, escapement));
      dc.selectobject(font.get());
      const QPoint at(500 + 40 * e, 80 + 70 * f + 30);
      dc.textout(at.x(), at.y(), "Turned");
      dc.setfont(QFont());
      // The two areas cover x 480 to 518 and 521 to 559, so neither sees the other's text, and the
      // first begins right of the diagonal gradient, whose box ends at 478.
      const QRect area = escapement > 0 ? QRect(at.x() - 20, at.y() - 70, 39, 72) : QRect(at.x() - 19, at.y() - 2, 39, 72);
      const QRect ink = InkBounds(image, area);
      ASSERT_FALSE(ink.isEmpty()) << faces[f] << " " << escapement;
      // Written level, the word would be wider than tall, so this fails if the font ignores the
      // turn.
      EXPECT_GT(ink.height(), ink.width()) << faces[f] << " " << escapement;
      // +90 degrees: the text runs up from the point, its cell to the
      // right; -90: down from it, the cell to the left.
      if (escapement > 0) {
        EXPECT_LE(ink.bottom(), at.y() + 1) << faces[f];
        EXPECT_GE(ink.left(), at.x() - 1) << faces[f];
      } else {
        EXPECT_GE(ink.top(), at.y() - 1) << faces[f];
        EXPECT_LE(ink.right(), at.x() + 1) << faces[f];
      }
    }
  }

  // Wrapped and centred text.
  std::unique_ptr<DrawFont> body(MakeFont("Arial", 14, false, false, 0));
  dc.selectobject(body.get());
  const QRect wrapBox(600, 80, 110, 200);
  // The grey outline lies two pixels outside the box; on or inside its edge it would count as ink
  // in the measurements below.
  dc.framerect(wrapBox.adjusted(-2, -2, 2, 2), RGBRef(200, 200, 200));
  const char *text = "Wrapped text runs over several lines in its box";
  QRect measured = wrapBox;
  // With kDtCalcRect the text is only measured, so the same flags without it must follow to draw
  // it.
  const int height = dc.drawtext(&measured, text, kDtWordBreak | kDtCenter | kDtCalcRect);
  dc.drawtext(wrapBox, text, kDtWordBreak | kDtCenter);
  const QRect wrapInk = InkBounds(image, wrapBox);
  const QFontMetrics m(body->font);
  // More than two line spacings of ink takes at least three lines.
  EXPECT_GT(wrapInk.height(), 2 * m.lineSpacing());
  EXPECT_NEAR(wrapInk.height(), height, m.lineSpacing());
  EXPECT_LE(wrapInk.right(), wrapBox.right());
  const QRect centreBox(600, 300, 110, 40);
  dc.framerect(centreBox.adjusted(-2, -2, 2, 2), RGBRef(200, 200, 200));
  dc.drawtext(centreBox, "Centred", kDtCenter | kDtVCenter | kDtSingleLine);
  const QRect centreInk = InkBounds(image, centreBox);
  // Compares the margins on both sides rather than fixed positions, so the check does not depend
  // on the font's exact widths.
  EXPECT_NEAR(centreInk.left() - centreBox.left(), centreBox.right() - centreInk.right(), 3);
  EXPECT_NEAR(centreInk.top() - centreBox.top(), centreBox.bottom() - centreInk.bottom(), 4);

  // Probes of the top row.
  EXPECT_EQ(dc.pixel(10, 10), RGBRef(224, 224, 224)) << "outer light ring of three";
  EXPECT_EQ(dc.pixel(12, 30), RGBRef(255, 255, 255)) << "inner light ring";
  EXPECT_EQ(dc.pixel(70, 60), RGBRef(64, 64, 64)) << "outer dark ring";
  EXPECT_EQ(dc.pixel(80, 10), RGBRef(200, 200, 200)) << "sunken: outer dark ring is the lightest";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(dc.pixel(200 + 90 * i, 35), inner.ToColorRef()) << "frame " << frames[i];
  // With frame width 0 the bands and corners have no size, and the centre colour reaches the box's
  // very corner.
  EXPECT_EQ(dc.pixel(160, 10), inner.ToColorRef()) << "frame 0 is all centre";
  EXPECT_NE(dc.pixel(340, 10), inner.ToColorRef()) << "frame 12 has shaded corners";
  EXPECT_EQ(dc.pixel(430, 10), RGBRef(0, 0, 0));

  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  // mkpath also succeeds when the folder is already there, so repeated runs pass.
  ASSERT_TRUE(QDir().mkpath(folder));
  EXPECT_TRUE(image.save(folder + "/graphics_gallery.png"));
}

} // namespace
