// The in-system-programming commands of a device.
#include "runtime/DevISPintf.h"

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "net/MBResult.h"
#include "runtime/DevCommands.h"
#include "runtime/ModbusPDU.h"
#include "runtime/ModbusRsp.h"
#include "runtime/qnNet.h"

#include <chrono>
#include <thread>

namespace {

constexpr uint8_t kWriteRegister = 6;
constexpr uint8_t kWriteMultiple = 16;
/// Between the two ISP-mode commands of the plain kinds.
constexpr int kIspModePauseMs = 100;

/// Byte i of a reply PDU, 0 when the reply is shorter.
int IspReplyByte(MBResult &result, int i) {
  // A missing PDU and one too short both give 0, so callers can build an error text from a cut-off
  // reply: one holding only byte 0 is reported as exception code 0.
  const uint8_t *pdu = result.GetPDU();
  return pdu && result.GetPDULength() > i ? pdu[i] : 0;
}

// Holds the transport by reference and keeps no state about the ISP sequence, so the caller
// decides the order of mode, erase, pages and end of file.
class DevISPintfImpl final : public DevISPintf, public ErrorHandler {
public:
  DevISPintfImpl(int32_t kind, qnNet &transport, int32_t address)
      : kind_(kind), transport_(transport), address_(address) {}

  bool SetIspMode(const char **error) override;
  bool EraseFlash(const char **error) override { return EraseFlash(kIspEraseFirst, error); }
  bool EraseFlash(IspCommandValue command, const char **error) override {
    return Outcome(IspCommand("EraseFlash", command), error);
  }
  bool SendProgPage(const uint8_t *data, int32_t pageAddress, int32_t length, const char **error) override;
  bool SetIspEOF(const char **error) override;

private:
  RefHolder<MBResult> Send(const ModbusPDU &pdu, int timeoutMs) {
    return RefHolder<MBResult>(transport_.Transact(address_, pdu.Data(), pdu.Length(), 1, timeoutMs));
  }
  /// Writes value to a register; false (with the error set) when the
  /// transport failed.
  bool WriteRegister(const char *name, int reg, uint16_t value, RefHolder<MBResult> *reply = nullptr);
  /// The ISP command write: the transport must succeed and the device must
  /// echo rather than answer with an exception.
  bool IspCommand(const char *name, uint16_t value);
  // The argument is evaluated first, so a failing step has already set its text when ErrorText is
  // read here. Success stores an empty string rather than null.
  bool Outcome(bool ok, const char **error) {
    if (error)
      *error = ok ? "" : ErrorText();
    return ok;
  }

