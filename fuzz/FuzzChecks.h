// What several fuzz targets share: the checks on what a reader made of the
// bytes (a failed check aborts, and the fuzzer keeps the input that did it)
// and the feeding of a stream to a socket's receive buffer.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

/// Aborts unless the text block holds its terminating zero.
inline void RequireEnded(const char *block, size_t size) {
  if (!std::memchr(block, 0, size))
    std::abort();
}

/// Feeds the stream to a receive buffer (Remaining, WritePointer, Add,
/// ErrorText, IsComplete) the way a socket's receive thread does: each read
/// takes at most what the buffer asks for, fewer bytes in a pattern the
/// split byte and the pattern length choose (split 0: all it asks for).
/// complete(buffer) is called on each complete message; feeding stops when
/// the buffer stays complete after it, or the bytes run out. False when the
/// buffer refused a chunk (which ends the stream).
template <typename Buffer, typename Complete>
bool FeedStream(Buffer &buffer, const uint8_t *data, size_t size, uint8_t split, int pattern, Complete complete) {
  size_t at = 0;
  int reads = 0;
  while (at < size && !buffer.IsComplete()) {
    int32_t room = buffer.Remaining();
    if (room <= 0)
      std::abort(); // an incomplete buffer always asks for more
    int32_t take = split == 0 ? room : std::max<int32_t>(1, room % (1 + (split + reads) % pattern));
    take = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(std::min(take, room)), size - at));
    std::memcpy(buffer.WritePointer(), data + at, static_cast<size_t>(take));
    at += static_cast<size_t>(take);
    ++reads;
    if (!buffer.Add(take)) {
      if (!buffer.ErrorText() || !*buffer.ErrorText())
        std::abort(); // a refusal always says why
      return false;
    }
    if (buffer.IsComplete())
      complete(buffer);
  }
  return true;
}
