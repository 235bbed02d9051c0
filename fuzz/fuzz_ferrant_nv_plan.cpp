// Feeds an arbitrary program text and arbitrary capture bytes to the
// uploader's non-volatile restore. The input's first two bytes give the
// length of the text; the rest after the text is the capture file. Every
// item must name a row of the image and the list stays within 512 items.
#include "ferrant/NvCapture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool FuzzNvIsDigital(int32_t type) { return (type & 1) != 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2)
    return 0;
  size_t textLength = static_cast<size_t>(data[0] | data[1] << 8);
  if (textLength > size - 2)
    textLength = size - 2;
  const char *text = reinterpret_cast<const char *>(data + 2);
  const std::vector<uint8_t> image = ProgramTextImage(text, textLength);
  if (image.size() > kNvProgramTextRoom)
    std::abort();
  // The capture: the bytes after the text, padded to the file's size so that
  // the plan is reached whatever the input's length.
  std::vector<uint8_t> file(data + 2 + textLength, data + size);
  file.resize(kNvCaptureSize, 0);
  NvCapture capture;
  if (!ReadNvCapture(file.data(), file.size(), capture))
    return 0;
  NvPlan plan;
  std::string error;
  if (!PrepareNvPlan(image, capture, FuzzNvIsDigital, plan, error)) {
    if (error.empty() || !plan.items.empty())
      std::abort();
    return 0;
  }
  if (plan.items.size() > kNvMaxItems)
    std::abort();
  for (const NvItem &item : plan.items)
    if (item.blockIndex < 0 || item.blockIndex >= image[77])
      std::abort();
  return 0;
}
