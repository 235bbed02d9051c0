// CommRT: the run time of one comm of a hosted controller, and CommRTDevice,
// the comm run time that also carries Modbus traffic and Modbus points (a comm
// with a transport, or a simulated comm). The hosted controller finds the
// comm of a device and forwards each device operation to it; the comm
// forwards to the device's run time. Every operation may be called from any
// thread at any time, also while the comm's own thread runs.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "defs/DefStamps.h"
#include "runtime/ModbusPointSpec.h"

#include <cstdint>
#include <vector>

class AsyncProgressMonitor;
class CommDef;
class DeviceDef;
class HwProgBuf;
class MBResult;
struct DevIdentInfo;
struct DevPreConfigInfo;

/// What GetKind answers.
enum CommRTKind : int32_t {
  kCommRTTransport = 0, ///< a comm with a transport
  kCommRTInternal = 1,  ///< the controller's own internal device
  kCommRTSimulated = 2, ///< a simulated comm
};

/// The scan times of a comm's devices, in ms.
struct CommScanTimes {
  int32_t longest = 0;
  int32_t total = 0;
};

class CommRT {
public:
  virtual ~CommRT() = default;

  /// A CommRTKind.
  virtual int32_t GetKind() = 0;
  virtual const char *GetName() = 0;
  /// The comm definition's stamps at the last synchronisation.
  virtual DefStamps GetDefVersion() = 0;
  /// The sum of the comm's and its devices' stamps (wrapping at 64 bits).
  virtual int64_t GetDefStamp() = 0;
  /// When the second comm stamp equals oldStamp, it becomes newStamp and the
  /// sum is recomputed (true); otherwise nothing changes (false).
  virtual bool UpdateDefStamp(int64_t oldStamp, int64_t newStamp) = 0;
  /// Lifts the suspension of every device.
  virtual StatusResult ClearSuspensions() = 0;
  /// Brings the comm in step with its definition (same kind of comm).
  virtual StatusResult SyncComm(CommDef &comm) = 0;
  /// Brings one device in step with its definition.
  virtual StatusResult SyncDev(DeviceDef &device) = 0;
  /// The comm takes a new name, its devices running on as they are (their
  /// values, values files and recorded history go with it). The caller
  /// holds the configuration lock exclusively. False when the comm cannot
  /// be renamed (the interface's own answer): it is then made anew under
  /// the new name.
  virtual bool Rename(const char *name);
  /// Appends the Cords the comm's devices report, with the comm's name.
  virtual void CollectDevInfo(std::vector<Cord> &cords) = 0;
  /// The duration of the comm's previous pass, in ms.
  virtual int32_t GetLastPassTime() = 0;
  virtual CommScanTimes GetScanTimes() = 0;
  virtual StatusResult CommScanIdent(int32_t address, DevIdentInfo &info) = 0;
  /// The device's preconfiguration; the interface's own answer is 101007
  /// "Not Implemented Yet".
  virtual StatusResult DevGetPreconfig(int32_t address, DevPreConfigInfo &info);
  /// Queues the upload of image (the comm keeps its own copy); monitor, when
  /// given, must live until the upload reports its end.
  virtual StatusResult DevInitUpload(int32_t address, AsyncProgressMonitor *monitor, const HwProgBuf &image) = 0;
  /// Queues a firmware flash of the length bytes (copied by the comm).
  virtual StatusResult DevInitFlash(int32_t address, AsyncProgressMonitor *monitor, const uint8_t *image,
                                    int32_t length) = 0;
  virtual StatusResult CancelFlash() = 0;
  /// True in scanning when the device is scanned, not suspended and in step.
  virtual StatusResult DevGetStatus(const Cord &device, bool &scanning) = 0;
  virtual StatusResult DevRequestScan(const Cord &device) = 0;
  virtual StatusResult DevCancelScan(const Cord &device) = 0;
  /// The block's value and the time it was read.
  virtual StatusResult DevGetV(const Cord &block, float &value, FILETIME &time) = 0;
  virtual StatusResult DevSetV(const Cord &block, float value) = 0;
  virtual StatusResult DevSetBlkAutoManV(const Cord &block, bool manual) = 0;
  /// count flags, one byte per block of the device (1 manual).
  virtual StatusResult DevGetBlkAutoManV(const Cord &device, int32_t &count, std::vector<uint8_t> &flags) = 0;
  virtual StatusResult DevGetRegV(int32_t address, int32_t reg, uint16_t &value) = 0;
  virtual StatusResult DevSetRegV(int32_t address, int32_t reg, uint16_t value) = 0;
  virtual bool HasDevice(int32_t address) = 0;
  virtual StatusResult DevSaveNV(const Cord &device) = 0;
  /// DevSaveNV for every simulated device of the comm, as its project is
  /// saved: the values of blocks a device's program no longer has go from its
  /// file. Nothing for a comm of real devices.
  virtual StatusResult SaveAllNV() { return kResultOK; }
  virtual StatusResult DevClearNV(const Cord &device) = 0;
  /// Whether the device's non-volatile values changed since they were saved,
  /// and when they changed.
  virtual StatusResult DirtyNV(const Cord &device, uint8_t &dirty, FILETIME &changed) = 0;
  /// Stops the comm's thread (true when it stopped within its wait).
  virtual bool StopScanning() = 0;
};

class CommRTDevice : public CommRT {
public:
  /// One Modbus transaction on the comm's transport; the caller owns the
  /// result. The interface's own answer is a failed result "Not Implemented"
  /// with status 0.
  virtual MBResult *MBTransaction(int32_t address, const uint8_t *pdu, int32_t length, uint8_t expectReply,
                                  int32_t timeoutMs);
  /// The device's scan mode (0 AUTO, 1 ON, 2 OFF); mode reads 0 without the
  /// device.
  virtual StatusResult DevGetScanMode(int32_t address, int32_t &mode) = 0;
  virtual StatusResult DevChangeAddress(int32_t address, int32_t newAddress) = 0;
  virtual StatusResult DevReadRTC(const Cord &device, SYSTEMTIME &time) = 0;
  virtual StatusResult DevWriteRTC(const Cord &device, SYSTEMTIME time) = 0;
  virtual StatusResult DevReset(int32_t address) = 0;
  virtual StatusResult DevSetScanMode(const Cord &device, int32_t mode) = 0;
  /// The index of the device's block of that name, -1 without one.
  virtual int32_t DevFindBlock(int32_t address, const char *blockName) = 0;
  // The Modbus points of owners; the interface's own bodies do nothing, or
  // answer 101007 "Not Implemented Yet".
  virtual void MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint);
  virtual void MBWriteRemoveOwner(ModbusItemOwner owner);
  virtual void MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint);
  virtual void MBScanRemoveOwner(ModbusItemOwner owner);
  virtual StatusResult MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &mbPoint);
  virtual StatusResult MBWriteSetValue(float value, const ModbusPointSpec &mbPoint);
  virtual StatusResult MBWriteGetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint);
};
