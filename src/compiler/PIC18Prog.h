// PIC18Prog: the image builder of the PIC18-based models (19, 20, 22 to 25
// and 30), program versions 17 to 29. The image is the 29-byte header, the
// 65-byte info section, 16-byte block rows, the block records, the display
// header and rows, the input table and the input-curve area.
#pragma once

#include "compiler/CompactProgBase.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class FncBlkDef;

/// The builder's fixed places.
struct PIC18Layout {
  static constexpr int32_t kImageSize = 65536;
  static constexpr int32_t kImageVersion = 29;
  static constexpr int32_t kInfo = 29;
  static constexpr int32_t kBlockTable = 94;
  static constexpr int32_t kBlockRowSize = 16;
  static constexpr int32_t kInputRowSize = 2;
  static constexpr int32_t kMaxBlocks = 255;
  // Info section, after the shared part.
  static constexpr int32_t kScratchOffset = 51;
  static constexpr int32_t kPassword = 53;
  static constexpr int32_t kInputCount = 61;
  static constexpr int32_t kOverrideOffset = 62;
  static constexpr int32_t kOverrideBytes = 64;
  static constexpr int32_t kInfoSize = 65;
  static constexpr int32_t kOldestVersion = 17;
  static constexpr int32_t kNewestVersion = 29;
  // Capacities of the family.
  static constexpr int32_t kAnalogValues = 120;
  static constexpr int32_t kDigitalValues = 128;
  static constexpr int32_t kProgramBytes = 16384;
  static constexpr int32_t kDataBytes = 768;
};

/// True for the PIC18-based model types.
bool IsPic18DeviceType(int32_t model);

/// The physical channel kinds of the PIC18 channel maps.
enum class PIC18ChannelKind { kAI, kCI, kFI, kAO, kDI, kDO };
/// The port byte of a block's channel on the model type (0 for channels the
/// model's table does not list), with the rules for negative channels and
/// the DI channels from 100 and 1000; blockName serves the DO rule of "oF".
uint8_t PIC18ChannelPort(PIC18ChannelKind kind, int32_t modelType, int32_t channel, const char *blockName);

/// One linearisation curve of the AI input kinds 12 to 14: set 0 for model
/// 19, set 1 for the others; the points are {raw reading, value} pairs.
struct PIC18Curve {
  const float (*points)[2];
  int32_t count;
};
PIC18Curve PIC18CurveOf(int32_t set, int32_t curve);

/// The display row size of the program version and model type.
int32_t PIC18DisplayRowSize(int32_t programVersion, int32_t modelType);

class PIC18ProgImpl final : public CompactProgBase {
public:
  /// Builds the image of the device (not owned; it must outlive the builder)
  /// for program version 17 to 29.
  PIC18ProgImpl(const char *projectName, DeviceDef *device, int32_t programVersion, bool addressOnly);
  ~PIC18ProgImpl() override;

  qnHwProg *CloneForDevice(DeviceDef *device) const override;
  void ResourceUsage(ResourceUsageRecord &usage) const override;
  void PrintListing(FILE *file) const override;

  int32_t AnalogNonVolatile() const { return analogNv_; }
  int32_t DigitalNonVolatile() const { return digitalNv_; }
  int32_t CurveAreaSize() const { return curveSize_; }

private:
  void Build(const char *projectName);
  int32_t BuildDisplay(int32_t at);
  int32_t NextNonVolatile(bool digital);
  /// The position of the curve in the curve area, placing it on first use.
  int32_t CurvePosition(int32_t curve);

  /// Encodes the record of the block at index at `at`; returns its length.
  int32_t EncodeBlock(int64_t at, FncBlkDef &block, int32_t index);
  int32_t EncodeFormula(int64_t at, FncBlkDef &block);
  int32_t EncodeTextTable(int64_t at, FncBlkDef &block);
  int32_t EncodeScan(int64_t at, FncBlkDef &block);
  uint8_t IoPort(IoKind kind, int32_t channel, const FncBlkDef &block) const override;
  /// The 4-byte remote reference and a zero byte.
  void PutRemoteSource(int64_t at, FncBlkDef &block) override;
  void PutRemoteReference(int64_t at, FncBlkDef &block);
  void PutWriteTarget(int64_t at, FncBlkDef &block);
  /// A block whose class does not match its type writes no record.
  int32_t MismatchedRecordLength(int32_t) const override { return 0; }

  int32_t analogNv_ = 0;
  int32_t digitalNv_ = 0;
  int32_t overrideBits_ = 0;
  int32_t curveSize_ = 0;
  std::vector<std::pair<int32_t, int32_t>> curves_; ///< {curve, position} in placing order
};

/// The PIC18 builder for program version 0 (built as 29) or 17 to 29; null
/// for any other version. The caller owns the result.
PIC18ProgImpl *CreatePIC18Prog(const char *projectName, DeviceDef *device, int32_t programVersion,
                               bool addressOnly);
