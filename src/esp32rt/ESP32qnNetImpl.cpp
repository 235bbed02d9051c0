// ESP32qnNetImpl and its complete result: Modbus transactions through an
// ESP32 controller's bus.
#include "esp32rt/ESP32qnNet.h"

#include "esp32/KelvarIntf.h"
#include "esp32/KelvarRecords.h"
#include "net/MBResult.h"
#include "runtime/FramelessNet.h"

#include <algorithm>
#include <cstring>

namespace {

// Adapts the device interface to the transport contract: each call builds one request frame, makes
// one blocking exchange and returns a result object.
class ESP32qnNetImpl : public FramelessNet {
public:
  explicit ESP32qnNetImpl(BlocksIntf *blocks) : FramelessNet(""), blocks_(blocks) {}

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t, int timeoutMs) override {
    if (length >= kEspNetPduLimit)
      return CreateMBResultError("Modbus Frame to large", 3);
    ModbusFrame request;
    request.address = address;
    // A negative length becomes an empty PDU, so the copy size below cannot wrap to a huge number.
    request.length = std::max(length, 0);
    if (pdu && request.length > 0)
      std::memcpy(request.pdu, pdu, static_cast<size_t>(request.length));
    ModbusFrame reply;
    const char *error = nullptr;
    // The exchange is directed by the low byte alone while the frame keeps the whole address:
    // 0x107 goes to 7, and request.address stays 0x107.
    if (!blocks_->BlocksDoMbTransaction(static_cast<uint8_t>(address & 0xFF), request, reply,
                                        timeoutMs + kEspNetExtraMs, 1, &error))
      return CreateMBResultError(error ? error : "", 3);
    return CreateMBResultEspNetComplete(reply);
  }

private:
  BlocksIntf *blocks_;
};

} // namespace

qnNet *CreateESP32qnNet(BlocksIntf *blocks) { return new ESP32qnNetImpl(blocks); }

MBResult *CreateMBResultEspNetComplete(const ModbusFrame &reply) {
  // The stated length comes from the controller, so 100000 is cut to the buffer size and -4 gives
  // 0.
  const int32_t length = std::clamp<int32_t>(reply.length, 0, ModbusFrame::kPduSize);
  return CreateMBResultComplete(reply.pdu, length, reply.address, 0, length);
}
