// bStream: seekable byte streams over a caller's buffer, a growing memory
// block or a file, and the factories that make them.
#pragma once

#include "base/Blob.h"

#include <cstdint>
#include <cstring>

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
  /// Makes sure the block holds at least size bytes, so that writing up to
  /// that size never moves it; false when it cannot grow that far.
  virtual bool Reserve(int64_t size) = 0;
  /// Copies the bytes written into destination (Size() bytes), giving the
  /// block's memory back as it goes; the stream is empty afterwards.
  virtual void MoveTo(uint8_t *destination) = 0;

  /// Write without a call when the block has room at the position: record
  /// writers store every field through here.
  int32_t Append(const void *bytes, int32_t n) {
    if (n <= 0 || !HasRoom(n))
      return Write(bytes, n);
    AppendInPlace(bytes, n);
    return n;
  }

  /// Room for n more bytes at the position without growing the block.
  bool HasRoom(int32_t n) const { return n <= capacity_ - position_; }
  /// Append when HasRoom(n) said yes.
  void AppendInPlace(const void *bytes, int32_t n) {
    std::memcpy(data_ + position_, bytes, static_cast<size_t>(n));
    position_ += n;
    if (position_ > size_)
      size_ = position_;
  }
  /// Replaces n bytes at offset inside the bytes written so far, leaving the
  /// position; false (nothing done) when they are not all inside.
  bool Overwrite(int64_t offset, const void *bytes, int32_t n) {
    if (offset < 0 || n < 0 || offset + n > size_)
      return false;
    std::memcpy(data_ + offset, bytes, static_cast<size_t>(n));
    return true;
  }
  int64_t Position() const { return position_; }
  /// Bytes the block holds before it must grow.
  int64_t Capacity() const { return capacity_; }
  /// The bytes up to position (at most the capacity) were stored straight
  /// into Data() past the old position: the position moves there and the
  /// size grows to it.
  void WroteTo(int64_t position) {
    position_ = static_cast<int32_t>(position);
    if (position_ > size_)
      size_ = position_;
  }

protected:
  // The block as the implementation last left it.
  uint8_t *data_ = nullptr;
  int32_t capacity_ = 0;
  int32_t position_ = 0;
  int32_t size_ = 0;
};

/// A stream over the caller's buffer of size bytes; never grows, never frees it.
bStream *CreatebStreamMem(void *buffer, int32_t size);
/// A growing memory stream with a block of the given initial capacity.
bStreamPlus *CreatebStreamPlus(int32_t initialCapacity);
/// A growing memory stream that writes into the caller's buffer of capacity
/// bytes while they suffice, and moves what it holds into a block of its own
/// the first time they do not (Data() then no longer answers buffer). The
/// buffer stays the caller's and must outlive the stream.
bStreamPlus *CreatebStreamPlusIn(uint8_t *buffer, int32_t capacity);
/// A stream over a file created or truncated for reading and writing; null
/// when the path is blank or the file cannot be opened.
bStream *CreatebStreamFileWrite(const char *path);
/// A stream over an existing file opened for reading; null when the path is
/// blank or the file cannot be opened.
bStream *CreatebStreamFileRead(const char *path);
/// A stream over a new temporary file deleted when the stream is closed.
bStream *CreatebStreamTempFile();
