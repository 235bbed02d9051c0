// Feeds arbitrary response bytes to the HTTP client's receive buffer the way
// the socket's receive thread does: each read takes at most what the buffer
// asks for (the first byte picks how much less), a refused chunk ends the
// stream, and the end of the bytes stands for the connection closing.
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
  size_t at = 0;
  int reads = 0;
  bool refused = false;
  while (at < size && !buffer.IsComplete()) {
    int32_t room = buffer.Remaining();
    if (room <= 0)
      std::abort(); // an incomplete buffer always asks for more
    int32_t take = split == 0 ? room : std::max<int32_t>(1, room % (1 + (split + reads) % 23));
    take = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::min(take, room)), size - at));
    std::memcpy(buffer.WritePointer(), data + at, static_cast<size_t>(take));
    at += static_cast<size_t>(take);
    ++reads;
    if (!buffer.Add(take)) {
      if (!*buffer.ErrorText())
        std::abort(); // a refusal always says why
      refused = true;
      break;
    }
  }
  if (!refused)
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
