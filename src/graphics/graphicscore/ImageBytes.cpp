#include "graphicscore/ImageBytes.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <climits>

QImage DecodeImageBytes(const uint8_t *data, size_t size, int64_t maxPixels) {
  if (!data || size == 0 || size > static_cast<size_t>(INT_MAX) || maxPixels <= 0)
    return QImage();
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
  QBuffer buffer;
  buffer.setData(bytes);
  if (!buffer.open(QIODevice::ReadOnly))
    return QImage();
  QImageReader reader(&buffer);
  reader.setDecideFormatFromContent(true);
  // The size comes from the header; a picture that does not say how large
  // it is, or says it is too large, is not decoded.
  const QSize announced = reader.size();
  if (!announced.isValid() || announced.isEmpty() ||
      int64_t{announced.width()} * announced.height() > maxPixels)
    return QImage();
  QImage image;
  if (!reader.read(&image) || image.isNull())
    return QImage();
  if (int64_t{image.width()} * image.height() > maxPixels)
    return QImage();
  return image;
}
