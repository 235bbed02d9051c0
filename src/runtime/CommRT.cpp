// The bodies the comm run-time interfaces give their implementations.
#include "runtime/CommRT.h"

#include "net/MBResult.h"

// Default answers for the operations a comm run time may leave unimplemented. Status operations
// answer kResultNotImplemented, the owner and point calls drop their arguments, and Rename answers
// false, which tells the caller to make the comm anew. No default writes to its output references,
// so the caller must check the result before reading them.
StatusResult CommRT::DevGetPreconfig(int32_t, DevPreConfigInfo &) { return kResultNotImplemented; }

bool CommRT::Rename(const char *) { return false; }

MBResult *CommRTDevice::MBTransaction(int32_t, const uint8_t *, int32_t, uint8_t, int32_t) {
  return CreateMBResultError("Not Implemented", 0);
}

void CommRTDevice::MBWriteAddItem(ModbusItemOwner, const ModbusPointSpec &) {}
void CommRTDevice::MBWriteRemoveOwner(ModbusItemOwner) {}
void CommRTDevice::MBScanAddItem(ModbusItemOwner, const ModbusPointSpec &) {}
void CommRTDevice::MBScanRemoveOwner(ModbusItemOwner) {}

StatusResult CommRTDevice::MBScanGetValue(float &, FILETIME &, const ModbusPointSpec &) {
  return kResultNotImplemented;
}

StatusResult CommRTDevice::MBWriteSetValue(float, const ModbusPointSpec &) { return kResultNotImplemented; }

StatusResult CommRTDevice::MBWriteGetStatus(uint8_t &, FILETIME &, const ModbusPointSpec &) {
  return kResultNotImplemented;
}
