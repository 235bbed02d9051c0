// MBWriteMgr: the queued Modbus writes of a comm with a transport.
// Requesters register the points they write (single coils, function 5, or
// single registers, function 6) under their own owner identity and set
// values; the comm's scanner sends pending values in turn, one transaction
// a step, and the requesters read whether their value was acknowledged.
//
// Points are kept as by the poller (MBScanMgr.h). A device that does not
// answer holds every write item of its address for a minute; a write to
// address 0 (broadcast) counts as done without a reply.
//
// The manager has no lock: every call is serialised with the scanner's steps
// by the comm's transaction lock.
#pragma once

#include "base/FileTime.h"
#include "runtime/ModbusPointSpec.h"

#include <cstdint>

class qnNet;

class MBWriteMgr {
public:
  virtual ~MBWriteMgr() = default;
  /// One write step, at most one transaction. True asks to be called again
  /// in this pass.
  virtual bool Write(qnNet &transport) = 0;
  /// Adds owner to the point's item, or appends a new item for the point.
  virtual void AddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) = 0;
  /// Removes owner from every item and erases the items left without
  /// owners; the others keep their order.
  virtual void RemoveOwner(ModbusItemOwner owner) = 0;
  /// Makes value (sent as its low 16 bits) the point's pending value,
  /// replacing one not yet written; false without an item for the point.
  virtual bool SetValue(int32_t value, const ModbusPointSpec &mbPoint) = 0;
  /// Whether the last value set was acknowledged (1) or still waits (0), and
  /// when the last write was acknowledged (10000 s before the item's
  /// creation until then); false without an item for the point.
  virtual bool GetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) = 0;
};

/// A new write queue without items (owned by the caller).
MBWriteMgr *CreateMBWriteMgr();
