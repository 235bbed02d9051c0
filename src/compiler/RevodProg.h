// RevodProg: the image builder of every model that is neither ESP32- nor
// PIC18-based (RevodProgImpl_3 over its base RevodProgImpl), the block
// encoders it calls, and the model tables they read: channel maps, the
// seven-segment font and the capacities of each model type.
#pragma once

#include "compiler/qnHwProg.h"
#include "project/DeviceDef.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

class RevodProgImpl : public qnHwProgBase {
public:
  ~RevodProgImpl() override;
  /// The same device family's builder for another device of the comm, built
  /// with an empty project name, this version and the address-only flag.
  virtual qnHwProg *CloneForDevice(DeviceDef *device) const = 0;
  void ResourceUsage(ResourceUsageRecord &usage) const override;
  /// The second data area (SNP sample storage) handed out.
  int32_t SecondDataSize() const { return secondData_; }
  bool AddressOnly() const { return addressOnly_; }

protected:
  RevodProgImpl(DeviceDef *device, int32_t programVersion, bool addressOnly);

  // Counters hand out storage in order and return the offset before the
  // increase.
  int32_t NextAnalog() { return analogCount_++; }
  int32_t NextDigital() { return digitalCount_++; }
  int32_t NextNonVolatile(bool digital);
  int32_t NextData(int32_t bytes);
  int32_t NextSecondData(int64_t bytes);
  /// Registers a physical input; beyond 42 the image is marked overflowed.
  void AddInput(uint8_t port, int32_t blockIndex);

  /// Index of the device's block of that name (letter case aside), or 255.
  uint8_t BlockIndexOf(const char *name) const;
  /// A clone of the device of the comm (made once per build), or null.
  qnHwProg *CloneOf(DeviceDef *other);

  // Shared encodings, each writing at offset `at` of the image.
  void PutValueInput(int64_t at, const BlkInput &input);
  void PutTimeInput(int64_t at, const BlkTimeInput &input);
  void PutDigitalInput(int64_t refAt, int64_t stateAt, const BlkInput &input);
  void PutLabel(int64_t at, const char *label, int32_t size);

  /// Encodes the record of the block at index at `at`; returns its length.
  int32_t EncodeBlock(int64_t at, FncBlkDef &block, int32_t index);

  int32_t blockCount_ = 0;
  int32_t scratchWords_ = 0;
  int32_t secondData_ = 0;
  int32_t nonVolatile_ = 0;
  bool addressOnly_ = false;
  DeviceNameRefSet nameRefs_;
  DeviceRegisterRefSet registerRefs_;
  std::vector<std::pair<uint8_t, uint8_t>> inputs_;

private:
  int32_t EncodeRemotePoint(int64_t at, FncBlkDef &block);
  int32_t EncodeFormula(int64_t at, FncBlkDef &block);
  int32_t EncodeScan(int64_t at, FncBlkDef &block);
  int32_t EncodeClock(int64_t at, FncBlkDef &block);
  int32_t EncodeSnapshot(int64_t at, FncBlkDef &block);
  int32_t EncodeTextTable(int64_t at, FncBlkDef &block);

  std::unordered_map<std::string, int32_t> blockIndexes_;
  std::map<DeviceDef *, std::unique_ptr<qnHwProg>> clones_;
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
