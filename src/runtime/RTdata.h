// RTdata: what the comms of one hosted controller ask of each other. A comm,
// a device run time or a simulated block that needs a device on another comm
// of the same controller (a register or block value, a Modbus point, a raw
// transaction, the controller's internal device address) asks the controller
// run time through this interface; it finds the comm that owns the target and
// forwards the call.
//
// Answers follow the base convention: 0 "Success", or the failure's code and
// text (a comm's 101001 becomes 0). While the controller rebuilds its comms,
// the operations that look a comm up answer 101008 "busy reconfigering" at
// once.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "runtime/ModbusPointSpec.h"

#include <cstdint>
#include <memory>

class Cord;
class MBResult;
class SimNVStore;

class RTdata {
public:
  /// The register of the device at address; value is 0x8001 until a comm
  /// answered. fromEnd picks the last comm having the address instead of the
  /// first.
  virtual StatusResult DevGetRegV(int32_t address, int32_t reg, uint16_t &value, uint8_t fromEnd) = 0;
  virtual StatusResult DevSetRegV(int32_t address, int32_t reg, uint16_t value, uint8_t fromEnd) = 0;
  /// The value of the block the Cord addresses (time is 0 until a comm
  /// answered).
  virtual StatusResult DevGetV(float &value, FILETIME &time, const Cord &block) = 0;
  virtual StatusResult DevSetV(float value, const Cord &block) = 0;
  /// The Modbus point operations go to the comm the point names; without
  /// such a comm the operations without a result do nothing.
  virtual void MBScanAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) = 0;
  virtual void MBScanRemoveOwner(ModbusItemOwner owner, ModbusPointSpec mbPoint) = 0;
  virtual void MBWriteAddItem(ModbusItemOwner owner, const ModbusPointSpec &mbPoint) = 0;
  virtual void MBWriteRemoveOwner(ModbusItemOwner owner, ModbusPointSpec mbPoint) = 0;
  virtual StatusResult MBScanGetValue(float &value, FILETIME &time, const ModbusPointSpec &mbPoint) = 0;
  virtual StatusResult MBWriteSetValue(float value, const ModbusPointSpec &mbPoint) = 0;
  virtual StatusResult MBWriteGetStatus(uint8_t &written, FILETIME &time, const ModbusPointSpec &mbPoint) = 0;
  /// state 1 when the device is not scanned (address 0, or scan mode OFF),
  /// 2 when it is (the internal device always); 0 when no comm has it.
  virtual StatusResult GetDevScanState(int32_t address, int32_t &state, uint8_t fromEnd) = 0;
  /// A raw transaction (owned by the caller, never null). Address 0 sends to
  /// every comm and answers the last comm's result.
  virtual MBResult *MBTransaction(int32_t address, const uint8_t *request, int32_t length, uint8_t fromEnd) = 0;
  /// The index of the block on the named comm's device; -1 when there is
  /// none.
  virtual int32_t DevFindBlock(const char *commName, int32_t address, const char *blockName) = 0;
  virtual int32_t GetInternalDevAddress() = 0;
  /// Where the simulated devices of the controller keep their values: the
  /// store of the project the controller runs for, whatever definition the
  /// run time is handed later; none for a controller of no project.
  virtual std::shared_ptr<SimNVStore> SimValuesStore() { return nullptr; }

protected:
  // The controller run time that implements it deletes it.
  ~RTdata() = default;
};
