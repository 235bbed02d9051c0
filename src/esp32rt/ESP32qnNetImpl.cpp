// ESP32qnNetImpl and MBResultEspNetComplete: Modbus transactions through
// an ESP32 controller's bus.
#include "esp32rt/ESP32qnNet.h"

#include "base/ErrorHandler.h"
#include "esp32/KelvarIntf.h"
#include "esp32/KelvarRecords.h"
#include "net/MBResult.h"
#include "runtime/qnNet.h"

#include <algorithm>
#include <cstring>

namespace {

class MBResultEspNetComplete : public MBResult, public ErrorHandler {
public:
  explicit MBResultEspNetComplete(const ModbusFrame &reply) : address_(reply.address) {
    length_ = std::clamp<int32_t>(reply.length, 0, ModbusFrame::kPduSize);
    std::memcpy(pdu_, reply.pdu, static_cast<size_t>(length_));
  }

  const uint8_t *GetFrame() override { return pdu_; }
  int32_t GetFrameLength() override { return length_; }
  int32_t IsComplete() override { return 1; }
  int32_t GetAddress() override { return address_; }
  const uint8_t *GetPDU() override { return pdu_; }
  int32_t GetPDULength() override { return length_; }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return ErrorText(); }

private:
  uint8_t pdu_[512] = {};
  int32_t length_ = 0;
  int32_t address_ = 0;
};

class ESP32qnNetImpl : public qnNet {
public:
  explicit ESP32qnNetImpl(BlocksIntf *blocks) : blocks_(blocks) {}

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t, int timeoutMs) override {
    if (length >= kEspNetPduLimit)
      return CreateMBResultError("Modbus Frame to large", 3);
    ModbusFrame request;
    request.address = address;
    request.length = std::max(length, 0);
    if (pdu && request.length > 0)
      std::memcpy(request.pdu, pdu, static_cast<size_t>(request.length));
    ModbusFrame reply;
    const char *error = nullptr;
    if (!blocks_->BlocksDoMbTransaction(static_cast<uint8_t>(address & 0xFF), request, reply,
                                        timeoutMs + kEspNetExtraMs, 1, &error))
      return CreateMBResultError(error ? error : "", 3);
    return CreateMBResultEspNetComplete(reply);
  }

  const uint8_t *GetLastTx(int &length) override {
    length = 0;
    return nullptr;
  }
  const uint8_t *GetLastRx(int &length) override {
    length = 0;
    return nullptr;
  }
  void Close() override {}
  void Lock() override {}
  void Unlock() override {}
  const char *GetName() override { return ""; }

private:
  BlocksIntf *blocks_;
};

} // namespace

qnNet *CreateESP32qnNet(BlocksIntf *blocks) { return new ESP32qnNetImpl(blocks); }

MBResult *CreateMBResultEspNetComplete(const ModbusFrame &reply) { return new MBResultEspNetComplete(reply); }
