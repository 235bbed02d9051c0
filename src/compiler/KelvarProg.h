// KelvarProg: the image builder of the ESP32-based family (model types 26
// to 29 and 31): the 262,144-byte image with its header words, info
// section, 65-byte block rows, block records, input definitions and
// input-curve table, and the family's channel maps.
#pragma once

#include "compiler/KelvarTables.h"
#include "compiler/RecordFields.h"
#include "compiler/qnHwProg.h"
#include "project/DeviceDef.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class ControllerDef;
class FncBlkDef;
class qnProgParent;
class MarloEDisplayDef;
struct DisplayOptions;
struct RemoteSource;
class WRVFncBlkDef;

/// The builder's fixed places and capacities.
struct KelvarLayout {
  static constexpr int32_t kImageSize = 262144;
  static constexpr int32_t kHeader = 2;
  static constexpr int32_t kHeaderWords = 106;
  static constexpr int32_t kInfo = 426;
  static constexpr int32_t kInfoSize = 143;
  static constexpr int32_t kBlockRows = 569;
  static constexpr int32_t kBlockRowSize = 65;
  static constexpr int32_t kInputRowSize = 3;
  static constexpr int32_t kMaxInputs = 42;
  static constexpr int32_t kOptionRowSize = 27;
  static constexpr int32_t kBrokerRowSize = 196;
  static constexpr int32_t kMaxAnalogs = 1000;
  static constexpr int32_t kMaxDigitals = 1000;
  static constexpr int32_t kMaxDataBytes = 32768;
  static constexpr int32_t kMaxConnections = 5;
  static constexpr int32_t kScheduleWords = 128;
  static constexpr int32_t kWordsPerSchedule = 14;
  static constexpr int32_t kImageVersion = 33;
  static constexpr int32_t kNewestVersion = 33;
  static constexpr int32_t kOldestVersion = 29;
  /// Model type 27 also takes the versions from this one on.
  static constexpr int32_t kOldestVersion27 = 23;
  static constexpr uint16_t kNoBlock = 0xFFFF;
  // Info section positions.
  static constexpr int32_t kBlockCount = 48;
  static constexpr int32_t kAnalogNonVolatile = 50;
  static constexpr int32_t kDigitalNonVolatile = 52;
  static constexpr int32_t kSchedules = 54;
  static constexpr int32_t kDigitalBytes = 56;
  static constexpr int32_t kAnalogWords = 58;
  static constexpr int32_t kScratchArea = 60;
  static constexpr int32_t kPassword = 64;
  static constexpr int32_t kInputCount = 72;
  static constexpr int32_t kOverrideArea = 73;
  static constexpr int32_t kOverrideBytes = 77;
  static constexpr int32_t kLongProjectName = 79;
  static constexpr int32_t kLongNameSize = 64;
  // Block row positions.
  static constexpr int32_t kRowFormat = 32;
  static constexpr int32_t kRowType = 33;
  static constexpr int32_t kRowDataIndex = 34;
  static constexpr int32_t kRowRegister = 36;
  static constexpr int32_t kRowRecord = 38;
  static constexpr int32_t kRowNonVolatile = 42;
  static constexpr int32_t kRowSchedule = 46;
  static constexpr int32_t kRowScheduleWords = 50;
  static constexpr int32_t kRowOverrideByte = 54;
  static constexpr int32_t kRowOverrideMask = 55;
  static constexpr int32_t kRowIdentity = 56;
  static constexpr int32_t kRowAccess = 60;
  static constexpr int32_t kRowRangePercent = 61;
  // Reference and section sizes.
  static constexpr int32_t kSourceRefSize = 5;
  static constexpr int32_t kNetworkNamesSize = 96;
  static constexpr int32_t kNetworkDeviceRowSize = 76;
  static constexpr int32_t kNetworkBlockRowSize = 93;
  static constexpr int32_t kNetworkBlockRowSizeBefore27 = 91;
  static constexpr int32_t kOptionRecordSize = 16;
  static constexpr int32_t kDisplayItemRowSize = 48;
  static constexpr int32_t kDisplayParamRowSize = 116;
  static constexpr int32_t kDisplayParamRowSizeBefore33 = 112;
  static constexpr int32_t kDisplayListRowSize = 12;
  static constexpr int32_t kDisplayListEntrySize = 8;
  static constexpr int32_t kMqttVersion = 26;
};

