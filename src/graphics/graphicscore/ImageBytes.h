// ImageBytes: the picture that image bytes stored in a project hold, read
// with Qt's image reader (PNG, JPEG, BMP, GIF and the other formats it
// knows), never larger than a pixel limit: the size the reader announces is
// checked before anything is decoded, so bytes that claim a huge picture cost
// nothing.
#pragma once

#include <QImage>

#include <cstddef>
#include <cstdint>

/// The most pixels a picture read from image bytes may have (4096 × 4096).
inline constexpr int64_t kImageBytesPixelLimit = int64_t{4096} * 4096;

/// The picture of the bytes, or a null image when they hold none the reader
/// knows, when the reader cannot tell its size before decoding, or when it has
/// more than maxPixels pixels.
QImage DecodeImageBytes(const uint8_t *data, size_t size, int64_t maxPixels = kImageBytesPixelLimit);
