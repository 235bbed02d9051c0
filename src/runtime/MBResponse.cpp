// The reply checkers of single Modbus reads and writes.
#include "runtime/MBResponse.h"

#include "base/ModbusValues.h"
#include "net/MBResult.h"

#include <cstdarg>
#include <cstdio>

namespace {

constexpr int kBadReply = -1;
constexpr int kCoilRequest = 1;
constexpr int kDiscreteRequest = 2;
constexpr int kHoldingRequest = 3;
constexpr int kInputRequest = 4;
constexpr int kCoilWrite = 5;
constexpr int kRegisterWrite = 6;

} // namespace

MBResponse::MBResponse(MBResult *result, int function) : function_(function) {
  const char *name = ModbusFunctionName(function);
  if (!result) {
    Fail("MB %s Response Error: %s", name, "no transaction result");
    return;
  }
  if (result->GetStatus() != 1) {
    const char *text = result->GetErrorText();
    Fail("MB %s Response Error: %s", name, text ? text : "");
    status_ = result->GetStatus() != 0 ? result->GetStatus() : kBadReply;
    return;
  }
  pdu_ = result->GetPDU();
  length_ = pdu_ ? result->GetPDULength() : 0;
  view_.Attach(pdu_, length_);
  if (length_ <= 0) {
    length_ = 0;
    Fail("MB %s Zero length response", name);
  } else if (pdu_[0] & 0x80) {
    if (length_ < 2)
      Fail("MB %s Bad Response", name);
    else
      Fail("MB %s Exception:%s", name, ModbusExceptionName(pdu_[1]));
  } else if (pdu_[0] != function) {
    Fail("MB %s Wrong response function code=0x%x", name, pdu_[0]);
  }
}

int MBResponse::Value(int) const { return 0; }

void MBResponse::Fail(const char *format, ...) {
  char text[StatusResult::kTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  error_ = text;
  status_ = kBadReply;
}

int MBResponse::BitValue(int i) const {
  const int at = 2 + i / 8;
  if (i < 0 || at >= length_)
    return 0;
  return (pdu_[at] >> (i % 8)) & 1;
}

int MBResponse::UnsignedWordAt(int at) const {
  if (at < 0 || at + 1 >= length_)
    return 0;
  return (pdu_[at] << 8) | pdu_[at + 1];
}

int MBResponse::SignedWordAt(int at) const { return static_cast<int16_t>(UnsignedWordAt(at)); }

// Reads: the reply must carry at least the first value, so that a short
// reply is never read as a value.
MBReadCoilRegResponse::MBReadCoilRegResponse(MBResult *result) : MBReadCoilRegResponse(result, kCoilRequest) {}

MBReadCoilRegResponse::MBReadCoilRegResponse(MBResult *result, int function) : MBResponse(result, function) {
  if (IsGood() && length_ < 3)
    Fail("MB %s invalid response length", ModbusFunctionName(function_));
}

MBReadDiscreteRegResponse::MBReadDiscreteRegResponse(MBResult *result)
    : MBReadCoilRegResponse(result, kDiscreteRequest) {}

MBReadHoldingRegResponse::MBReadHoldingRegResponse(MBResult *result)
    : MBReadHoldingRegResponse(result, kHoldingRequest) {}

MBReadHoldingRegResponse::MBReadHoldingRegResponse(MBResult *result, int function)
    : MBResponse(result, function) {
  if (IsGood() && length_ < 4)
    Fail("MB %s invalid response length", ModbusFunctionName(function_));
}

int MBReadHoldingRegResponse::Value(int i) const { return static_cast<int16_t>(view_.Register(i)); }

MBReadInputRegResponse::MBReadInputRegResponse(MBResult *result) : MBReadHoldingRegResponse(result, kInputRequest) {
  if (IsGood() && pdu_[0] != kInputRequest)
    Fail("MB %s Wrong response function code=0x%x", ModbusFunctionName(function_), pdu_[0]);
}

// The echo of a single write: its address, then its value (for a coil only
// whether it is on). A register gets the low 16 bits of the value, so 40000
// goes out as 0x9C40 and comes back as that word; the echo is compared with
// what was sent.
void MBResponse::CheckWriteEcho(int reg, int value, bool onOff) {
  if (!IsGood())
    return;
  const char *name = ModbusFunctionName(function_);
  const int echoed = SignedWordAt(3);
  if (!view_.IsWriteEcho())
    Fail("MB %s invalid response length", name);
  else if (UnsignedWordAt(1) != reg)
    Fail("MB %s wrong register response", name);
  else if (onOff ? (echoed != 0) != (value != 0) : echoed != static_cast<int16_t>(value))
    Fail("MB %s wrong value response", name);
}

MBWriteCoilRegResponse::MBWriteCoilRegResponse(MBResult *result, int reg, int value)
    : MBResponse(result, kCoilWrite) {
  CheckWriteEcho(reg, value, true);
}

MBWriteSingleRegResponse::MBWriteSingleRegResponse(MBResult *result, int reg, int value)
    : MBResponse(result, kRegisterWrite) {
  CheckWriteEcho(reg, value, false);
}
