// Hands arbitrary bytes to the reading of an image-bytes page item's
// picture: whatever the bytes, no crash, and a picture only within the
// pixel limit (the announced size is checked before decoding, so bytes that
// claim a huge picture allocate nothing for it).
#include "graphicscore/ImageBytes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  const QImage image = DecodeImageBytes(data, size);
  if (!image.isNull() &&
      (image.width() <= 0 || image.height() <= 0 || int64_t{image.width()} * image.height() > kImageBytesPixelLimit))
    std::abort();
  // A limit of one pixel leaves only one-pixel pictures.
  const QImage tiny = DecodeImageBytes(data, size, 1);
  if (!tiny.isNull() && (tiny.width() != 1 || tiny.height() != 1))
    std::abort();
  return 0;
}
