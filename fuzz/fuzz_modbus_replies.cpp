// Feeds arbitrary reply PDUs to the six Modbus reply checkers and to the
// steps of the Modbus poller and write queue. The first byte picks the
// transaction's status (its value mod 6: 1 is a complete transaction whose
// PDU is the rest, any other a failed one); the rest is the reply the fake
// line gives to every request. Values read must stay 16-bit, and nothing
// may read outside the reply.
#include "base/RefHolder.h"
#include "net/MBResult.h"
#include "runtime/MBResponse.h"
#include "runtime/MBScanMgr.h"
#include "runtime/MBWriteMgr.h"
#include "runtime/ModbusMgrFixtures_test.h"
#include "runtime/RTClock.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

void CheckAllCheckers(MBResult *result) {
  std::unique_ptr<MBResponse> checkers[] = {
      std::make_unique<MBReadCoilRegResponse>(result),      std::make_unique<MBReadDiscreteRegResponse>(result),
      std::make_unique<MBReadHoldingRegResponse>(result),   std::make_unique<MBReadInputRegResponse>(result),
      std::make_unique<MBWriteCoilRegResponse>(result, 9, 1), std::make_unique<MBWriteSingleRegResponse>(result, 9, -5),
  };
  for (const auto &check : checkers) {
    if (check->IsGood() != (check->Status() == 0) || !check->ErrorText())
      std::abort();
    for (int i = -1; i < 20; ++i) {
      const int value = check->Value(i);
      if (value < -32768 || value > 32767)
        std::abort();
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  const int status = data[0] % 6;
  const qntest::Bytes pdu(data + 1, data + size);
  qnNet::SetTransactPause(0);

  RefHolder<MBResult> result;
  if (status == 1) {
    const qntest::Bytes frame = qntest::RtuFrame(1, pdu);
    result.reset(CreateMBResultCommNetComplete(frame.data(), static_cast<int32_t>(frame.size())));
  } else {
    result.reset(CreateMBResultError("fuzzed failure", status));
  }
  CheckAllCheckers(result.get());

  ManualRTClock clock(true, 133000000000000000);
  mbtest::ScriptedNet net;
  net.answer = [status, &pdu](const qntest::SeenRequest &) {
    return status == 1 ? qntest::Reply(pdu) : qntest::Failure(status, "fuzzed failure");
  };
  const ModbusItemOwner owner = &net;
  std::unique_ptr<MBScanMgr> scan(CreateMBScanMgr());
  std::unique_ptr<MBWriteMgr> write(CreateMBWriteMgr());
  const std::vector<ModbusPointSpec> points = {mbtest::Point(1, 1, 1), mbtest::Point(1, 2, 2), mbtest::Point(1, 3, 3),
                                               mbtest::Point(1, 4, 4), mbtest::Point(0, 7, 5), mbtest::Point(2, 3, 1, "COM1", 1)};
  scan->AddItems(owner, points);
  for (const ModbusPointSpec &point : {mbtest::Point(1, 5, 1), mbtest::Point(1, 6, 2), mbtest::Point(0, 6, 3),
                                       mbtest::Point(1, 16, 4)}) {
    write->AddItem(owner, point);
    write->SetValue(point.registerNumber == 2 ? -5 : 1, point);
  }
  for (int pass = 0; pass < 3; ++pass) {
    for (int step = 0; scan->Scan(net) && step < 100; ++step) {
    }
    for (int step = 0; write->Write(net) && step < 100; ++step) {
    }
    clock.Advance(61 * 1000);
  }
  for (const ModbusPointSpec &point : points) {
    int32_t value = 0;
    FILETIME time = 0;
    if (!scan->GetItemValue(value, time, point) || value < -32768 || value > 32767)
      std::abort();
  }
  return 0;
}
