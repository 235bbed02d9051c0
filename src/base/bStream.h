// bStream: seekable byte streams over a caller's buffer, a growing memory
// block or a file, and the factories that make them.
#pragma once

#include "base/Blob.h"

#include <cstdint>

class bStream {
public:
  virtual ~bStream() = default;
  /// Copies up to n bytes at the position without moving it; returns the count.
  virtual int32_t Peek(void *buffer, int32_t n) = 0;
  /// Copies up to n bytes at the position and moves past them; returns the count.
  virtual int32_t Read(void *buffer, int32_t n) = 0;
  /// Stores n bytes at the position and moves past them; returns the count stored.
  virtual int32_t Write(const void *buffer, int32_t n) = 0;
  virtual bool Seek(int64_t position) = 0;
  virtual int64_t Tell() = 0;
  virtual int64_t Size() = 0;
};

namespace detail {
// bStream and Blob both name a Size() with different result types; these two
// sides give each its own name so one class can be both.
class bStreamSide : public bStream {
public:
  int64_t Size() final { return StreamSize(); }
  virtual int64_t StreamSize() = 0;
};
class BlobSide : public Blob {
public:
  int32_t Size() final { return BlobSize(); }
  virtual int32_t BlobSize() = 0;
};
} // namespace detail

/// A growing memory stream that is also a blob of the bytes written so far.
class bStreamPlus : public detail::bStreamSide, public detail::BlobSide {
public:
  using detail::bStreamSide::Size;
  /// The block's first byte; ask again after any write, the block moves as it grows.
  uint8_t *Data() override = 0;
  /// Empties the stream (position and size 0), keeping the block.
  virtual void Clear() = 0;
  /// The blob view of this stream.
  Blob *AsBlob() { return this; }
};

/// A stream over the caller's buffer of size bytes; never grows, never frees it.
bStream *CreatebStreamMem(void *buffer, int32_t size);
/// A growing memory stream with a block of the given initial capacity.
bStreamPlus *CreatebStreamPlus(int32_t initialCapacity);
/// A stream over a file created or truncated for reading and writing; null
/// when the path is blank or the file cannot be opened.
bStream *CreatebStreamFileWrite(const char *path);
/// A stream over an existing file opened for reading; null when the path is
/// blank or the file cannot be opened.
bStream *CreatebStreamFileRead(const char *path);
/// A stream over a new temporary file deleted when the stream is closed.
bStream *CreatebStreamTempFile();
