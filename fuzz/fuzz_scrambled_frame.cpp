// Unscrambles arbitrary bytes as a frame. A frame that passes yields a body
// that fits the frame, and scrambling that body again gives a frame that
// unscrambles to the same bytes.
#include "cloud/ScrambleFrame.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of its own, so a read past the frame's end is caught.
  const std::vector<uint8_t> frame(data, data + size);
  int32_t n = -1;
  int32_t error = -1;
  std::unique_ptr<uint8_t[]> body =
      UnscrambleFrame(frame.empty() ? nullptr : frame.data(), static_cast<int32_t>(frame.size()), &n, &error);
  if ((error == kScrambleOk) != (body != nullptr) || error < kScrambleOk || error > kScrambleBadCrc)
    std::abort();
  if (!body)
    return 0;
  if (n <= 0 || static_cast<size_t>(n) + kScrambleHeaderSize > size)
    std::abort();
  int32_t length = 0;
  std::unique_ptr<uint8_t[]> again = ScrambleFrame(body.get(), n, &length);
  int32_t m = -1;
  std::unique_ptr<uint8_t[]> back = UnscrambleFrame(again.get(), length, &m, &error);
  if (!back || m != n || std::memcmp(back.get(), body.get(), static_cast<size_t>(n)) != 0)
    std::abort();
  return 0;
}
