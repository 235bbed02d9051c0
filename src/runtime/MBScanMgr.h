// MBScanMgr: the Modbus poller of a comm with a transport. Requesters (the
// device run times, the remote-value blocks) register the Modbus points they
// read under their own owner identity; the comm's scanner polls the points
// in turn, one transaction a step, and the requesters read the last value.
//
// Points are kept by point (comm name, device address, function code and
// register number); owners of one point share its item. A device that does
// not answer is left alone for a minute; items whose stop-on-comm-error flag
// is set are never polled again after their device's first time-out.
//
// The manager has no lock: every call is serialised with the scanner's steps
// by the comm's transaction lock.
#pragma once

#include "base/FileTime.h"
#include "runtime/ModbusPointSpec.h"

#include <cstdint>
#include <vector>

class qnNet;

class MBScanMgr {
public:
  virtual ~MBScanMgr() = default;
  /// One polling step, at most one transaction. True asks to be called
  /// again in this pass; false ends the phase (nothing to poll, the cycle
  /// ended, or a device did not answer).
  virtual bool Scan(qnNet &transport) = 0;
  /// Adds owner to the point's item, or appends a new item for the point.
  virtual void AddItem(ModbusItemOwner owner, ModbusPointSpec mbPoint) = 0;
  /// AddItem for each point, in order.
  virtual void AddItems(ModbusItemOwner owner, const std::vector<ModbusPointSpec> &mbPoints) = 0;
  /// Removes owner from every item and erases the items left without
  /// owners; the others keep their order.
  virtual void RemoveOwner(ModbusItemOwner owner) = 0;
  /// The last value read (0 until the first good read) and when it was read
  /// (the item's creation until then); false without an item for the point.
  virtual bool GetItemValue(int32_t &value, FILETIME &time, const ModbusPointSpec &mbPoint) = 0;
};

/// A new poller without items (owned by the caller).
MBScanMgr *CreateMBScanMgr();
