// What the painter tests share: drawing tools of a scale, the painter set
// behind its interface, probes of colours.
#pragma once

#include "forms/DrawContext.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/SizedDrawingTools.h"
#include "progeditor/GrBlkPainters.h"
#include "testkit/ReviewFolder.h"

#include <QDir>
#include <QImage>

#include <memory>

/// Drawing tools of the scale (trunc(800 / zoom)).
inline std::unique_ptr<SizedDrawingTools> ToolsOfScale(int32_t scale) {
  return std::unique_ptr<SizedDrawingTools>(CreateSizedDrawingTools(nullptr, 64, 64, 800.0 / scale));
}

/// The set behind the interface, for its sizes and strip.
inline const GrBlkToolsImpl &SetOf(const RefHolder<GrBlkTools> &set) {
  return *static_cast<const GrBlkToolsImpl *>(set.get());
}

inline QString ReviewFolder() {
  const QString folder = QString::fromStdString(testkit::ReviewFolder(QUILLON_REVIEW_DIR));
  QDir().mkpath(folder);
  return folder;
}

/// A white picture to draw faces on, with its context.
struct FacePicture {
  explicit FacePicture(int width = 200, int height = 200) : image(width, height, QImage::Format_RGB32) {
    image.fill(Qt::white);
    dc = std::make_unique<DrawContext>(&image);
  }
  ColorRef at(int x, int y) const { return RefOfRgb(image.pixel(x, y)); }
  QImage image;
  std::unique_ptr<DrawContext> dc;
};

enum class Hue { kBlue, kRed, kGrey, kBlack, kOther };
inline Hue HueOf(ColorRef c) {
  const int r = RefRed(c), g = RefGreen(c), b = RefBlue(c);
  if (r < 40 && g < 40 && b < 40)
    return Hue::kBlack;
  if (b > r + 40 && b > g + 40)
    return Hue::kBlue;
  if (r > b + 40 && r > g + 40)
    return Hue::kRed;
  if (std::abs(r - g) < 12 && std::abs(g - b) < 12)
    return Hue::kGrey;
  return Hue::kOther;
}

/// The bounds of the pixels of the area for which keep holds.
template <typename Keep> QRect InkOf(const QImage &image, const QRect &area, Keep keep) {
  QRect ink;
  const QRect inside = area.intersected(image.rect());
  for (int y = inside.top(); y <= inside.bottom(); ++y)
    for (int x = inside.left(); x <= inside.right(); ++x)
      if (keep(RefOfRgb(image.pixel(x, y))))
        ink |= QRect(x, y, 1, 1);
  return ink;
}