  int32_t kind_;
  qnNet &transport_;
  int32_t address_;
};

// Judges the transport status alone: an exception answer from the device still returns true, and a
// caller that cares must inspect reply, which is filled only on success.
bool DevISPintfImpl::WriteRegister(const char *name, int reg, uint16_t value, RefHolder<MBResult> *reply) {
  ModbusPDU pdu;
  pdu.MakeRequest(kWriteRegister, static_cast<uint16_t>(reg), value);
  RefHolder<MBResult> result = Send(pdu, kCommandTimeoutMs);
  if (result->GetStatus() != 1) {
    SetError("%s Error:%s", name, result->GetErrorText());
    return false;
  }
  if (reply)
    *reply = result;
  return true;
}

bool DevISPintfImpl::IspCommand(const char *name, uint16_t value) {
  RefHolder<MBResult> reply;
  if (!WriteRegister(name, kCommandRegister, value, &reply))
    return false;
  // A normal answer to function 6 has five bytes (function, register, value) and an exception has
  // two, so the length tells them apart. The reply 0x86, 2 has length 2 and is reported as code 2.
  if (reply->GetPDULength() <= 4) {
    SetError("%s Exception code:%d", name, IspReplyByte(*reply, 1));
    return false;
  }
  return true;
}

bool DevISPintfImpl::SetIspMode(const char **error) {
  if (kind_ != kIspCommand) {
    // The first command wakes the loader; only the second one counts.
    ModbusPDU pdu;
    // Sent directly instead of through IspCommand, so a timeout or exception here neither ends the
    // call nor sets an error text.
    pdu.MakeRequest(kWriteRegister, kCommandRegister, kIspEnterMode);
    (void)Send(pdu, kCommandTimeoutMs);
    std::this_thread::sleep_for(std::chrono::milliseconds(kIspModePauseMs));
    return Outcome(IspCommand("SetIspMode", kIspEnterMode), error);
  }
  ModbusPDU pdu;
  pdu.StartCommand(kSubSetIspMode);
  RefHolder<MBResult> result = Send(pdu, kCommandTimeoutMs);
  if (result->GetStatus() != 1) {
    SetError("%s Error:%s", "SetIspMode", result->GetErrorText());
    return Outcome(false, error);
  }
  // Reached only when the transport succeeded. The reply must then parse as a well-formed response
  // before its code is compared with the acknowledge code.
  RefHolder<ModbusRsp> reply(CreateModbusRspQN(result->GetPDU(), result->GetPDULength()));
  if (!reply->IsOK()) {
    SetError("SetIspMode response error:%s", reply->ErrorText());
    return Outcome(false, error);
  }
  if (reply->RspCode() != ModbusRsp::kAck) {
    SetError("SetIspMode Not acknowledged, rsp code=(%02X)", reply->RspCode());
    return Outcome(false, error);
  }
  return Outcome(true, error);
}

bool DevISPintfImpl::SendProgPage(const uint8_t *data, int32_t pageAddress, int32_t length, const char **error) {
  // The request carries the length in a single byte, where 256 would become 0, hence the limit of
  // 255. Length 0 passes and then counts as blank.
  if (!data || length < 0 || length > 255) {
    SetError("SendProgPage Error:page of %d bytes", length);
    return Outcome(false, error);
  }
  // Stops at the first byte that isn't 0xFF. This comes before the address check, so a blank page
  // succeeds at any address, and the device keeps whatever it holds there.
  bool blank = true;
  for (int32_t i = 0; i < length && blank; ++i)
    blank = data[i] == 0xFF;
  if (blank)
    return Outcome(true, error);
  // Byte address 384 becomes page 3 for kind 2 and stays 384 otherwise. The division drops a
  // remainder, so addresses are expected to be multiples of 128.
  const int32_t start = kind_ == kIspCommand ? pageAddress / 128 : pageAddress;
  // The request's start field has 16 bits: a page past them would land on
  // the wrapped address and overwrite the start of the device's flash.
  if (start < 0 || start > 0xFFFF) {
    SetError("SendProgPage Error:page address 0x%X does not fit the request", pageAddress);
    return Outcome(false, error);
  }
  ModbusPDU pdu;
  // Both the 16-bit quantity and the byte count carry the length in bytes: a page of 128 sends 0,
  // 128, 128 and then the data.
  pdu.MakeRequest(kWriteMultiple, static_cast<uint16_t>(start), static_cast<uint16_t>(length))
      .AddByte(static_cast<uint8_t>(length))
      .AddElements(data, length, 1);
  RefHolder<MBResult> result = Send(pdu, kPageTimeoutMs);
  if (result->GetStatus() != 1) {
    SetError("SendProgPage Error:%s", result->GetErrorText());
    return Outcome(false, error);
  }
  if (result->GetPDULength() <= 4) {
    SetError("SendProgPage Error: ExceptionCode:%d", IspReplyByte(*result, 1));
    return Outcome(false, error);
  }
  // Bytes 3 and 4 echo the quantity, high byte first: 0, 128 gives 128 and matches a full page,
  // while an echo of 64 is refused.
  if ((IspReplyByte(*result, 3) << 8 | IspReplyByte(*result, 4)) != length) {
    SetError("SendProgPage Bad Response");
    return Outcome(false, error);
  }
  return Outcome(true, error);
}

bool DevISPintfImpl::SetIspEOF(const char **error) {
  // The bank must be selected before the end-of-file command goes out. WriteRegister is used on
  // purpose loosely: an exception answer is accepted, and only a transport failure stops the
  // sequence.
  if (kind_ == kIspMemoryBank && !WriteRegister("SetIspMemorybank1", kMemoryBankRegister, 1))
    return Outcome(false, error);
  return Outcome(IspCommand("SetIspEOF", kIspEndOfFile), error);
}

} // namespace

DevISPintf *CreateDevISPintf(int32_t kind, qnNet &transport, int32_t address) {
  return new DevISPintfImpl(kind, transport, address);
}
