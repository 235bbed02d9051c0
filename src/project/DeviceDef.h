// DeviceDef: one device on a comm channel (model, Modbus address, password,
// scan mode, its function blocks, display settings, named values and change
// stamps), the owner callbacks it uses, the remote-reference sets it
// collects, and the device factories, readers and writers (record 3001 with
// its kind tag).
#pragma once

#include "base/RefHolder.h"
#include "blocks/FncBlkDef.h"
#include "defs/Cord.h"
#include "defs/DefStamps.h"
#include "defs/QNDef.h"
#include "project/SimNVStore.h"

#include <cstdint>
#include <set>
#include <string>

class AuxInfo;
class ControllerDef;
class DeviceDef;
class DisplayParmList;
class MarloEDisplayDef;
class MutableNameList;
class NameList;
class pStreamW;
class pStreamReader;

/// Scan modes, as the scan-mode dialog names them.
enum DeviceScanMode : int32_t {
  kScanAuto = 0, ///< "AUTO"
  kScanOn = 1,   ///< "ON"
  kScanOff = 2,  ///< "OFF"
};

/// Kind tags that precede a device in comm records of version 108 and later.
enum DeviceKindTag : int32_t {
  kDeviceKindFull = 3001,
  kDeviceKindMirror = 3021,
  kDeviceKindWithController = 3024, ///< an ESP32-family device stored with its own controller
};

/// A read or write reference by name to another device's point.
struct DeviceNameRef {
  int32_t DeviceAddress = 0;
  std::string Comm;  ///< at most 255 characters
  std::string Point; ///< at most 255 characters
  /// By address, then comm name, then point name (byte-wise).
  bool operator<(const DeviceNameRef &other) const;
};

/// A reference to a Modbus register of another device.
struct DeviceRegisterRef {
  int32_t DeviceAddress = 0;
  int32_t DataKind = 0;
  int32_t Register = 0;
  int32_t Parameter = 0; ///< the read function code
  std::string Comm;
  uint8_t Flag = 0;
  /// By address, data kind, register, read function code, then comm name.
  bool operator<(const DeviceRegisterRef &other) const;
};

/// A reference to a point of the controller's internal device.
struct DeviceInternalRef {
  int32_t DeviceAddress = 0;
  std::string Comm;
  std::string Point;
  int32_t Value = 0; ///< the value index
  /// By address, then comm name, then point name, then value index.
  bool operator<(const DeviceInternalRef &other) const;
};

using DeviceNameRefSet = std::set<DeviceNameRef>;
using DeviceRegisterRefSet = std::set<DeviceRegisterRef>;
using DeviceInternalRefSet = std::set<DeviceInternalRef>;

/// The owner of a device (its comm).
class DeviceDefParent {
public:
  /// A device reports a change (flag word of DefChangeFlag) with its address
  /// and, for block changes, the block's name (or null).
  virtual void DeviceDefChanged(int32_t flags, int32_t address, const char *name) = 0;
  /// The device's address in the project, carrying the device's stamps.
  virtual void GetDeviceCord(Cord &out, DeviceDef *device, const DefStamps &stamps) = 0;
  /// The read references of every device of the comm.
  virtual void CollectReadRefs(DeviceNameRefSet &set) = 0;
  /// The register references of every device of the comm.
  virtual void CollectRegisterRefs(DeviceRegisterRefSet &set) = 0;
  /// The comm's device with that address, or null.
  virtual DeviceDef *FindDevice(int32_t address) = 0;
  /// A new list of the controller's comm names (owned by the caller), or null.
  virtual NameList *GetCommNames() = 0;
  /// The controller's internal device, or null.
  virtual DeviceDef *GetInternalDevice() = 0;
  /// The controller that holds the comm, or null.
  virtual ControllerDef *GetController() { return nullptr; }
  /// Sent before a device's address changes.
  virtual void DeviceAddressChanged(int32_t oldAddress, int32_t newAddress) = 0;

protected:
  ~DeviceDefParent() = default;
};

/// The device's three stamps in the 16 bytes of DefStamps: the definition
/// stamp (a local FILETIME) in the first half, then the blocks stamp and the
/// change stamp (seconds since 1970 in local time), 32 bits each.
struct DeviceStamps {
  int64_t Definition = 0;
  int32_t Blocks = 0;
  int32_t Change = 0;

  /// Renews the stamps a change of these change-notification flags touches:
  /// blocks, device data and other device changes renew the change stamp
  /// (blocks the blocks stamp too), a definition change the definition stamp.
  void Stamp(int32_t flags);
  /// The change stamp a change made now takes: the current second, or the
  /// second after the stamp when that is not earlier, so that two changes
  /// within one second still give two program stamps.
  int32_t NextChange() const;
  DefStamps ToDefStamps() const;
  static DeviceStamps FromDefStamps(const DefStamps &stamps);
};

