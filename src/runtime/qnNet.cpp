/*
 * Gives transports a default "Not implemented" answer and paces the callers of Transact, which
 * sleeps for a pause shared by the whole process and then runs the virtual MBTransaction.
 */
#include "runtime/qnNet.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<int> theTransactPauseMs{qnNet::kTransactPauseMs};

MBResult *NotImplementedResult() { return CreateMBResultError("Not implemented", 3); }

} // namespace

MBResult *qnNet::MBTransaction(int, const uint8_t *, int, uint8_t, int) { return NotImplementedResult(); }

MBResult *qnNet::RawTransaction(const uint8_t *, int, uint8_t, int) { return NotImplementedResult(); }

MBResult *qnNet::Transact(int address, const uint8_t *pdu, int length, uint8_t expectReply, int timeoutMs) {
  int pause = theTransactPauseMs.load(std::memory_order_relaxed);
  if (pause > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  MBResult *result = MBTransaction(address, pdu, length, expectReply, timeoutMs);
  // An override that returns null is turned into the status 3 result here, so callers can use the
  // result unchecked.
  return result ? result : NotImplementedResult();
}

void qnNet::SetTransactPause(int ms) { theTransactPauseMs.store(ms < 0 ? 0 : ms, std::memory_order_relaxed); }
