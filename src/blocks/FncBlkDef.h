// FncBlkDef: the base of the 41 function-block types of a device program,
// with the type codes and their property table, the class-record table, the
// channel-bound base IOFncBlkDef and NEWUNKOWNFncBlkDef for type codes this
// program has no class for.
#pragma once

#include "blocks/BlkInput.h"
#include "blocks/Name16.h"
#include "blocks/ValueFormat.h"
#include "defs/QNDef.h"

#include <cstdint>
#include <string>
#include <vector>

class Cord;
class pStreamW;
class pStreamReader;

/// Block type codes.
enum BlkTypeCode : int32_t {
  kBlkNone = 0,
  kBlkAI = 1,
  kBlkAO = 2,
  kBlkDI = 3,
  kBlkDO = 4,
  kBlkAV = 5,
  kBlkDV = 6,
  kBlkFX = 7,
  kBlkPID = 8,
  kBlkPWM = 9,
  kBlkLVD = 10,
  kBlkPUL = 11,
  kBlkCTR = 12,
  kBlkSYS = 13,
  kBlkRAV = 14,
  kBlkRDV = 15,
  kBlkPIR = 16,
  kBlkSEL = 17,
  kBlkSELD = 18,
  kBlkTST = 19,
  kBlkAND = 20,
  kBlkOR = 21,
  kBlkDLY = 22,
  kBlkTBL = 23,
  kBlkDSP = 24,
  kBlkCLK = 25,
  kBlkSNP = 26,
  kBlkWV = 27,
  kBlkWFV = 28,
  kBlkTXT = 29,
  kBlkSCAN = 30,
  kBlkFXD = 31,
  kBlkRTC = 32,
  kBlkSCH = 33,
  kBlkCI = 34,
  kBlkFI = 35,
  kBlkWAV = 36,
  kBlkWDV = 37,
  kBlkEM = 38,
  kBlkLCDADMIN = 39,
  kBlkLCDBRIGHTNESS = 40,
  kBlkSTA = 41,
};
inline constexpr int32_t kBlkTypeCount = 42; ///< codes 0 to 41

/// Bits of BlkTypeFlags.
enum BlkTypeFlag : int32_t {
  kBlkPhysicalInput = 0x01,
  kBlkPhysicalOutput = 0x02,
  kBlkDigital = 0x04,
  kBlkAnalog = 0x08,
  kBlkNonVolatile = 0x10, ///< the value lives in the device's non-volatile store
  kBlkText = 0x20,
  kBlkRemote = 0x40, ///< the value is read from another device
};
inline constexpr int32_t kBlkPhysicalMask = kBlkPhysicalInput | kBlkPhysicalOutput;

/// The short name of a type ("NULL" for 0, "AI" for 1 …); "" outside 0 to 41.
const char *BlkTypeShortName(int32_t code);
/// The type's BlkTypeFlags entry; 0 outside 0 to 41.
int32_t BlkTypeFlagsOf(int32_t code);
/// Bit 2 (digital) of the type's flags.
bool IsDigitalType(int32_t code);
/// True for the ten types whose classes derive from IOFncBlkDef and write a
/// channel record.
bool IsIOBlkType(int32_t code);
/// True for the channel-bound types the device creates with their channel
/// (AI, AO, DI, DO, CI, FI); CreateFncBlkDef does not make them.
bool IsChannelBlkType(int32_t code);

/// The type and version of a class's own record as written. Several classes
/// share a record type; readers never check it.
struct BlkClassRecord {
  uint32_t type = 0;
  uint32_t version = 0;
};
/// {0, 0} outside 1 to 41.
BlkClassRecord BlkClassRecordOf(int32_t code);

/// The owner of a device's blocks (the device definition).
class FncBlkDefParent {
public:
  /// The address of the device's block at blockIndex (level 4).
  virtual void GetBlockCord(Cord &out, int32_t blockIndex) = 0;

protected:
  ~FncBlkDefParent() = default;
};

class FncBlkDef : public QNDef {
public:
  static constexpr uint32_t kOuterRecordBase = 1100;
  static constexpr uint32_t kOuterRecordVersion = 126;
  static constexpr uint32_t kBaseRecordType = 1007;
  static constexpr uint32_t kBaseRecordVersion = 126;
  /// The register of an empty or "auto" number entry; any negative register
  /// means none.
  static constexpr int32_t kNoRegister = static_cast<int32_t>(0x80000002u);
  static constexpr int32_t kValueInt16 = 0;   ///< one register
  static constexpr int32_t kValueFloat32 = 1; ///< two registers

