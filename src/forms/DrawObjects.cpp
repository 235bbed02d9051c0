/*
 * Creates bitmaps, hands out the shared stock pens and brushes, and builds masks from a context's
 * pixels. Stock objects are made on first request and carry a flag that makes DeleteObject pass
 * them by. A bitmap selected into a context knows it through owner_, and its destructor uses that
 * link to detach itself.
 */
#include "forms/DrawObjects.h"

#include <algorithm>

DrawBitmap::DrawBitmap(int32_t width, int32_t height, bool mono) : mono_(mono) {
  // A size below 1 leaves image_ null, so width() and height() give 0.
  if (width < 1 || height < 1)
    return;
  image_ = QImage(width, height, mono ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
  image_.fill(0);
}

DrawBitmap::~DrawBitmap() {
  // The context that draws on it goes back to its own bitmap.
  if (owner_ && owner_->ownBitmap_)
    owner_->attach(owner_->ownBitmap_.get());
}

void DeleteObject(DrawObject *object) {
  if (object && !object->stock())
    delete object;
}

DrawPen *StockPen(int32_t kind) {
  static DrawPen *const pens[] = {new DrawPen(kPsSolid, 1, RGBRef(255, 255, 255)), new DrawPen(kPsSolid, 1, 0),
                                  new DrawPen(kPsNull, 1, 0)};
  // Runs once, during the first call, before any pen is returned.
  static const bool marked = [] {
    for (DrawPen *p : pens)
      p->stock_ = true;
    return true;
  }();
  (void)marked;
  // An out-of-range kind takes the nearest entry: 7 gives the null pen.
  return pens[std::clamp(kind, 0, 2)];
}

DrawBrush *StockBrush(int32_t kind) {
  static DrawBrush *const brushes[] = {new DrawBrush(RGBRef(255, 255, 255)), new DrawBrush(0),
                                       new DrawBrush(DrawBrush::kHollow, 0, 0)};
  static const bool marked = [] {
    for (DrawBrush *b : brushes)
      b->stock_ = true;
    return true;
  }();
  (void)marked;
  return brushes[std::clamp(kind, 0, 2)];
}

DrawBitmap *NewKeyMask(const DrawContext &source, int32_t width, int32_t height, ColorRef key) {
  if (!source.image() || width < 1 || height < 1)
    return nullptr;
  const QImage &image = *source.image();
  auto *mask = new DrawBitmap(width, height, true);
  QImage &bits = mask->image_;
  // Both sides drop the top byte, so alpha plays no part: pixel 0xFF102030 matches red 0x10, green
  // 0x20, blue 0x30.
  const QRgb k = qRgb(RefRed(key), RefGreen(key), RefBlue(key)) & 0xFFFFFFu;
  const bool direct = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32 ||
                      image.format() == QImage::Format_ARGB32_Premultiplied;
  const int rows = std::min(height, image.height()), cols = std::min(width, image.width());
  for (int y = 0; y < rows; ++y) {
    uchar *out = bits.scanLine(y);
    if (direct) {
      const auto *in = reinterpret_cast<const QRgb *>(image.constScanLine(y));
      for (int x = 0; x < cols; ++x)
        out[x] = (in[x] & 0xFFFFFFu) == k ? 0 : 255;
    } else {
      for (int x = 0; x < cols; ++x)
        out[x] = (image.pixel(x, y) & 0xFFFFFFu) == k ? 0 : 255;
    }
  }
  return mask;
}
