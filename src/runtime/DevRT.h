// DevRT: the run time of one device of a hosted comm. It keeps the device's
// latest block values in a scan buffer, decides whether the device is
// scanned at all (scan mode and scan requests), checks once that the device
// carries the program of its definition, suspends scanning after repeated
// errors, serves value reads and writes by block or by Modbus register and
// feeds the history recorder. Its owners (the history recorder, remote-value
// sources, dialogs) keep the device scanned by registering as scan
// requesters; in scan mode AUTO the device is scanned while any request
// stands.
//
// The comm's scanner calls Scan once per pass; everything else is called by
// the comm on behalf of its callers. A device run time reaches its comm
// through DevRTParent.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "defs/Cord.h"
#include "defs/DefStamps.h"
#include "project/DeviceDef.h"
#include "runtime/ModbusPointSpec.h"

#include <cstdint>
#include <vector>

class qnNet;
class SmpLock;

/// Who asked for scanning: compared only, never called.
using ScanRequester = const void *;

/// The Modbus points of a device's remote-value blocks, one per register
/// reference (in the references' order).
using ModbusPointList = std::vector<ModbusPointSpec>;
/// The point of a register reference: its address, read function code,
/// register, scale index, comm and stop-on-comm-error flag.
ModbusPointSpec ModbusPointOf(const DeviceRegisterRef &ref);

/// The scan mode and the scan requests of a device. Scanning is on when the
/// mode is not OFF and (the mode is ON, or a request stands, or a timed
/// request runs).
struct ScanRequests {
  int32_t mode = kScanAuto;
  /// Each requester once.
  std::vector<ScanRequester> owners;
  bool timed = false;
  int64_t timedStart = 0; ///< UTC FILETIME
  int32_t timedSeconds = 0;
};

/// What a device run time asks of its comm.
class DevRTParent {
public:
  /// For every source whose device address has a device run time on this
  /// comm (and whose comm is this comm): that device's AddScanRequest(owner).
  virtual void AddScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) = 0;
  virtual void RemoveScanRequests(ScanRequester owner, const DeviceNameRefSet &sources) = 0;
  /// Hands the Modbus registers to the comm's Modbus poller.
  virtual void AddModbusItems(ScanRequester owner, const ModbusPointList &items) = 0;
  virtual void RemoveModbusItems(ScanRequester owner) = 0;
  /// Hands the controller's own points to the comm's value pusher.
  virtual void AddPushItems(ScanRequester owner, const DeviceInternalRefSet &items) = 0;
  virtual void RemovePushItems(ScanRequester owner) = 0;
  /// SuspendScans on every device run time of the comm.
  virtual void SuspendAll() = 0;

protected:
  ~DevRTParent() = default;
};

class DevRT {
public:
  virtual ~DevRT() = default;
  /// Adds owner to the requesters unless present; scanning may switch on at
  /// once.
  virtual StatusResult AddScanRequest(ScanRequester owner) = 0;
  /// Removes owner if present; scanning may switch off at once, which marks
  /// the buffer failed.
  virtual StatusResult RemoveScanRequest(ScanRequester owner) = 0;

  // The operations below answer 101007 "Not Implemented Yet" (or nothing) in
  // this base.

  virtual DefStamps GetDefVersion() { return {}; }
  virtual int32_t GetAddress() { return -1; }
  /// After an upload of the definition's program: checked and synced, no errors.
  virtual void ResetErrors() {}
  /// One scan of the device on the transport (the comm's transaction lock
  /// held): nothing when scanning is off, suspended or out of sync.
  virtual void Scan(qnNet &transport) { (void)transport; }
  virtual void SetScanMode(int32_t mode) { (void)mode; }
  virtual int32_t GetScanMode() { return kScanOff; }
  /// Replaces the requesters by the table's (a rebuilt device keeps those of
  /// the device it replaces).
  virtual void SetScanRequests(const ScanRequests &table) { (void)table; }
  virtual ScanRequests GetScanRequests() { return {}; }
  /// Ends the run time ahead of its destruction, as its destructor would:
  /// scanning off and its history file dropped (the file's scan request
  /// withdrawn). A comm replacing the run time reads the requests that
  /// still stand afterwards; the destructor does nothing of it again.
  virtual void Retire() {}
  /// The sources of the device's remote-value blocks that are blocks of
  /// other devices, Modbus registers, and the controller's own points.
  virtual DeviceNameRefSet GetSourceDevices() { return {}; }
  virtual ModbusPointList GetModbusSources() { return {}; }
  /// Suspended for 60 s from now; the history file is closed.
  virtual void SuspendScans() {}
  /// Unchecked again, no errors.
  virtual void ClearSuspension() {}
  virtual void CollectInfo(CordList &list) { (void)list; }
  /// ok = scanning is on and the device is synced and not suspended.
  virtual StatusResult GetStatus(bool &ok) {
    ok = false;
    return NotImplemented();
  }
  /// Keeps the device scanned for the next 10 s.
  virtual StatusResult RequestScan() { return NotImplemented(); }
  virtual StatusResult CancelScan() { return NotImplemented(); }
  virtual StatusResult WriteManOverride(qnNet &transport, const Cord &block, bool manual) {
    (void)transport, (void)block, (void)manual;
    return NotImplemented();
  }
  /// count = the block count; flags[i] = the manual flag of each block i
  /// that allows manual override (flags holds 256 entries).
  virtual StatusResult GetBlkAutoManV(const Cord &device, int32_t &count, uint8_t *flags) {
    (void)device, (void)flags;
    count = 0;
    return NotImplemented();
  }
  /// The block's latest value and the time of the scan that brought it.
  virtual StatusResult GetV(const Cord &block, float &value, FILETIME &time) {
    (void)block, (void)value, (void)time;
    return NotImplemented();
  }
  virtual StatusResult SetV(qnNet &transport, const Cord &block, float value) {
    (void)transport, (void)block, (void)value;
    return NotImplemented();
  }
  /// The 16-bit register of a block value.
  virtual StatusResult GetRegV(int32_t reg, uint16_t &value) {
    (void)reg, (void)value;
    return NotImplemented();
  }
  virtual StatusResult SetRegV(qnNet &transport, int32_t reg, uint16_t value) {
    (void)transport, (void)reg, (void)value;
    return NotImplemented();
  }
  /// The estimated cost of one scan in ms: 12 per block plus 50.
  virtual int32_t GetScanTime() { return 0; }
  /// The position of the first block of that name, else -1.
  virtual int32_t FindBlock(const char *name) {
    (void)name;
    return -1;
  }

private:
  static StatusResult NotImplemented() { return StatusResult(101007, "Not Implemented Yet"); }
};

/// A new device run time (owned by the caller) for the device definition on
/// the comm whose address (level 2) is commCord; transactionLock is the
/// comm's re-entrant transaction lock, under which the device switches its
/// scanning on and off. It registers the device's history file at once.
DevRT *CreateDevRT(DeviceDef &device, DevRTParent &parent, const Cord &commCord, SmpLock *transactionLock);

/// The device definition's stamp that the device reports as its program
/// (the second half of its stamps); all ones is never compared.
inline constexpr int64_t kAnyDeviceStamp = -1;