  /// Base defaults; the range is 0 to 1 for a digital type, else 0 to 100.
  FncBlkDef(int32_t code, const char *name);
  /// The same, named "%s%d" from the type's short name and number.
  FncBlkDef(int32_t code, int32_t number);
  /// Reads the QNDef record and the base record as the next nested records
  /// of the block's outer record.
  explicit FncBlkDef(pStreamReader &outer);
  ~FncBlkDef() override = default;

  int32_t Column = 0;
  int32_t Row = 0;
  Name16 Name;
  int32_t Register = kNoRegister;
  uint8_t AcceptBroadcasts = 0;
  ValueFormat Format;
  uint8_t Flag5 = 0;
  uint8_t ManualOverride = 0; ///< "Allow Manual Override"
  uint8_t ReadOnly1 = 0;
  uint8_t ReadOnly2 = 0;
  uint32_t BlockId = 0; ///< a NewTimeId from construction or the file
  std::string SecondText;
  int32_t ValueType = kValueInt16;
  std::string Description;
  /// The device that holds the block, set when the device adds or reads it;
  /// not owned, never stored.
  FncBlkDefParent *Parent = nullptr;

  /// The block name (Name), not the QNDef name.
  const char *GetName() const override { return Name.Text(); }
  int32_t GetDefType() const override { return kDefBlock; }
  /// Follows a comm, device or block whose name or address changed.
  virtual void UpdateRefs(const Cord &from, const Cord &to);
  virtual int32_t GetType() const = 0;
  virtual bool IsNonVolatile() const;
  virtual bool IsDigital() const;
  /// True when the block's value occupies reg: its Register, and the next
  /// one too for a Float32 value; never for a negative Register.
  virtual bool UsesRegister(int32_t reg) const;
  /// The registers the value occupies when it starts at base.
  virtual std::vector<int32_t> GetRegisters(int32_t base) const;
  /// One link per input in use, in the class's fixed order.
  virtual InputLinks GetInputLinks() const;
  /// Writes the block's records into its outer record: QNDef, base, then
  /// what each class adds.
  virtual void Write(pStreamW &outer) const;
  /// Renames every reference to oldName.
  virtual void RenameLinks(const char *oldName, const char *newName);
  virtual int32_t Reserved(int32_t value);

  /// BlkTypeFlags of GetType().
  int32_t TypeFlags() const { return BlkTypeFlagsOf(GetType()); }
  void SetPosition(int32_t column, int32_t row) {
    Column = column;
    Row = row;
  }

protected:
  FncBlkDef(const FncBlkDef &) = default;
  FncBlkDef &operator=(const FncBlkDef &) = default;
  /// This class's record type and version, for the classes' Write.
  BlkClassRecord ClassRecord() const { return BlkClassRecordOf(GetType()); }
};

/// Device block order: by type code, then physical blocks by channel.
bool BlockOrderLess(const RefHolder<FncBlkDef> &a, const RefHolder<FncBlkDef> &b);

/// Base of the blocks bound to a hardware channel.
class IOFncBlkDef : public FncBlkDef {
public:
  static constexpr uint32_t kChannelRecordType = 1008;
  static constexpr uint32_t kChannelRecordVersion = 126;

  /// Position (0, -1).
  IOFncBlkDef(int32_t code, const char *name, int32_t channel);
  /// Named after the type and channel + 1 ("AI1" on channel 0).
  IOFncBlkDef(int32_t code, int32_t channel);
  /// The base part, then the channel record.
  explicit IOFncBlkDef(pStreamReader &outer);

  /// The channel counted from 0, or -1 for blocks on no numbered channel.
  int32_t Channel = -1;

  void Write(pStreamW &outer) const override;

protected:
  IOFncBlkDef(const IOFncBlkDef &) = default;
  IOFncBlkDef &operator=(const IOFncBlkDef &) = default;
};

/// A block of a type code this program has no class for. It keeps the bytes
/// that follow its base record (channel and class records) and writes them
/// back unchanged, so a file saved again loses nothing of it.
class NEWUNKOWNFncBlkDef : public FncBlkDef {
public:
  NEWUNKOWNFncBlkDef(pStreamReader &outer, int32_t code);

  int32_t KeptCode;

  int32_t GetType() const override { return KeptCode; }
  void Write(pStreamW &outer) const override;
  /// The outer record's bytes after the base record, as read.
  const std::vector<uint8_t> &KeptBytes() const { return kept_; }

private:
  std::vector<uint8_t> kept_;
};
