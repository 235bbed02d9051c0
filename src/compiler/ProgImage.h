// ProgImage: the byte block an image builder fills. It starts zeroed at the
// device's capacity and never grows: a write that would reach past the end
// writes nothing and marks the image as overflowed, so a program too large
// for the device is refused instead of overrunning the buffer.
#pragma once

#include <cstdint>
#include <memory>

class ProgImage {
public:
  /// A zeroed image of capacity bytes (negative counts as 0, anything above
  /// the largest image as the largest image).
  explicit ProgImage(int32_t capacity);

  const uint8_t *Data() const { return bytes_.get(); }
  int32_t Capacity() const { return capacity_; }
  /// True once any write did not fit (or MarkOverflow was called).
  bool Overflowed() const { return overflowed_; }
  void MarkOverflow() { overflowed_ = true; }
  /// True when n bytes from offset lie inside the image.
  bool Fits(int64_t offset, int64_t n) const { return offset >= 0 && n >= 0 && offset + n <= capacity_; }

  // Little-endian writes; each answers false (and marks the overflow) when
  // the field does not fit, writing nothing.
  bool PutU8(int64_t at, uint32_t v);
  bool PutU16(int64_t at, uint32_t v);
  bool PutU32(int64_t at, uint32_t v);
  bool PutU64(int64_t at, uint64_t v);
  bool PutF32(int64_t at, float v);
  bool PutF64(int64_t at, double v);
  bool PutBytes(int64_t at, const void *bytes, int64_t n);
  bool Fill(int64_t at, uint8_t value, int64_t n);
  /// A fixed-width text field: position k takes the text's character k while
  /// k is within the text's length (its terminator included), else 0; a text
  /// of the full width or longer is cut without terminator. Null gives zeros.
  bool PutText(int64_t at, const char *text, int64_t width);

  // Reads; a field outside the image reads as 0.
  uint32_t GetU8(int64_t at) const;
  uint32_t GetU16(int64_t at) const;
  uint32_t GetU32(int64_t at) const;
  uint64_t GetU64(int64_t at) const;

  /// Writable bytes from offset for n bytes, or null (and the overflow
  /// marked) when they do not fit.
  uint8_t *Span(int64_t at, int64_t n);

private:
  std::unique_ptr<uint8_t[]> bytes_;
  int32_t capacity_ = 0;
  bool overflowed_ = false;
};

/// Rows of a table inside an image with a fixed number of places (the input
/// table, the display table …): a row beyond the places, or one that would
/// end outside the image, is refused and marks the image as overflowed.
class ImageTable {
public:
  ImageTable(ProgImage &image, int32_t offset, int32_t rowSize, int32_t maxRows);
  /// The offset of a new row, or -1 when the table or the image is full.
  int32_t Add();
  int32_t Count() const { return count_; }
  int32_t Offset() const { return offset_; }
  /// The first byte after the rows added so far.
  int32_t End() const { return offset_ + count_ * rowSize_; }

private:
  ProgImage &image_;
  int32_t offset_;
  int32_t rowSize_;
  int32_t maxRows_;
  int32_t count_ = 0;
};