class DeviceDef : public FncBlkDefParent, public QNDef {
public:
  using QNDef::QNDef;
  ~DeviceDef() override = default;

  // The block's address: the device's Cord at level 4 with the block index
  // and name (empty when the index names no block).
  void GetBlockCord(Cord &out, int32_t blockIndex) override = 0;
  virtual DisplayParmList &GetDisplayParmList() = 0;
  virtual MarloEDisplayDef &GetMarloEDisplayDef() = 0;
  virtual bool IsCopy() const = 0;
  virtual DefStamps GetStamps() const = 0;
  /// The QNDef record and the device's own record.
  virtual void Write(pStreamW &parent) = 0;
  /// The same as a full device, whatever this one is.
  virtual void WriteExpanded(pStreamW &parent) = 0;
  virtual int32_t GetModelType() = 0;
  virtual uint8_t GetOptionFlag() = 0;
  virtual void SetOptionFlag(uint8_t flag) = 0;
  virtual void SetParent(DeviceDefParent *parent) = 0;
  /// "%s(%02d)" of name and address; for a Cord above level 3, "." and the
  /// name of the block at its block index. Valid until the next call.
  virtual const char *CordText(const Cord &cord) = 0;
  virtual int32_t GetAddress() const = 0;
  virtual void SetAddress(int32_t address) = 0;
  virtual int32_t GetScanMode() const = 0;
  /// Stores and reports 0x10 to the parent.
  virtual void SetScanMode(int32_t mode) = 0;
  /// Stores without a report.
  virtual void InitScanMode(int32_t mode) = 0;
  virtual const char *GetPassword() = 0;
  virtual void SetPassword(const char *password) = 0;
  /// 63: every block; otherwise the blocks whose type flags share a bit with mask.
  virtual int32_t BlockCount(int32_t mask) = 0;
  /// Adopts the block (parent, ordering numbers, default register) and
  /// inserts it in block order; returns its index.
  virtual int32_t AddBlock(const RefHolder<FncBlkDef> &block) = 0;
  virtual void RemoveBlock(int32_t index) = 0;
  virtual int32_t FindBlockByRegister(int32_t reg) = 0;
  virtual int32_t FindBlockIndex(const char *name) = 0;
  virtual int32_t IndexOfBlock(const FncBlkDef *block) = 0;
  virtual RefHolder<FncBlkDef> FindBlock(const char *name) = 0;
  virtual RefHolder<FncBlkDef> GetBlock(int32_t index) = 0;
  virtual void BlocksChanged() = 0;
  virtual int32_t GetParamA() = 0;
  virtual void SetParamA(int32_t value) = 0;
  virtual int32_t GetParamB() = 0;
  virtual void SetParamB(int32_t value) = 0;
  /// Appends the names of the blocks whose flags share a bit with include
  /// and none with exclude.
  virtual void CollectBlockNames(MutableNameList &names, int32_t include, int32_t exclude) = 0;
  /// "%.14s%d" for the first n from 1 that names no block.
  virtual const char *MakeUniqueBlockName(const char *base) = 0;
  /// The default name of a new I/O block of the model from its terminal
  /// label, made unique with "-n" suffixes.
  virtual const char *MakeIOBlockName(int32_t model, int32_t type, int32_t channel, int32_t state) = 0;
  virtual RefHolder<FncBlkDef> FindBlockUsingRegister(int32_t reg) = 0;
  /// The first block, in block order, that occupies a register an earlier
  /// block occupies; empty when none does.
  virtual RefHolder<FncBlkDef> FindRegisterConflict() = 0;
  virtual void CollectWriteRefs(DeviceNameRefSet &set) = 0;
  virtual void CollectCommReadRefs(DeviceNameRefSet &set) = 0;
  virtual void CollectReadRefs(DeviceNameRefSet &set) = 0;
  virtual void CollectCommRegisterRefs(DeviceRegisterRefSet &set) = 0;
  virtual void CollectRegisterRefs(DeviceRegisterRefSet &set) = 0;
  virtual void CollectInternalRefs(DeviceInternalRefSet &set) = 0;
  /// Another device of the comm changed: a device that refers to it is stamped.
  virtual void OnDeviceChanged(int32_t flags, int32_t address) = 0;
  /// Re-binds the internal references to pointName; true when one matched.
  virtual bool RelinkInternalRefs(const char *pointName) = 0;
  virtual DeviceDef *FindDevice(int32_t address) = 0;
  virtual DeviceDef *GetInternalDevice() = 0;
  virtual NameList *GetCommNames() = 0;
  /// Reports the change to the parent, then renews the stamps the flags name.
  virtual void Changed(int32_t flags, const char *name = nullptr) = 0;
  /// The named value's bytes (null when absent) and its length.
  virtual const uint8_t *GetAuxValue(const char *name, int32_t &length) = 0;
  /// Nothing when the stored value is byte-equal; else stores and reports flags.
  virtual void SetAuxValue(const char *name, const uint8_t *bytes, int32_t length, int32_t flags) = 0;
  virtual void UpdateRefs(const Cord &from, const Cord &to) = 0;
  virtual bool DependsOnDevice(int32_t address) = 0;
  virtual int32_t GetSourceAddress() = 0;
  virtual void OnDeviceAddressChanged(int32_t oldAddress, int32_t newAddress) = 0;
  virtual DefStamps SetStamps(const DefStamps &stamps) = 0;
  virtual void GetDeviceCord(Cord &out) = 0;
  virtual ControllerDef *GetOwnerController() = 0;
  virtual void SetOwnerController(ControllerDef *owner) = 0;
  /// The controller the device belongs to: the one holding its comm, else
  /// the controller stored with the device; null when neither exists.
  virtual ControllerDef *GetController() { return nullptr; }

