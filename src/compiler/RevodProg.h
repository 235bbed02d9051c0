// RevodProg: the image builder of every model that is neither ESP32- nor
// PIC18-based (RevodProgImpl_3 over its base RevodProgImpl), the block
// encoders it calls, and the model tables they read: channel maps, the
// seven-segment font and the capacities of each model type.
#pragma once

#include "compiler/CompactProgBase.h"

#include <cstdint>

class FncBlkDef;
struct BlkInput;
struct BlkTimeInput;

/// The builder's fixed places.
struct RevodLayout {
  static constexpr int32_t kImageSize = 65536;
  static constexpr int32_t kInfo = 29;
  static constexpr int32_t kBlockTable = 90;
  static constexpr int32_t kBlockRowSize = 9;
  static constexpr int32_t kDisplayHeaderSize = 9;
  static constexpr int32_t kDisplayRowSize = 22;
  static constexpr int32_t kInputRowSize = 2;
  static constexpr int32_t kMaxInputs = 42;
  /// Block indexes are one byte and 255 names no block.
  static constexpr int32_t kMaxBlocks = 255;
  /// Data indexes are one byte per kind.
  static constexpr int32_t kMaxValuesPerKind = 256;
  static constexpr int32_t kNoBlock = 255;
  // Info section, after the shared part.
  static constexpr int32_t kScratchOffset = 51;
  static constexpr int32_t kPassword = 52;
  static constexpr int32_t kInputCount = 60;
  static constexpr int32_t kInfoSize = 61;
  static constexpr int32_t kOldestVersion = 3;
  static constexpr int32_t kNewestVersion = 14;
};

/// The physical channel kinds of the channel maps.
enum class RevodChannelKind { kAI, kAO, kDI, kDO };
/// The port byte of a channel of the model type (0 for channels the model's
/// table does not list), with the rules for negative channels and the DI
/// channels from 100 and from 1000.
uint8_t RevodChannelPort(RevodChannelKind kind, int32_t modelType, int32_t channel);

/// The seven-segment code of a character (active low, 0xFF blank; codes
/// from 128 give 0xFF).
uint8_t SevenSegmentCode(uint8_t character);
/// True for the model types whose display shows text labels (8, 12, 15, 17,
/// 18 and 19); the others show seven-segment codes.
bool RevodShowsTextLabels(int32_t modelType);

struct RevodCapacity {
  int32_t analogs;
  int32_t digitals;
  int32_t program;
  int32_t data;
};
RevodCapacity RevodCapacityOf(int32_t modelType);

class RevodProgImpl : public CompactProgBase {
public:
  ~RevodProgImpl() override;
  void ResourceUsage(ResourceUsageRecord &usage) const override;

protected:
  RevodProgImpl(DeviceDef *device, int32_t programVersion, bool addressOnly);

  int32_t NextNonVolatile(bool digital);
  void PutLabel(int64_t at, const char *label, int32_t size);

  /// Encodes the record of the block at index at `at`; returns its length.
  int32_t EncodeBlock(int64_t at, FncBlkDef &block, int32_t index);

  int32_t nonVolatile_ = 0;

private:
  uint8_t IoPort(IoKind kind, int32_t channel, const FncBlkDef &block) const override;
  void PutRemoteSource(int64_t at, FncBlkDef &block) override;
  int32_t EncodeFormula(int64_t at, FncBlkDef &block);
  int32_t EncodeScan(int64_t at, FncBlkDef &block);
  int32_t EncodeTextTable(int64_t at, FncBlkDef &block);
};

/// The builder of image versions 3 to 14.
class RevodProgImpl_3 final : public RevodProgImpl {
public:
  /// Builds the image of the device (not owned; it must outlive the builder)
  /// for the program version (3 to 14).
  RevodProgImpl_3(const char *projectName, DeviceDef *device, int32_t programVersion, bool addressOnly);

  qnHwProg *CloneForDevice(DeviceDef *device) const override;
  void PrintListing(FILE *file) const override;

private:
  void Build(const char *projectName);
  int32_t BuildDisplay(int32_t at);
};
