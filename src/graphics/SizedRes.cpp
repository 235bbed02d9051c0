/*
 * Renders a picture once over a key colour and later copies it through the mask made from it.
 */
#include "graphics/SizedRes.h"

#include <algorithm>

GrMaskedImage::GrMaskedImage(int32_t width, int32_t height, ColorRef key,
                             const std::function<void(DrawContext &)> &render)
    : width_(std::max(width, 0)), height_(std::max(height, 0)) {
  // Made even for an empty picture, so GetImageDC still has a context; without a mask, Draw does
  // nothing.
  imageDC_.Reset(new DrawContext);
  if (width_ == 0 || height_ == 0)
    return;
  image_.Reset(new DrawBitmap(width_, height_));
  DrawContext &dc = *imageDC_.Get();
  dc.selectobject(image_.Get());
  dc.fillrect(QRect(0, 0, width_, height_), key);
  if (render)
    render(dc);
  // Must follow render, as the mask comes from the finished pixels.
  mask_.Reset(NewKeyMask(dc, width_, height_, key));
}

void GrMaskedImage::Draw(DrawContext *target, int32_t x, int32_t y) const {
  if (!target || !mask_.Get())
    return;
  target->maskblt(x, y, width_, height_, *imageDC_.Get(), 0, 0, *mask_.Get(), 0, 0);
}
