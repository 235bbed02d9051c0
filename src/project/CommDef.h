// CommDef: one communication channel of a controller: its name, its port
// settings, the simulated-link settings used while the controller simulates,
// and the devices reached over it. The comm passes its devices' change
// reports up to its controller, stamps itself, builds its devices'
// addresses, and is stored as record 3002 with its devices and its port
// settings nested.
#pragma once

#include "base/RefHolder.h"
#include "blocks/RemoteSource.h" // kInternalCommName, the comm of the controller's own I/O device
#include "project/COMMPortDef.h"
#include "defs/Cord.h"
#include "defs/DefStamps.h"
#include "project/DeviceDef.h"
#include "defs/QNDef.h"

#include <cstdint>
#include <vector>

class CommDef;
class NameList;
class pStreamW;
class pStreamReader;

using DeviceDefList = std::vector<RefHolder<DeviceDef>>;

/// The owner of a comm (its controller).
class CommDefParent {
public:
  /// A comm reports a change (flag word of DefChangeFlag).
  virtual void CommDefChanged(int32_t flags) = 0;
  /// The comm's address: the controller's address raised to level 2 with the
  /// comm's name, carrying the given comm stamps and the controller's stamps.
  virtual void GetCommCord(Cord &out, CommDef *comm, const DefStamps &commStamps) = 0;
  /// The controller's comm of that name (case-sensitive), or null.
  virtual CommDef *FindComm(const char *name) = 0;
  /// A new list of the controller's comm names in list order (owned by the caller).
  virtual NameList *GetCommNames() = 0;
  /// Device 0 of the controller's first comm, or null.
  virtual DeviceDef *GetInternalDevice() = 0;
  /// The controller itself, or null.
  virtual ControllerDef *GetController() { return nullptr; }
  /// The devices of the other comms re-bind their references to the
  /// internal device's point of that name (null: every point).
  virtual void RelinkInternalRefs(const char *name) = 0;
  /// True while the controller runs simulated.
  virtual bool IsSimulating() = 0;

protected:
  ~CommDefParent() = default;
};

class CommDef : public DeviceDefParent, public COMMPortDefParent, public QNDef {
public:
  static constexpr uint32_t kRecordType = 3002;
  /// Devices stored as their own records.
  static constexpr uint32_t kRecordVersion = 107;
  /// Each device preceded by its kind tag (see NeedsKindTags).
  static constexpr uint32_t kRecordVersionKindTags = 108;

  using QNDef::QNDef;
  ~CommDef() override = default;

  // DeviceDefParent: DeviceDefChanged, GetDeviceCord, CollectReadRefs,
  // CollectRegisterRefs, FindDevice, GetCommNames, GetInternalDevice,
  // DeviceAddressChanged.

  /// The sum over the devices of the second half of their stamps (blocks and
  /// change stamps read as one 64-bit number): moves whenever a device's
  /// program changes.
  virtual int64_t SumDeviceStamps() = 0;
  /// 2 when the port kind is the simulated link or the controller simulates, else 0.
  virtual int32_t GetPortMode() = 0;
  /// When the stamps differ from other's: takes other's port settings, then its stamps.
  virtual void SyncStamps(CommDef *other) = 0;
  /// Brings the device list in line with other's: devices whose address other
  /// lacks move to removed; other's devices that are missing here are cloned
  /// and appended; devices whose stamps differ are replaced by clones; then
  /// the stamps are other's.
  virtual void SyncDevices(DeviceDefList &removed, CommDef *other) = 0;
  /// First: port-settings stamp; second: device-list stamp.
  virtual DefStamps GetStamps() const = 0;
  /// The comm's name and, for an address below the comm, "." and the text
  /// the addressed device gives. Valid until the next call.
  virtual const char *CordText(const Cord &cord) = 0;
  /// Record 3000, then record 3002 (version 108 when NeedsKindTags, else
  /// 107) into the parent; withDevices false stores no devices.
  virtual void Write(pStreamW &parent, bool withDevices) = 0;
  virtual void SetParent(CommDefParent *parent) = 0;
  virtual void CollectInternalRefs(DeviceInternalRefSet &set) = 0;
  virtual int32_t DeviceCount() = 0;
  /// Adopts the device, reports 0x10, then appends it (position -1) or
  /// inserts it before position (0 to count); returns its index, or -1 for
  /// any other position, which inserts nothing.
  virtual int32_t InsertDevice(const RefHolder<DeviceDef> &device, int32_t position) = 0;
  /// Puts device in place of the one at index without a report; nothing when
  /// index is out of range. The device stands for the one it replaces (its
  /// program converted, copied onto it or read back): it takes that one's
  /// simulated values along (SimNVKey).
  virtual void ReplaceDevice(const RefHolder<DeviceDef> &device, int32_t index) = 0;
  /// Reports 0x10, then drops the device; nothing when index is out of range.
  virtual void RemoveDevice(int32_t index) = 0;
  /// Null when index is out of range.
  virtual DeviceDef *GetDevice(int32_t index) = 0;
  /// -1 when absent.
  virtual int32_t IndexOfDevice(const DeviceDef *device) = 0;
  /// The first device with that address, -1 when none.
  virtual int32_t FindDeviceIndex(int32_t address) = 0;
  /// The first device with exactly that name, -1 when none.
  virtual int32_t FindDeviceIndexByName(const char *name) = 0;
  /// The comm's devices whose address differs from device's (and, with
  /// sameModel, of the same model), plus the MARLOE devices when device is a
  /// Marlo6.
  virtual void CollectSimilarDevices(DeviceDefList &out, DeviceDef *device, bool sameModel) = 0;
  virtual void SortByAddress() = 0;
  /// By name, ignoring letter case.
  virtual void SortByName() = 0;
  /// Sets the second stamp when expected is all ones or equals it.
  virtual bool SetSecondStamp(int64_t expected, int64_t value) = 0;
  /// The simulated-link settings while the controller simulates, else the user's.
  virtual COMMPortDef *GetPortSettings() = 0;
  /// The user's settings become a copy of settings; reported as a port
  /// settings change when the copy differs from what was held.
  virtual void SetPortSettings(COMMPortDef *settings) = 0;
  virtual bool IsAddressFree(int32_t address) = 0;
  /// The first free address from start to 254, else from 1; 0 when 1 to 254 are all taken.
  virtual int32_t NextFreeAddress(int32_t start) = 0;
  /// A comm, device or block was renamed or moved: every device updates its references.
  virtual void UpdateRefs(const Cord &from, const Cord &to) = 0;
  /// The controller's answer; false without a controller.
  virtual bool IsSimulating() = 0;
  /// True when a device is a copy or of the ESP32 family.
  virtual bool NeedsKindTags() = 0;
  /// The number of devices that depend on the device at address.
  virtual int32_t CountDependents(int32_t address) = 0;
  /// The comm's address with its stamps (and the controller's, with a parent).
  virtual void GetCommCord(Cord &out) = 0;

  /// The holder of the device at index, empty when out of range.
  virtual RefHolder<DeviceDef> GetDeviceHolder(int32_t index) = 0;

  int32_t GetDefType() const override { return kDefComm; }
};

/// A new comm with the given built-in flag and name, no devices, port
/// settings of the kind and simulated-link settings.
RefHolder<CommDef> CreateCommDef(int32_t kind, bool builtIn, const char *name);
/// Reads records 3000 and 3002 from the parent. Never empty: a short or
/// missing record gives a comm with what could be read.
RefHolder<CommDef> ReadCommDef(pStreamReader &parent);
/// A deep copy, devices included, made by writing and reading back.
RefHolder<CommDef> CommDefClone(CommDef &comm);
