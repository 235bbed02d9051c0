// Decodes arbitrary text as Motorola S-records. A decoded image is a multiple
// of 4 bytes and never longer than the text it came from (plus the padding).
#include "cloud/SRecordImage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  SRecordImage image;
  const bool loaded = LoadSRecordText(reinterpret_cast<const char *>(data), size, image);
  if (!loaded && !image.bytes.empty())
    std::abort();
  if (loaded && (image.bytes.size() % 4 != 0 || image.bytes.size() > size + 3))
    std::abort();
  return 0;
}