/// The 5-byte source reference of a remote value: {kind, area or function
/// code, device address, entry id or block index}.
struct KelvarSourceRef {
  uint8_t kind = 0;
  uint8_t area = 0;
  uint8_t address = 0;
  uint16_t id = 0;
};

/// Where another device keeps a block's value for the peer read table: area
/// 5 by bit (digital) or by byte (analog index below 28), areas 70 on for
/// analog indexes 28 to 123. False for a higher index or an unknown block.
struct KelvarPeerValue {
  uint32_t area = 0;
  uint32_t reg = 0;
  bool digital = false;
};
bool KelvarPeerValueOf(const qnHwProg *program, int32_t blockIndex, KelvarPeerValue &out);

/// The 16-bit identity key of a block: (identity + identity >> 16) mod 65536.
uint16_t KelvarIdentityKey(uint32_t identity);

/// The channel kinds of the family's channel maps.
enum class KelvarChannelKind { kInput, kCounter, kAO, kDO };
/// The port byte of a channel (a negative channel c gives -c, a channel the
/// model's map does not list 0).
uint8_t KelvarChannelPort(KelvarChannelKind kind, int32_t modelType, int32_t channel);

/// The versions the family builds for a model type: 0 asks for the newest.
bool KelvarVersionSupported(int32_t modelType, int32_t programVersion);

class KELVARProgImpl final : public qnHwProgBase, private RecordFields {
public:
  /// Builds the image of the device (not owned; it must outlive the
  /// builder) for a supported version (see CreateKELVARProg).
  KELVARProgImpl(const char *projectName, DeviceDef *device, int32_t programVersion, qnProgParent *parent,
                 const char *baseTopic, bool referenceOnly);
  ~KELVARProgImpl() override;

  void ResourceUsage(ResourceUsageRecord &usage) const override;
  void PrintListing(FILE *file) const override;
  /// Reads the row's 16-bit data index; analog blocks lie behind the
  /// digital data bytes.
  void BlockInfo(uint16_t &dataIndex, uint16_t &dataBase, bool &digital, int32_t blockIndex) const override;

  int32_t BlockCount() const { return blockCount_; }
  int32_t SnapshotTotal() const { return snapshotTotal_; }
  /// The program bytes: the image length, or with snapshots the length
  /// rounded up to 128 plus their storage.
  int32_t ProgramBytes() const;
  /// The bytes of non-volatile and schedule storage the program takes.
  int32_t DataBytes() const;
  /// Network connections the program opens.
  int32_t NetworkConnections() const;
  bool ReferenceOnly() const { return referenceOnly_; }
  const std::string &BaseTopic() const { return baseTopic_; }
  /// Look-up builds made so far (one per target device).
  int32_t LookUpCount() const { return static_cast<int32_t>(lookUps_.size()); }

private:
  void Build(const char *projectName);
  void WriteRow(int64_t row, FncBlkDef &block, int64_t recordAt, int64_t recordsStart);
  int64_t WriteSections(int64_t at);

  // References to other devices, points and brokers.
  /// The reference-only build of another device, made once per target.
  qnHwProg *LookUp(DeviceDef *target);
  KelvarSourceRef ResolveSource(FncBlkDef &block, const RemoteSource &source, int64_t at);
  KelvarSourceRef ResolveByName(const RemoteSource &source);
  KelvarSourceRef ResolveRegister(FncBlkDef &block, const RemoteSource &source);
  KelvarSourceRef ResolveNetworkPoint(const RemoteSource &source);
  /// The target of a name reference on this comm and the value it names; false
  /// when the device, the block or an area for it is missing.
  bool PeerValue(int32_t address, const char *name, KelvarPeerValue &value, bool &internalTarget,
                 uint32_t &identity);
  void EncodeDestination(int64_t at, WRVFncBlkDef &block);
  int64_t EncodeScanEntries(int64_t at, uint16_t &count);
  /// Host text with the site variables replaced.
  std::string SiteText(const char *text) const;
  int64_t WriteNetworkTables(int64_t at);
  int64_t WriteInternalValues(int64_t at);
  void CompleteMqtt();
  /// The fields the option record and the display header share (all but
  /// the row count at byte 2).
  void PutDisplayOptions(int64_t at, const DisplayOptions &options);
  int64_t WriteOptionSection(int64_t at);
  int64_t WriteDisplaySection(int64_t at, MarloEDisplayDef &display);
  /// The format flags of a block row (and the network block rows).
  static uint8_t FormatFlags(FncBlkDef &block);

