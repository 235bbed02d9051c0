// qnHwProg: the interface of the image builders (an image plus its counts,
// resource usage, password, listing and block addresses), the parts of the
// image layout that every builder shares, the 29-byte header of the PIC18
// and Revod formats, and qnHwProgBase, the bounded image the builders fill.
#pragma once

#include "base/RefHolder.h"
#include "compiler/HwProgBuf.h"
#include "compiler/ProgImage.h"

#include <cstdint>
#include <cstdio>

class DeviceDef;
class ErrorHandler;

/// The capacity shares a builder reports, as percentages of the model's
/// capacity (zeroed by the caller; fields a builder does not compute stay).
struct ResourceUsageRecord {
  float analogs = 0;
  float digitals = 0;
  float program = 0;
  float data = 0;
  float extra = 0;
  float count = 0;
};

inline constexpr const char kProgramTooLargeText[] = "Program exceeds device capacity.";

/// True when analogs, digitals, program, data or extra exceeds 100, or count
/// exceeds 5.
bool ExceedsDeviceCapacity(const ResourceUsageRecord &usage);

class qnHwProg : public HwProgBuf {
public:
  virtual int32_t AnalogCount() const = 0;
  virtual int32_t DigitalCount() const = 0;
  virtual int32_t DataSize() const = 0;
  virtual void ResourceUsage(ResourceUsageRecord &usage) const = 0;
  /// Writes the password into the image's password field: up to 8
  /// characters, then 0xFF to the end of the field.
  virtual void SetPassword(const char *text) = 0;
  /// Writes the listing of the image; the base writes nothing.
  virtual void PrintListing(FILE *file) const = 0;
  /// Where the value of block index lives in the device's data area; an
  /// index outside the block table leaves the outputs unchanged.
  virtual void BlockInfo(uint16_t &dataIndex, uint16_t &dataBase, bool &digital, int32_t blockIndex) const = 0;
};

/// The upload precheck: false with kProgramTooLargeText in errors when the
/// builder's resource usage exceeds the device's capacity.
bool CheckDeviceCapacity(const qnHwProg &program, ErrorHandler &errors);

// ------------------------------------------------------------ shared layout

/// Offsets inside the info section shared by all builders.
struct ProgInfoLayout {
  static constexpr int32_t kProgramId = 0;
  static constexpr int32_t kProjectName = 8;
  static constexpr int32_t kDeviceName = 24;
  static constexpr int32_t kSoftwareVersion = 40;
  static constexpr int32_t kNameSize = 16;
  static constexpr int32_t kVersionSize = 8;
  // The PIC18 and Revod formats go on with these counts.
  static constexpr int32_t kBlockCount = 48;
  static constexpr int32_t kDigitalBytes = 49;
  static constexpr int32_t kAnalogWords = 50;
};
inline constexpr const char kProgSoftwareVersion[] = "V636";

/// Writes the info section's first 48 bytes at info: program id, project
/// name, device name and "V636" (a null project name gives zeros).
bool WriteInfoSection(ProgImage &image, int32_t info, uint64_t programId, const char *projectName,
                      const char *deviceName);

/// The 29-byte header of the PIC18 and Revod formats.
struct ProgHeader29 {
  static constexpr int32_t kSize = 29;
  uint16_t infoOffset = 29;
  uint16_t blockTable = 0;
  uint8_t blockRowSize = 0;
  uint16_t codeArea = 0;
  uint16_t displayHeader = 0;
  uint16_t displayTable = 0;
  uint8_t displayRowSize = 0;
  uint16_t inputTable = 0;
  uint8_t inputRowSize = 0;
  uint16_t roundedSize = 0; ///< Size rounded up to a multiple of 128
  uint16_t secondDataSize = 0;
  uint8_t modelType = 0;
  uint8_t imageVersion = 0;
  bool writeCurveFields = false; ///< PIC18: bytes 24 to 28
  uint8_t programVersion = 0;
  uint16_t curveArea = 0;
  uint16_t curveSize = 0;
};
bool WriteHeader29(ProgImage &image, const ProgHeader29 &header);

/// n rounded up to a multiple of 128.
inline int32_t RoundUpTo128(int32_t n) { return (n + 127) / 128 * 128; }

/// Writes an 8-byte password field: the text's characters while it has any
/// (at most 8), then 0xFF.
void WritePasswordField(uint8_t field[HwProgBuf::kPasswordSize], const char *text);

// ------------------------------------------------------------ listing

/// "%04X(%05d) [ " of A = offset + 0xE000 and A + 1, "%02X " per byte, "] ".
void PrintDumpPrefix(FILE *file, const uint8_t *image, int32_t offset, int32_t n);
/// A text field: "%c" per character up to its end or n, a character below
/// 32 as "~", then " ".
void PrintDumpText(FILE *file, const uint8_t *text, int32_t n);

/// The listing's first lines: "Program V3", the image's two leading bytes,
/// then the program id, project name, device name and software version of
/// the info section at info.
void PrintListingHead(FILE *file, const uint8_t *image, int32_t info);

// ------------------------------------------------------------ base

/// How a builder's block table is read for BlockInfo.
struct BlockTableLayout {
  enum DigitalTest { kFormatBit7, kFormatAtLeast240 };
  int32_t tableOffset = 0;
  int32_t rowSize = 0;
  int32_t blockCount = 0;
  int32_t dataIndexAt = 0; ///< in the row
  int32_t formatAt = 0;    ///< in the row
  DigitalTest test = kFormatBit7;
  int32_t digitalBytes = 0; ///< the data base of analog blocks
};

/// The common part of a builder: a zeroed image of the device's capacity
/// that every write is checked against, the counts, and the operations that
/// follow from the shared layout. A builder that overflows its image reports
/// a program share above 100, so the upload precheck refuses it.
class qnHwProgBase : public qnHwProg {
public:
  const uint8_t *Data() const override { return image_.Data(); }
  int32_t Size() const override { return size_; }
  int32_t ModelType() const override;
  int32_t ImageVersion() const override { return imageVersion_; }
  int32_t ProgramVersion() const override { return programVersion_; }
  /// The 8 bytes at the info section's start.
  uint64_t ProgramId() const override;
  const char *Password() const override;
  int32_t AnalogCount() const override { return analogCount_; }
  int32_t DigitalCount() const override { return digitalCount_; }
  int32_t DataSize() const override { return dataSize_; }
  /// Marks an overflowed image as larger than the program area; a builder's
  /// own ResourceUsage fills its shares and then calls this one.
  void ResourceUsage(ResourceUsageRecord &usage) const override;
  void SetPassword(const char *text) override;
  void PrintListing(FILE *) const override {}
  void BlockInfo(uint16_t &dataIndex, uint16_t &dataBase, bool &digital, int32_t blockIndex) const override;

  /// True when the program did not fit the device's image.
  bool Overflowed() const { return image_.Overflowed(); }

protected:
  /// device is not owned and must outlive the builder.
  qnHwProgBase(DeviceDef *device, int32_t capacity, int32_t imageVersion, int32_t programVersion);

  /// Sets the image's end (held within the capacity; beyond it the image
  /// counts as overflowed).
  void SetSize(int32_t size);

  ProgImage image_;
  DeviceDef *device_ = nullptr;
  int32_t size_ = 0;
  int32_t imageVersion_ = 0;
  int32_t programVersion_ = 0;
  int32_t passwordOffset_ = -1; ///< -1 until the builder places the field
  int32_t analogCount_ = 0;
  int32_t digitalCount_ = 0;
  int32_t dataSize_ = 0;
  BlockTableLayout blocks_;
};
