/*
 * Turns a face name, style bits and a size into a QFont with an exact pixel height. Both kinds of
 * font start from the same base font and get their pixel size from the device's resolution; the
 * scaled kind also stretches the letters when a width is given. The stretch has to come after the
 * pixel size, because it is measured against the natural letter width at that size.
 */
#include "forms/ScaledFont.h"

#include "forms/DrawContext.h"
#include "forms/FrmItemType.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPaintDevice>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int kMaxFaceLength = 31;

// An empty or null face keeps the application font's family. The stretch is reset, so the width
// measured later is the natural one.
QFont BaseFont(const char *face, int32_t style) {
  QFont font = QApplication::font();
  const QString name = FromText(face ? face : "").left(kMaxFaceLength);
  if (!name.isEmpty())
    font.setFamily(name);
  font.setWeight((style & kFontBold) ? QFont::Bold : QFont::Normal);
  font.setItalic(style & kFontItalic);
  font.setUnderline(style & kFontUnderline);
  font.setStrikeOut(style & kFontStrikeOut);
  font.setStretch(QFont::Unstretched);
  return font;
}

int LogicalDpiY(const QPaintDevice *device) { return device && device->logicalDpiY() > 0 ? device->logicalDpiY() : 96; }

} // namespace

QFont CreateScaledFont(const QPaintDevice *device, const char *face, int32_t size, int32_t width, int32_t style,
                       bool screen) {
  // Pixels per inch across and down.
  double dpiX = 96, dpiY = 96;
  if (device) {
    if (screen) {
      dpiX = device->logicalDpiX();
      dpiY = device->logicalDpiY();
    } else {
      dpiX = device->physicalDpiX();
      dpiY = device->physicalDpiY();
    }
    if (dpiX <= 0)
      dpiX = 96;
    if (dpiY <= 0)
      dpiY = 96;
  }
  // Tenths of a point to tenths of a pixel, truncated.
  const int64_t logicalWidth = static_cast<int64_t>(static_cast<double>(width) * dpiX / 72);
  const int64_t logicalHeight = static_cast<int64_t>(static_cast<double>(size) * dpiY / 72);
  // Rounds tenths to whole pixels: size 100 at 96 per inch gives 133 tenths and 13 pixels. The
  // sign is dropped here.
  const int height = static_cast<int>(std::llabs(logicalHeight) / 10.0 + 0.5);

  QFont font = BaseFont(face, style);
  font.setPixelSize(std::clamp(height, 1, 100000));
  // A zero height is left out because it is the divisor below.
  if (width != 0 && logicalHeight != 0) {
    const int natural = QFontMetrics(font, const_cast<QPaintDevice *>(device)).averageCharWidth();
    if (natural > 0) {
      const double wanted =
          static_cast<double>(std::llabs(logicalWidth)) * natural / static_cast<double>(std::llabs(logicalHeight));
      // With equal resolutions, size 120, width 240 and a natural average of 8, wanted is 16 and
      // the stretch 200 percent.
      const int fontWidth = static_cast<int>(wanted + 0.5);
      const int stretch = static_cast<int>(std::lround(100.0 * fontWidth / natural));
      font.setStretch(std::clamp(stretch, 1, 4000));
    }
  }
  return font;
}

QFont CreatePointFont(const QPaintDevice *device, const char *face, int32_t points, int32_t style) {
  QFont font = BaseFont(face, style & (kFontBold | kFontItalic | kFontUnderline));
  // Integer division truncates: 10 points at 96 per inch are 960 / 72 = 13 pixels.
  const int64_t height = static_cast<int64_t>(points) * LogicalDpiY(device) / 72;
  font.setPixelSize(static_cast<int>(std::clamp<int64_t>(std::llabs(height), 1, 100000)));
  return font;
}

QFont CreateScaledFont(const DrawContext &dc, const char *face, int32_t size, int32_t width, int32_t style,
                       bool screen) {
  return CreateScaledFont(dc.device(), face, size, width, style, screen);
}

QFont CreatePointFont(const DrawContext &dc, const char *face, int32_t points, int32_t style) {
  return CreatePointFont(dc.device(), face, points, style);
}
