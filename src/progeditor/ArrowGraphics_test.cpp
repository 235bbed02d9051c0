#include "progeditor/ArrowGraphics.h"

#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"

#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace {

struct ArrowCase {
  int32_t size;
  int32_t shape;
  std::vector<QPoint> points;
  int32_t height;
  int32_t width;
};

/// Size 9: a = 4, b = 8, c = 9, t = 3, f = 1, d = 10, e = 14.
const std::vector<ArrowCase> &ArrowTable() {
  static const std::vector<ArrowCase> table = {
      {9, 0, {}, 9, 14},
      {9, 1, {{0, 1}, {10, 1}, {10, 4}, {14, 0}, {10, -4}, {10, -1}, {0, -1}}, 9, 14},
      {9, 2, {{0, 0}, {4, 4}, {4, 1}, {14, 1}, {14, -1}, {4, -1}, {4, -4}}, 9, 14},
      {9, 3, {{1, 0}, {1, 10}, {4, 10}, {0, 14}, {-4, 10}, {-1, 10}, {-1, 0}}, 14, 9},
      {9, 4, {{0, 0}, {4, 4}, {1, 4}, {1, 14}, {-1, 14}, {-1, 4}, {-4, 4}}, 14, 9},
      {9, 5, {{0, 0}, {-4, -4}, {-4, 4}}, 8, 8},
      {9, 6, {{0, 0}, {4, 4}, {4, -4}}, 8, 8},
      {9, 7, {{0, 0}, {4, 4}, {-4, 4}}, 8, 8},
      {9, 8, {{0, 0}, {-4, -4}, {4, -4}}, 8, 8},
      // a = 10, t = 2 * 3 + 1 = 7, f = 3, d = 27, e = 37.
      {21, 1, {{0, 3}, {27, 3}, {27, 10}, {37, 0}, {27, -10}, {27, -3}, {0, -3}}, 21, 37},
      // a = 1: t = 1, f = 0, d = 2, e = 3.
      {3, 3, {{0, 0}, {0, 2}, {1, 2}, {0, 3}, {-1, 2}, {0, 2}, {0, 0}}, 3, 3},
      // Size 1 or less: everything of zero size.
      {1, 1, {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}, 1, 0},
      {1, 5, {{0, 0}, {0, 0}, {0, 0}}, 0, 0},
  };
  return table;
}

/// The pixels a shape sets when filled in black at (x, y) on white.
QImage Filled(const ArrowGraphics &arrows, int32_t shape, int32_t x, int32_t y) {
  QImage image(48, 48, QImage::Format_RGB32);
  image.fill(Qt::white);
  DrawContext dc(&image);
  dc.setpen(0);
  dc.setbrush(0);
  arrows.Draw(&dc, shape, x, y);
  return image;
}

TEST(ArrowGraphicsTest, ShapesFollowTheirSize) {
  EnsureFormsApplication();
  for (const ArrowCase &c : ArrowTable()) {
    RefHolder<ArrowGraphics> arrows = CreateArrowGraphics(c.size);
    EXPECT_EQ(arrows->Width(c.shape), c.width) << c.size << "/" << c.shape;
    EXPECT_EQ(arrows->Height(c.shape), c.height) << c.size << "/" << c.shape;
    if (c.points.empty())
      continue;
    // The drawn polygon is the table's: its outline with a one-pixel pen
    // and nothing filled is the closed polyline through the points.
    QImage drawn(48, 48, QImage::Format_RGB32), expected(48, 48, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    expected.fill(Qt::white);
    {
      DrawContext a(&drawn), b(&expected);
      a.setpen(0);
      a.setnullbrush();
      arrows->Draw(&a, c.shape, 20, 20);
      b.setpen(0);
      std::vector<QPoint> moved;
      for (const QPoint &p : c.points)
        moved.push_back(p + QPoint(20, 20));
      moved.push_back(moved.front());
      b.polyline(moved.data(), static_cast<int32_t>(moved.size()));
    }
    EXPECT_EQ(drawn, expected) << c.size << "/" << c.shape;
  }
}

TEST(ArrowGraphicsTest, TriangleFillsExactlyItsPixels) {
  EnsureFormsApplication();
  RefHolder<ArrowGraphics> arrows = CreateArrowGraphics(9);
  // Shape 5 at (20, 20): the tip at the origin, the back 4 pixels left.
  const QImage image = Filled(*arrows, 5, 20, 20);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) {
      const bool inside = x >= 16 && x <= 20 && std::abs(y - 20) <= 20 - x;
      EXPECT_EQ((image.pixel(x, y) & 0xFFFFFF) == 0, inside) << x << "," << y;
    }
}

TEST(ArrowGraphicsTest, ShapesOutsideTheTableDrawNothing) {
  EnsureFormsApplication();
  RefHolder<ArrowGraphics> arrows = CreateArrowGraphics(9);
  QImage white(48, 48, QImage::Format_RGB32);
  white.fill(Qt::white);
  for (int32_t shape : {-1, 0, 9, 1000})
    EXPECT_EQ(Filled(*arrows, shape, 20, 20), white) << shape;
  EXPECT_EQ(arrows->Width(9), 0);
  EXPECT_EQ(arrows->Height(-1), 0);
  arrows->Draw(nullptr, 1, 0, 0);
  // Zero-size shapes fill no more than their origin.
  RefHolder<ArrowGraphics> none = CreateArrowGraphics(1);
  const QImage dot = Filled(*none, 5, 20, 20);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      if (x != 20 || y != 20)
        EXPECT_EQ(dot.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
}

} // namespace
