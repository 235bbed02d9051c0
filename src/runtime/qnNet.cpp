#include "runtime/qnNet.h"

#include <chrono>
#include <thread>

namespace {

MBResult *NotImplementedResult() { return CreateMBResultError("Not implemented", 3); }

} // namespace

MBResult *qnNet::MBTransaction(int, const uint8_t *, int, uint8_t, int) { return NotImplementedResult(); }

MBResult *qnNet::RawTransaction(const uint8_t *, int, uint8_t, int) { return NotImplementedResult(); }

MBResult *qnNet::Transact(int address, const uint8_t *pdu, int length, uint8_t expectReply, int timeoutMs) {
  std::this_thread::sleep_for(std::chrono::milliseconds(kTransactPauseMs));
  MBResult *result = MBTransaction(address, pdu, length, expectReply, timeoutMs);
  return result ? result : NotImplementedResult();
}
