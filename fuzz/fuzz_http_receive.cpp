// Feeds arbitrary response bytes to the HTTP client's receive buffer the way
// the socket's receive thread does: each read takes at most what the buffer
// asks for (the first byte picks how much less), a refused chunk ends the
// stream, and the end of the bytes stands for the connection closing.
#include "FuzzChecks.h"
#include "net/HTTPClient.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  uint8_t split = data[0];
  ++data;
  --size;
  HTTPRXbuffer buffer;
  if (FeedStream(buffer, data, size, split, 23, [](HTTPRXbuffer &) {}))
    buffer.EndOfStream();
  if (buffer.IsComplete()) {
    if (buffer.Remaining() != 0 || buffer.BodyLength() < 0 || buffer.Status() < 200)
      std::abort();
    // Every byte of the body and the header text can be read.
    volatile uint8_t sum = 0;
    const char *body = buffer.BodyText();
    for (int32_t i = 0; i <= buffer.BodyLength(); ++i)
      sum = static_cast<uint8_t>(sum + body[i]);
    if (body[buffer.BodyLength()] != 0)
      std::abort();
    sum = static_cast<uint8_t>(sum + std::strlen(buffer.HeaderText()) + std::strlen(buffer.Content()));
  }
  return 0;
}
