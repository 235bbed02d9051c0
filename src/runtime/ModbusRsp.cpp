/*
 * Turns the reply to a function-70 device command into a StatusResult. Both checks test the
 * transport status first and parse the PDU only when it is 1; then the parsed reply and its code
 * decide, and for commands that return data also its length. The parser copies nothing, so the
 * transaction result has to outlive a reply handed out by CheckCmdReply.
 */
#include "runtime/ModbusRsp.h"

#include "base/TextHelpers.h"
#include "net/MBResult.h"
#include "project/RTResultCodes.h"

#include <cstdio>
#include <new>

namespace {

class ModbusRspQNImpl : public ModbusRsp {
public:
  ModbusRspQNImpl(const uint8_t *pdu, int length) {
    // Function byte and reply code are both read below, so two bytes are the least a reply can
    // have.
    if (!pdu || length < 2) {
      std::snprintf(error_, sizeof error_, "Rsp len(%d), too short.", pdu ? length : 0);
      return;
    }
    // A gateway that got no answer from its target: tested ahead of the
    // function byte.
    if (pdu[1] == kGatewayNoResponse) {
      // A reply 46 0B ends here too, although its function byte is the right one: 0x0B cannot
      // serve as a reply code.
      SafeStrCopy(error_, "Gateway exception(0x0B), Receive timeout", sizeof error_);
      return;
    }
    if (pdu[0] == kException)
      std::snprintf(error_, sizeof error_, "Exception Response(%02x)  len=%d", pdu[1], length);
    else if (pdu[0] == 70)
      ok_ = true;
    else
      std::snprintf(error_, sizeof error_, "Wrong QN Rsp code(%02x%02x) len=%d", pdu[0], pdu[1], length);
    // Also set for exceptions and wrong function bytes, so ask IsOK first. For the reply 46 44 01
    // 02 the code is 0x44 ('D') and the data is 01 02, length 2.
    code_ = pdu[1];
    data_ = pdu + 2;
    dataLength_ = length - 2;
  }

  bool IsOK() override { return ok_; }
  const char *ErrorText() override { return error_; }
  int RspCode() override { return code_; }
  int DataLength() override { return dataLength_; }
  const uint8_t *Data() override { return data_; }

private:
  char error_[kErrorTextSize] = {};
  bool ok_ = false;
  uint8_t code_ = 0;
  const uint8_t *data_ = nullptr;
  int dataLength_ = 0;
};

const char *ResultText(MBResult *result) {
  const char *text = result ? result->GetErrorText() : nullptr;
  return text ? text : "no transaction result";
}

// A null result counts as status 3, which both checks report as kRTDeviceError. Past their test
// for status 1 the result is therefore not null.
int ResultStatus(MBResult *result) { return result ? result->GetStatus() : 3; }

} // namespace

ModbusRsp *CreateModbusRspQN(const uint8_t *pdu, int length) { return new ModbusRspQNImpl(pdu, length); }

StatusResult CheckCmdReply(MBResult *result, const char *name, int expectedCode, int minDataLength,
                           RefHolder<ModbusRsp> *reply) {
  StatusResult status;
  switch (ResultStatus(result)) {
  case 4:
    return ResultPrintf(status, kRTSendError, "%s error:%s", name, ResultText(result));
  case 5:
    return ResultPrintf(status, kRTFrameError, "%s error:%s", name, ResultText(result));
  case 1:
    break;
  default:
    return ResultPrintf(status, kRTDeviceError, "%s error:%s", name, ResultText(result));
  }
  RefHolder<ModbusRsp> parsed(CreateModbusRspQN(result->GetPDU(), result->GetPDULength()));
  if (!parsed->IsOK())
    return ResultPrintf(status, kRTDeviceError, "%s error:%s", name, parsed->ErrorText());
  if (parsed->RspCode() != expectedCode)
    return ResultPrintf(status, kRTDeviceError, "Unexpected rsp code(%02X) for %s", parsed->RspCode(), name);
  // More data than the minimum passes; the caller may read minDataLength bytes without a test of
  // its own.
  if (parsed->DataLength() < minDataLength)
    return ResultPrintf(status, kRTDeviceError, "Unexpected rsp length(%d) for %s", parsed->DataLength(), name);
  // Set on success only: after a failure the caller's holder keeps what it had.
  if (reply)
    *reply = parsed;
  status.Set(kRTOK, "");
  return status;
}

StatusResult CheckCmdAck(MBResult *result, const char *name) {
  StatusResult status;
  int transport = ResultStatus(result);
  if (transport == 5)
    return ResultPrintf(status, kRTFrameError, "%s error:%s", name, ResultText(result));
  // Status 4 is not told apart here, unlike in CheckCmdReply, which gives kRTSendError for it.
  if (transport != 1)
    return ResultPrintf(status, kRTDeviceError, "%s %s", name, ResultText(result));
  RefHolder<ModbusRsp> parsed(CreateModbusRspQN(result->GetPDU(), result->GetPDULength()));
  if (!parsed->IsOK())
    return ResultPrintf(status, kRTDeviceError, "%s error:%s", name, parsed->ErrorText());
  if (parsed->RspCode() == ModbusRsp::kNotAccepted)
    return ResultPrintf(status, kRTDeviceError, "%s not accepted", name);
  // Data after the code is not looked at, so the two bytes 46 41 are a full acknowledgement.
  if (parsed->RspCode() != ModbusRsp::kAck)
    return ResultPrintf(status, kRTDeviceError, "%s not acknowledged  rsp code=(%02X)", name, parsed->RspCode());
  status.Set(kRTOK, "");
  return status;
}
