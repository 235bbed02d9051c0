// HwProgBuf: the read-only view of a device program image that the uploads,
// the program export and the device programmer use, its stream record and
// the 64-byte pages in which an image travels to a device.
#pragma once

#include <cstdint>

class pStreamW;
class pStreamReader;

class HwProgBuf {
public:
  static constexpr uint32_t kRecordType = 3005;
  static constexpr uint32_t kRecordVersion = 100;
  static constexpr int32_t kMaxImageSize = 1000000;
  static constexpr int32_t kPageSize = 64;
  static constexpr int32_t kPasswordSize = 8;
  /// Header fields of the 29-byte header that every image view reads.
  static constexpr int32_t kHeaderSize = 29;
  static constexpr int32_t kMinInfoOffset = 25;

  virtual ~HwProgBuf() = default;
  /// The first image byte (null for an empty buffer).
  virtual const uint8_t *Data() const = 0;
  virtual int32_t Size() const = 0;
  virtual int32_t ModelType() const = 0;
  virtual int32_t ImageVersion() const = 0;
  virtual int32_t ProgramVersion() const = 0;
  virtual uint64_t ProgramId() const = 0;
  /// The device password, at most 8 characters.
  virtual const char *Password() const = 0;

  /// Writes the image as one nested record (type 3005, version 100) in
  /// parent: i32 Size, then the bytes. The record is closed on return.
  static void Write(const HwProgBuf &buffer, pStreamW &parent);

  /// (Size + 63) / 64; 0 for an empty image.
  static int32_t PageCount(const HwProgBuf &image);
  /// The first byte of page i; null for a page the image does not have.
  static const uint8_t *PageData(const HwProgBuf &image, int32_t page);
  /// 64, or the rest of the image for the last page; 0 for a page the image
  /// does not have.
  static int32_t PageSize(const HwProgBuf &image, int32_t page);
};

/// A new image buffer over a copy of n bytes, its header read; a count
/// outside 1 to 1,000,000 (or null bytes) gives an empty buffer. The caller
/// owns the buffer.
HwProgBuf *CreateHwProgBufFromBytes(const void *bytes, int32_t n);

/// Takes the parent's next nested record (the parent moves past it, whatever
/// its type). A record of type 3005 that holds a count of 1 to 1,000,000 and
/// that many bytes gives a buffer over them; anything else an empty buffer.
/// The caller owns the buffer; never null.
HwProgBuf *CreateHwProgBufFromStream(pStreamReader &parent);
