// BCScanMgr: the value push of a comm with a transport. Devices on the comm
// whose remote-value blocks read values of the controller's own internal
// device register those values (BCScanItem) under their owner identity when
// their scanning goes on; the comm's scanner reads each value from the
// internal device, once a pass, and sends it on the comm as function-70
// sub-command 13 without waiting for a reply.
//
// The manager has no lock: every call is serialised with the scanner's steps
// by the comm's transaction lock.
#pragma once

#include "project/DeviceDef.h"
#include "runtime/ModbusPointSpec.h"

#include <cstdint>
#include <set>

class RTdata;
class qnNet;

/// One pushed value: the registering device's address, its comm, the name
/// of the value on the internal device and the value index the command
/// carries. Equal when all four fields are equal.
using BCScanItem = DeviceInternalRef;

class BCScanMgr {
public:
  /// The sub-command of a pushed value.
  static constexpr uint8_t kSubPushValue = 13;

  virtual ~BCScanMgr() = default;
  /// Pushes the value of the next entry (true); false, without a
  /// transaction, when there are no entries or every entry had its turn in
  /// this pass (the next call starts again at the first).
  virtual bool Scan(qnNet &transport) = 0;
  /// For each item: owner joins the entry of an equal item, or a new entry
  /// is appended.
  virtual void AddItems(ModbusItemOwner owner, const std::set<BCScanItem> &items) = 0;
  /// Removes owner from every entry and erases the entries left without
  /// owners; the others keep their order.
  virtual void RemoveOwner(ModbusItemOwner owner) = 0;
};

/// A new value pusher without entries (owned by the caller) reading through
/// the controller's comm table data (may be null: then nothing is sent).
BCScanMgr *CreateBCScanMgr(RTdata *data);