  int32_t GetDefType() const override { return kDefDevice; }
  /// Renames the device and reports change flag 1.
  void SetName(const char *name) override;

  /// The key of the device's simulated values in its project's store
  /// (SimNVStore): new with the device, kept through renames and address
  /// changes, never written with the device, so that a copy, a paste or an
  /// import starts with a key of its own. The project sets it when it opens
  /// a file; a device that takes another's place in its comm takes it over.
  const std::string &SimNVKey() const { return simNVKey_; }
  void SetSimNVKey(std::string key) { simNVKey_ = std::move(key); }

private:
  std::string simNVKey_ = SimNVStore::NewKey();
};

/// What a device needs of controller definitions, which live above it. The
/// controller definition installs its service at start-up; until then a
/// null service stands in (it reads no controller and skips the stored
/// controller records of a device).
class DeviceControllerIntf {
public:
  virtual ~DeviceControllerIntf() = default;
  /// Reads a controller (records 3000 and 3003) from the parent; null when
  /// none can be made. The controller side keeps it alive.
  virtual ControllerDef *ReadController(pStreamReader &parent) = 0;
  /// Writes the controller's records without the devices of its comms.
  virtual void WriteController(pStreamW &parent, ControllerDef &controller) = 0;
  virtual const char *ControllerName(ControllerDef &controller) = 0;
  /// Inserts the device at the end of the controller's first comm (which
  /// sets the device's parent).
  virtual void InsertDevice(ControllerDef &controller, const RefHolder<DeviceDef> &device) = 0;
  /// A new controller of the ESP32 family with its device of the model, as
  /// the project makes one; the device, or empty.
  virtual RefHolder<DeviceDef> CreateDeviceWithController(int32_t model, bool builtIn, const char *name,
                                                          int32_t address) = 0;
};
/// Installs the service (null puts the null service back).
void SetDeviceControllerIntf(DeviceControllerIntf *service);
DeviceControllerIntf &GetDeviceControllerIntf();

/// A new device with the default blocks of its model.
RefHolder<DeviceDef> CreateDeviceDef(int32_t model, const char *name, int32_t address, uint8_t internalFlag);
/// A new device named after its owner controller, with the SYS block "ADD" only.
RefHolder<DeviceDef> CreateDeviceDefForController(int32_t model, ControllerDef *owner, int32_t address,
                                                  uint8_t internalFlag);
/// Reads one device as WriteDeviceDef wrote it; withKindTag when the
/// containing record's stored version is above 107. Never empty.
RefHolder<DeviceDef> ReadDeviceDef(pStreamReader &parent, bool withKindTag);
/// The kind tag, then the device's Write.
void WriteDeviceDef(pStreamW &parent, DeviceDef &device);
/// Kind tag 3001, then WriteExpanded.
void WriteDeviceDefExpanded(pStreamW &parent, DeviceDef &device);
/// What a device's GetDeviceCord answers: the parent's Cord for it when it has
/// a parent, otherwise a device-level Cord with its address and stamps.
void MakeDeviceCord(Cord &out, DeviceDef &device, DeviceDefParent *parent);
/// The kind tag WriteDeviceDef writes for the device.
int32_t DeviceKindTagOf(DeviceDef &device);
/// A deep copy made by writing and reading back.
RefHolder<DeviceDef> DeviceDefClone(DeviceDef &device);
/// The same, a mirror becoming a full device.
RefHolder<DeviceDef> DeviceDefCloneExpanded(DeviceDef &device);
/// The current local time in seconds since 1970-01-01.
int32_t NowSeconds();
