// What the tests of the value drawing objects share: tools of a chosen
// scale, a striped destination to draw over, and colour probes.
#pragma once

#include "base/ValueText_test.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/DrawingKit.h"
#include "graphics/SizedDrawingTools.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <memory>

/// Tools of exactly this scale (a square page of scale pixels at zoom 1).
inline std::unique_ptr<SizedDrawingTools> ToolsOfScale(int32_t scale) {
  EnsureFormsApplication();
  auto tools = std::unique_ptr<SizedDrawingTools>(CreatePageDrawingTools(nullptr, scale, scale, 1, 1, 1));
  EXPECT_EQ(tools->GetScale(), scale);
  return tools;
}

/// A destination of horizontal stripes in two colours the drawings do not
/// use, so that what a drawing leaves alone is known pixel by pixel.
class StripedPage {
public:
  StripedPage(int32_t width, int32_t height) : image(width, height, QImage::Format_RGB32), dc(&image) {
    for (int32_t y = 0; y < height; ++y)
      dc.fillrect(QRect(0, y, width, 1), Stripe(y));
  }
  static ColorRef Stripe(int32_t y) { return (y / 2) % 2 ? RGBRef(20, 190, 40) : RGBRef(250, 230, 10); }
  ColorRef At(int32_t x, int32_t y) const { return RefOfRgb(image.pixel(x, y)); }
  bool Untouched(int32_t x, int32_t y) const { return At(x, y) == Stripe(y); }
  /// Whether every pixel of the page outside the rectangle is as striped.
  bool UntouchedOutside(const QRect &r) const {
    for (int32_t y = 0; y < image.height(); ++y)
      for (int32_t x = 0; x < image.width(); ++x)
        if (!r.contains(x, y) && !Untouched(x, y))
          return false;
    return true;
  }
  QImage image;
  DrawContext dc;
};

/// Whether two colours are within tolerance on every channel.
inline bool ColorNear(ColorRef a, ColorRef b, int32_t tolerance = 3) {
  return std::abs(RefRed(a) - RefRed(b)) <= tolerance && std::abs(RefGreen(a) - RefGreen(b)) <= tolerance &&
         std::abs(RefBlue(a) - RefBlue(b)) <= tolerance;
}

/// Prints a colour reference as r,g,b in test messages.
struct Rgb {
  ColorRef c;
  friend std::ostream &operator<<(std::ostream &o, Rgb v) {
    return o << RefRed(v.c) << "," << RefGreen(v.c) << "," << RefBlue(v.c);
  }
};

/// Which of the palette entries the colour is nearest to (by the sum of the
/// channel differences): how a probe tells the lamp's grey, dark and bright
/// looks apart, whose gradients never quite reach their inner colour.
inline int32_t NearestEntry(ColorRef c, std::initializer_list<int32_t> entries) {
  int32_t best = -1, bestDistance = 1 << 30;
  for (int32_t e : entries) {
    const ColorRef p = StdColorRef(e);
    const int32_t d = std::abs(RefRed(c) - RefRed(p)) + std::abs(RefGreen(c) - RefGreen(p)) +
                      std::abs(RefBlue(c) - RefBlue(p));
    if (d < bestDistance) {
      bestDistance = d;
      best = e;
    }
  }
  return best;
}
/// The lamp's look at a probe: palette 3 (grey), 16 (dark) or 14 (bright).
inline int32_t LampLookAt(ColorRef c) { return NearestEntry(c, {3, 16, 14}); }

/// The smallest rectangle holding every pixel of the colour in the area.
inline QRect InkOf(const QImage &image, const QRect &area, ColorRef color) {
  QRect ink;
  const QRect inside = area.intersected(image.rect());
  for (int32_t y = inside.top(); y <= inside.bottom(); ++y)
    for (int32_t x = inside.left(); x <= inside.right(); ++x)
      if (RefOfRgb(image.pixel(x, y)) == color)
        ink |= QRect(x, y, 1, 1);
  return ink;
}

