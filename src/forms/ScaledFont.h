// ScaledFont: fonts made to an exact size on a drawing device, in tenths of
// a point at the device's resolution, and plain point-size fonts.
#pragma once

#include <QFont>

#include <cstdint>

class DrawContext;
class QPaintDevice;

/// Style bits of the fonts the forms make.
enum FontStyleBits : int32_t {
  kFontBold = 1,
  kFontItalic = 2,
  kFontUnderline = 4,
  kFontStrikeOut = 8,
};

/// A font for the device: size (the height) and width in tenths of a point;
/// width 0 keeps the face's own proportions, a width equal to the size does
/// too, a larger one widens the letters in proportion. With screen set the
/// device's logical resolution is used, otherwise its physical one. The
/// height is a character height in pixels (QFont::pixelSize). Face names
/// are cut to 31 characters; an empty one is the default face.
QFont CreateScaledFont(const QPaintDevice *device, const char *face, int32_t size, int32_t width, int32_t style,
                       bool screen);

/// A plain font of that size in points at the device's logical vertical
/// resolution; bold, italic and underline from the style bits.
QFont CreatePointFont(const QPaintDevice *device, const char *face, int32_t points, int32_t style);

/// The same for the device a drawing context draws on.
QFont CreateScaledFont(const DrawContext &dc, const char *face, int32_t size, int32_t width, int32_t style,
                       bool screen);
QFont CreatePointFont(const DrawContext &dc, const char *face, int32_t points, int32_t style);
