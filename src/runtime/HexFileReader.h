// HexFileReader: a device firmware image read from an Intel-hex file into a
// 128 KiB memory image and served as numbered pages of 128 bytes. The image
// travels from the dialog that chose the file to the comm run time as a
// stream record (type 5001), from which a reader is rebuilt without touching
// the file.
#pragma once

#include <cstddef>
#include <cstdint>

class pStreamW;
class pStreamReader;

class HexFileReader {
public:
  static constexpr uint32_t kRecordType = 5001;
  static constexpr uint32_t kRecordVersion = 100;
  /// The memory image covers addresses 0 to 0x1FFFF.
  static constexpr int32_t kImageSize = 0x20000;
  static constexpr int32_t kPageSize = 128;
  /// The stored file name and error text.
  static constexpr int32_t kTextSize = 256;
  /// Image, file name, valid flag, highest and lowest address, error text.
  static constexpr int32_t kRecordBodySize = kImageSize + kTextSize + 1 + 4 + 4 + kTextSize;

  virtual ~HexFileReader() = default;
  /// The valid flag; error (when given) points at the error text, which is
  /// empty after a successful read.
  virtual bool IsValid(const char **error) const = 0;
  /// (highest address written + 128) / 128, at least 1.
  virtual int32_t PageCount() const = 0;
  /// The 128 bytes of page i in the image (an invalid reader answers from
  /// its partly filled image); null for a page outside the image.
  virtual const uint8_t *PageData(int32_t page) const = 0;
  /// 128 * page.
  virtual int32_t PageAddress(int32_t page) const = 0;
  virtual int32_t PageSize(int32_t page) const = 0;
  virtual const char *FileName() const = 0;
  /// Whether any data record was stored in the image (false for a file
  /// without data, which still reads as valid).
  virtual bool HasData() const = 0;
  /// Writes the reader into the writer's open record, which becomes a record
  /// of type 5001, version 100, with a body of 131,593 bytes.
  virtual void Write(pStreamW &writer) const = 0;
};

/// Reads the file at once; the caller checks IsValid. A path that is no
/// readable regular file (a folder, a read failing part way) gives an
/// invalid reader. Never null; owned by the caller.
HexFileReader *CreateHexFileReader(const char *fileName);
/// Reads Intel-hex text held in memory as if it were the file's content;
/// name is kept as the file name.
HexFileReader *CreateHexFileReaderFromText(const char *text, size_t length, const char *name);
/// Rebuilds a reader from its stream record (the reader of the record
/// itself). A record of another type, or one too short for its fields, or
/// one whose addresses lie outside the image, gives an invalid reader.
HexFileReader *CreateHexFileReaderFromStream(pStreamReader &record);