  // Hands out n bytes of the state area: the total before, as 16 bits.
  uint32_t NextState(int32_t bytes);
  uint16_t BlockIndexOf(const char *name) const;
  // RecordFields: two-byte block indexes (0xFFFF names none) and four-byte
  // state storage.
  ProgImage &RecordImage() override { return image_; }
  int32_t BlockRefSize() const override { return 2; }
  int32_t StateRefSize() const override { return 4; }
  void PutBlockRef(int64_t at, const char *name) override;
  void PutState(int64_t at, int32_t bytes) override;
  uint32_t CurvePosition(int32_t inputKind);
  /// Bit 7 of the access flags: a temperature shown in Fahrenheit.
  static bool IsFahrenheitBlock(FncBlkDef &block);

  /// Writes the record of the block at `at`; returns the position behind it.
  int64_t EncodeBlock(int64_t at, FncBlkDef &block, int32_t index);
  int64_t EncodeFormula(int64_t at, FncBlkDef &block);
  int64_t EncodeTextStates(int64_t at, FncBlkDef &block);
  int64_t EncodeMessage(int64_t at, FncBlkDef &block);
  int64_t EncodeSnapshot(int64_t at, FncBlkDef &block);

  qnProgParent *parent_ = nullptr;
  std::string baseTopic_;
  bool referenceOnly_ = false;
  bool internal_ = false;
  int32_t blockCount_ = 0;
  int32_t snapshotTotal_ = 0;
  int32_t analogNonVolatile_ = 0;
  int32_t digitalNonVolatile_ = 0;
  int32_t schedules_ = 0;
  int32_t scheduleWords_ = 0;
  int32_t overrideBits_ = 0;
  int32_t scratchSize_ = 0;
  uint16_t displayBlock_ = KelvarLayout::kNoBlock;
  uint16_t brightnessBlock_ = KelvarLayout::kNoBlock;
  bool hasWeather_ = false;
  bool hasMessage_ = false;
  std::vector<std::pair<uint8_t, uint16_t>> inputs_;
  int32_t inputCount_ = 0; ///< the rows written
  std::vector<uint8_t> curves_;
  int32_t curveAt_[3] = {-1, -1, -1}; ///< input kinds 12 to 14
  std::unordered_map<std::string, int32_t> blockIndexes_;

  ControllerDef *controller_ = nullptr;
  DeviceNameRefSet nameRefs_;
  DeviceRegisterRefSet registerRefs_;
  std::map<DeviceDef *, std::unique_ptr<qnHwProg>> lookUps_;
  KelvarModbusReadTable modbusTcp_;    ///< Modbus read table 1
  KelvarModbusReadTable modbusSerial_; ///< Modbus read table 2
  KelvarNetPointTable hostPoints_;     ///< network point table 1
  KelvarNetPointTable aliasPoints_;    ///< network point table 2
  KelvarPeerReadTable peerReads_;
  KelvarPeerModbusTable peerModbus_;
  KelvarLocationList locations_[2];
  KelvarMqttTables mqtt_;
  /// "%s%d" of host and port of the Modbus TCP destinations of WAV and WDV.
  std::set<std::string> writeConnections_;
};

/// The family's factory: version 0 builds version 33; 29 to 33 for every
/// model of the family and 23 to 28 for model type 27 only; anything else
/// (or a device outside the family) gives null.
KELVARProgImpl *CreateKELVARProg(const char *projectName, DeviceDef *device, int32_t programVersion,
                                 qnProgParent *parent, const char *baseTopic, bool referenceOnly);
