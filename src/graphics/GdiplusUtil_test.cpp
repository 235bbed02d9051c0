#include "graphics/GdiplusUtil.h"

#include "forms/testkit/FormHarness.h"

#include <QPainterPath>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(GdiplusUtilTest, StartsOnceAndConvertsColours) {
  StartGdiplus();
  EXPECT_FALSE(StartGdiplus()) << "later calls do nothing";
  EXPECT_FALSE(StartGdiplus());
  const GrColor lavender = kProgramPalette[12];
  EXPECT_EQ(ColorFromFixedRGB(lavender.Scale(0.85)), QColor(108, 108, 163));
  EXPECT_EQ(ColorFromFixedRGB(lavender.Scale(0.75)), QColor(96, 96, 144));
  EXPECT_EQ(ColorFromFixedRGB(GrColor(256, 511, -1)), QColor(0, 255, 255));
  EXPECT_EQ(ColorFromFixedRGB(lavender).alpha(), 255);
  const GrBox box(GrRect{1, 2, 30, 40});
  EXPECT_EQ(box, GrBox(1, 30, 2, 40));
  EXPECT_EQ(box.Width(), 29);
  EXPECT_EQ(box.Height(), 38);
}

/// Where the path's first straight edge ends: the start of the top-right arc.
double TopRightArcStart(const QPainterPath &path) {
  for (int i = 1; i < path.elementCount(); ++i)
    if (path.elementAt(i).isLineTo())
      return path.elementAt(i).x;
  return -1;
}

TEST(GdiplusUtilTest, RoundRectPathsKeepTheirOddCornerOfTwenty) {
  QPainterPath path;
  path.addRect(0, 0, 1, 1);
  AddRoundRectPath(path, 10, 20, 100, 60, 500, 500);
  // A corner larger than the rectangle is the rectangle's size: an ellipse.
  EXPECT_EQ(path.boundingRect(), QRectF(10, 20, 99, 59));
  EXPECT_TRUE(path.contains(QPointF(60, 50)));
  EXPECT_FALSE(path.contains(QPointF(12, 22)));
  // Corners of 19 and 21 grow the arcs evenly; 20 sets the last three arcs
  // one pixel wider, so the top edge ends half a pixel early.
  struct Case {
    int corner;
    double arcStart;
  };
  const Case cases[] = {{19, 10 + 100 - 19 - 1 + 9.5}, {20, 10 + 99 - 20 - 1 + 10.5}, {21, 10 + 100 - 21 - 1 + 10.5}};
  for (const Case &c : cases) {
    AddRoundRectPath(path, 10, 20, 100, 60, c.corner, c.corner);
    EXPECT_DOUBLE_EQ(TopRightArcStart(path), c.arcStart) << c.corner;
    const QRectF bounds = path.boundingRect();
    EXPECT_DOUBLE_EQ(bounds.left(), 10) << c.corner;
    EXPECT_DOUBLE_EQ(bounds.top(), 20) << c.corner;
    EXPECT_DOUBLE_EQ(bounds.right(), 10 + 100 - 1) << c.corner;
    EXPECT_DOUBLE_EQ(bounds.bottom(), 20 + 60 - 1) << c.corner;
  }
  EXPECT_DOUBLE_EQ(cases[1].arcStart - cases[0].arcStart, -1);
}

bool Near(ColorRef c, GrColor want, int within) {
  return std::abs(RefRed(c) - want.Red()) <= within && std::abs(RefGreen(c) - want.Green()) <= within &&
         std::abs(RefBlue(c) - want.Blue()) <= within;
}

TEST(GdiplusUtilTest, GradientFramesRunFromTheEdgeToTheInnerColour) {
  EnsureFormsApplication();
  const GrColor outer(40, 40, 120), inner(220, 220, 250);
  for (int frame : {3, 12}) {
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    DrawContext dc(&image);
    DrawGradientFrame(&dc, GrBox(10, 90, 5, 75), frame, frame, outer, inner);
    // The centre is the inner colour exactly.
    for (QPoint p : {QPoint(50, 40), QPoint(10 + frame + 1, 5 + frame + 1), QPoint(90 - frame - 1, 75 - frame - 1)})
      EXPECT_EQ(dc.pixel(p.x(), p.y()), inner.ToColorRef()) << frame << " " << p.x() << "," << p.y();
    // Across each band the colour moves from outer towards inner.
    const int mid = 40;
    EXPECT_TRUE(Near(dc.pixel(11, mid), outer, 2 + 180 / frame)) << frame;
    EXPECT_TRUE(Near(dc.pixel(89, mid), outer, 2 + 180 / frame)) << frame;
    EXPECT_TRUE(Near(dc.pixel(50, 5), outer, 2 + 180 / frame)) << frame;
    EXPECT_TRUE(Near(dc.pixel(50, 74), outer, 2 + 180 / frame)) << frame;
    for (int i = 1; i + 1 < frame; ++i) {
      EXPECT_LE(RefRed(dc.pixel(10 + i, mid)), RefRed(dc.pixel(11 + i, mid))) << frame << " left " << i;
      EXPECT_GE(RefRed(dc.pixel(89 - frame + i, mid)), RefRed(dc.pixel(90 - frame + i, mid))) << frame << " right " << i;
      EXPECT_LE(RefRed(dc.pixel(50, 5 + i - 1)), RefRed(dc.pixel(50, 5 + i))) << frame << " top " << i;
    }
    // Corners: inner near their centres, outer towards the box corner.
    if (frame == 12) {
      EXPECT_TRUE(Near(dc.pixel(10 + 11, 5 + 11), inner, 30));
      EXPECT_TRUE(Near(dc.pixel(10 + 3, 5 + 4), outer, 60));
      EXPECT_LT(RefRed(dc.pixel(10 + 4, 5 + 4)), RefRed(dc.pixel(10 + 8, 5 + 8)));
      EXPECT_LT(RefRed(dc.pixel(85, 70)), RefRed(dc.pixel(80, 65)));
    }
  }
  // Frame 0 across: no bands or corners left and right; the centre reaches the box edge.
  QImage image(100, 80, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  DrawGradientFrame(&dc, GrBox(10, 90, 5, 75), 0, 6, outer, inner);
  EXPECT_EQ(dc.pixel(10, 40), inner.ToColorRef());
  EXPECT_EQ(dc.pixel(89, 40), inner.ToColorRef());
  EXPECT_EQ(dc.pixel(9, 40), RGBRef(255, 255, 255));
  EXPECT_EQ(dc.pixel(90, 40), RGBRef(255, 255, 255));
  EXPECT_TRUE(Near(dc.pixel(10, 5), outer, 35)) << "top band spans the width";
  // Both frames 0: only the centre.
  image.fill(Qt::white);
  DrawGradientFrame(&dc, GrBox(10, 90, 5, 75), 0, 0, outer, inner);
  EXPECT_EQ(dc.pixel(10, 5), inner.ToColorRef());
  EXPECT_EQ(dc.pixel(89, 74), inner.ToColorRef());
  EXPECT_EQ(dc.pixel(90, 74), RGBRef(255, 255, 255));
  EXPECT_EQ(dc.pixel(89, 75), RGBRef(255, 255, 255));
  DrawGradientFrame(nullptr, GrBox(10, 90, 5, 75), 3, 3, outer, inner);
}

} // namespace
