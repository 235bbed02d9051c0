/*
 * Builds a device image as one bounded block of bytes. The sized writes, text fields and fills go
 * through Span, which checks the range and hands back a pointer or records the overflow, so a
 * refused field leaves the bytes untouched. The flag is sticky: nothing here clears it, so a
 * builder can write many fields and test Overflowed once at the end. Reads check the range without
 * touching the flag, and ImageTable hands out row offsets under the same capacity.
 */
#include "compiler/ProgImage.h"

#include "compiler/HwProgBuf.h"

#include <cstring>

ProgImage::ProgImage(int32_t capacity) {
  capacity_ = capacity < 0 ? 0 : capacity > HwProgBuf::kMaxImageSize ? HwProgBuf::kMaxImageSize : capacity;
  // The parentheses zero the block. The extra byte lies past capacity_, so Fits admits no field
  // there, yet a zero-length Span at the very end still points into the allocation.
  bytes_.reset(new uint8_t[static_cast<size_t>(capacity_) + 1]());
}

uint8_t *ProgImage::Span(int64_t at, int64_t n) {
  if (!Fits(at, n)) {
    overflowed_ = true;
    return nullptr;
  }
  return bytes_.get() + at;
}

namespace {
// Stores the low byte first whatever the host's byte order: 0x1234 as U16 becomes 34 12.
template <typename U> bool PutLE(ProgImage &image, int64_t at, U v) {
  uint8_t *p = image.Span(at, sizeof(U));
  if (!p)
    return false;
  for (size_t i = 0; i < sizeof(U); ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
  return true;
}
} // namespace

bool ProgImage::PutU8(int64_t at, uint32_t v) { return PutLE<uint8_t>(*this, at, static_cast<uint8_t>(v)); }
bool ProgImage::PutU16(int64_t at, uint32_t v) { return PutLE<uint16_t>(*this, at, static_cast<uint16_t>(v)); }
bool ProgImage::PutU32(int64_t at, uint32_t v) { return PutLE<uint32_t>(*this, at, v); }
bool ProgImage::PutU64(int64_t at, uint64_t v) { return PutLE<uint64_t>(*this, at, v); }

bool ProgImage::PutF32(int64_t at, float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  return PutU32(at, bits);
}

bool ProgImage::PutF64(int64_t at, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return PutU64(at, bits);
}

bool ProgImage::PutBytes(int64_t at, const void *bytes, int64_t n) {
  uint8_t *p = Span(at, n);
  if (!p)
    return false;
  // A null source zeroes the field; memmove allows a source that overlaps the target.
  if (n > 0) {
    if (bytes)
      std::memmove(p, bytes, static_cast<size_t>(n));
    else
      std::memset(p, 0, static_cast<size_t>(n));
  }
  return true;
}

bool ProgImage::Fill(int64_t at, uint8_t value, int64_t n) {
  uint8_t *p = Span(at, n);
  if (!p)
    return false;
  if (n > 0)
    std::memset(p, value, static_cast<size_t>(n));
  return true;
}

bool ProgImage::PutText(int64_t at, const char *text, int64_t width) {
  uint8_t *p = Span(at, width);
  if (!p)
    return false;
  // strnlen stops at width, so a text without terminator is not read beyond the field.
  const size_t length = text ? strnlen(text, static_cast<size_t>(width)) : 0;
  for (int64_t k = 0; k < width; ++k)
    p[k] = static_cast<size_t>(k) < length ? static_cast<uint8_t>(text[k]) : 0;
  return true;
}

namespace {
// Starts at the highest byte and shifts down: 34 12 gives 0x12, then 0x1234.
template <typename U> U GetLE(const ProgImage &image, int64_t at) {
  if (!image.Fits(at, sizeof(U)))
    return 0;
  U v = 0;
  for (size_t i = sizeof(U); i-- > 0;)
    v = static_cast<U>((v << 8) | image.Data()[at + static_cast<int64_t>(i)]);
  return v;
}
} // namespace

uint32_t ProgImage::GetU8(int64_t at) const { return GetLE<uint8_t>(*this, at); }
uint32_t ProgImage::GetU16(int64_t at) const { return GetLE<uint16_t>(*this, at); }
uint32_t ProgImage::GetU32(int64_t at) const { return GetLE<uint32_t>(*this, at); }
uint64_t ProgImage::GetU64(int64_t at) const { return GetLE<uint64_t>(*this, at); }

// The image is held by reference and must outlive the table.
ImageTable::ImageTable(ProgImage &image, int32_t offset, int32_t rowSize, int32_t maxRows)
    : image_(image), offset_(offset < 0 ? 0 : offset), rowSize_(rowSize < 0 ? 0 : rowSize),
      maxRows_(maxRows < 0 ? 0 : maxRows) {}

// Reserves a row without writing it. With offset 100 and rows of 8 bytes the third call returns
// 116; a refused row leaves the count, and so End, unchanged.
int32_t ImageTable::Add() {
  const int64_t at = static_cast<int64_t>(offset_) + static_cast<int64_t>(count_) * rowSize_;
  if (count_ >= maxRows_ || !image_.Fits(at, rowSize_)) {
    image_.MarkOverflow();
    return -1;
  }
  ++count_;
  return static_cast<int32_t>(at);
}
