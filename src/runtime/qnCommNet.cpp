// The comm's transport wrapper with its blocked device.
#include "runtime/qnCommNet.h"

#include "net/MBResult.h"
#include "runtime/DevCommands.h"

MBResult *qnCommNet::MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                                   int timeoutMs) {
  // A null PDU or one under two bytes is never read and counts as no program page, so it is
  // refused like any other request while its device is blocked.
  const bool programPage = pdu && length >= 2 && pdu[0] == 70 && pdu[1] == kSubProgramPage;
  if (address != blockedAddress_ || programPage)
    return inner_->MBTransaction(address, pdu, length, expectReply, timeoutMs);
  return CreateMBResultError("Busy uploading program or flashing firmware", 2);
}

MBResult *qnCommNet::RawTransaction(const uint8_t *, int, uint8_t, int) {
  return CreateMBResultError("Not implemented", 3);
}
