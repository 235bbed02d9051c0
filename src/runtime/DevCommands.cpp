/*
 * Builds the request for one device operation, sends it through SendPDU and turns what comes back
 * into a StatusResult. Commands that need no data back go through AckCommand; most that fetch data
 * hand the result to CheckCmdReply with the expected reply code and a least data length, then copy
 * or decode the bytes into the caller's storage. The clock read and the two register operations
 * examine the transport status and the raw PDU themselves. The scans loop over several requests,
 * and ReadDeviceType chains a register read and an identity scan. No state is kept here between
 * calls.
 */
#include "runtime/DevCommands.h"

#include "base/RefHolder.h"
#include "net/MBResult.h"
#include "runtime/ModbusPDU.h"
#include "runtime/ModbusRsp.h"
#include "project/RTResultCodes.h"
#include "runtime/qnNet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kLastPageTimeoutMs = 3500;
constexpr int kPageTimeoutMs = 1500;
constexpr int kIdentCheckTimeoutMs = 3000;
constexpr int kScanTimeoutMs = 500;
// DecodeIdent reads up to offset 48, the first byte of the software version, without a length
// check, so 49 bytes is the least it may be given.
constexpr int kIdentMinData = 49;
// DecodePreConfig reads d[0] to d[4] unconditionally; the password after them is optional and has
// its own length check.
constexpr int kPreConfigMinData = 5;
constexpr int kRegDeviceType = 7;

RefHolder<MBResult> SendPDU(qnNet &net, int address, const ModbusPDU &pdu, int timeoutMs, bool expectReply = true) {
  return RefHolder<MBResult>(net.Transact(address, pdu.Data(), pdu.Length(), expectReply ? 1 : 0, timeoutMs));
}

// Sends the request and judges the reply by CheckCmdAck alone. The name ends up in the error
// texts, so it is part of what callers see. The holder keeps the result until the check has built
// its answer.
StatusResult AckCommand(qnNet &net, int address, const ModbusPDU &pdu, int timeoutMs, const char *name) {
  RefHolder<MBResult> result = SendPDU(net, address, pdu, timeoutMs);
  return CheckCmdAck(result.get(), name);
}

StatusResult Ok() { return StatusResult(kRTOK, ""); }

bool IsOkResult(const StatusResult &r) { return r.code == kRTOK; }

/// A device text: up to size - 1 bytes of at most available bytes, ending at
/// a 0 byte, each 0xFF shown as '-'.
void CopyDevText(char *out, int size, const uint8_t *from, int available) {
  int n = 0;
  // Both bounds are tested before from[n] is read, and n stops at size - 1 so the closing 0 still
  // fits. A 16-byte field without a 0 byte therefore loses its last character in a 16-byte array.
  for (; n < size - 1 && n < available && from[n] != 0; ++n)
    out[n] = from[n] == 0xFF ? '-' : static_cast<char>(from[n]);
  out[n] = 0;
}

// Starts at the last byte, so the first one ends up lowest: 78 56 34 12 gives 0x12345678. The
// result holds 64 bits, so count may be at most 8.
uint64_t LittleEndian(const uint8_t *bytes, int count) {
  uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = value << 8 | bytes[i];
  return value;
}

// Reads a fixed layout: numbers in bytes 0 to 15, two 16-byte texts at 16 and 32, the software
// version at 48, then two optional bytes. The caller must have checked that length is at least 49.
void DecodeIdent(const uint8_t *d, int length, DevIdentInfo &info) {
  // Clears whatever an earlier scan left in the caller's object.
  info = DevIdentInfo();
  info.serialNumber = static_cast<uint32_t>(LittleEndian(d, 4));
  info.modelType = d[4];
  info.hardwareRevision = d[5];
  info.firmwareMinor = d[6];
  info.firmwareMajor = d[7];
  info.programId = LittleEndian(d + 8, 8);
  CopyDevText(info.projectName, sizeof info.projectName, d + 16, 16);
  CopyDevText(info.deviceName, sizeof info.deviceName, d + 32, 16);
  // The shortest accepted reply ends inside the software version.
  CopyDevText(info.softwareVersion, sizeof info.softwareVersion, d + 48, std::min(8, length - 48));
  // Each trailing byte has its own length test, as a reply may end before either: with 57 bytes
  // the flag is read but extra still falls back to 13.
  info.flag = length > 56 && d[56] != 0;
  info.extra = length > 57 ? d[57] : 13;
}

void DecodePreConfig(const uint8_t *d, int length, DevPreConfigInfo &info) {
  info = DevPreConfigInfo();
  info.key = d[1];
  // The sum is made in int and cut to one byte: 200 + 100 + 0 is 300 and becomes 44. The
  // comparisons below use this reduced value.
  info.hardwareCore = static_cast<uint8_t>(d[0] + d[2] + d[3]);
  info.firmwareVersion = d[4];
  // Below firmware 12 just four core values are kept and the rest become 255; from 12 on the sum
  // stands. A sum of 72 thus gives 255 with firmware 11 and 72 with firmware 12.
  if (info.firmwareVersion < 12) {
    uint8_t core = info.hardwareCore;
    if (core != 127 && core != 71 && core != 90 && core != 91)
      info.hardwareCore = 255;
  }
  // The password takes bytes 5 to 12, so it is read only when all eight are present; 12 data bytes
  // leave it as the reset above made it.
  if (length >= 13) {
    int n = 0;
    // The end mark 0xFF is looked for in the raw byte, before the XOR with the key. Eight bytes
    // without a mark give eight characters, and the closing 0 goes into a ninth place.
    for (int i = 5; i <= 12 && d[i] != 0xFF; ++i)
      info.password[n++] = static_cast<char>(d[i] ^ info.key);
    info.password[n] = 0;
  }
}

} // namespace

uint8_t ToBCD(int value) {
  int v = value & 0xFF;
  return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}

// The inverse of ToBCD for 0 to 99: 0x47 gives 47. Nibbles above 9 are not refused, so 0x1F gives
// 25.
int FromBCD(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }

// Leaves info untouched unless the reply passes the check; the check also guarantees the 49 bytes
// that DecodeIdent relies on.
StatusResult DevIdentScan(qnNet &net, int address, DevIdentInfo &info) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubIdentScan);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
  RefHolder<ModbusRsp> reply;
  StatusResult status = CheckCmdReply(result.get(), "Ident Scan", ModbusRsp::kIdent, kIdentMinData, &reply);
  if (IsOkResult(status))
    DecodeIdent(reply->Data(), reply->DataLength(), info);
  return status;
}

StatusResult DevIdentCheck(qnNet &net, int address) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubIdentScan);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, kIdentCheckTimeoutMs);
  return CheckCmdReply(result.get(), "Ident Scan", ModbusRsp::kIdent, kIdentMinData);
}

// Sends the first scan request and leaves the rest of the buffer to DevScan2. A null buffer or
// negative size counts as size 0, which still sends one request and succeeds on any valid reply.
StatusResult DevScan(qnNet &net, int address, uint8_t *buffer, int size, int headerLength) {
  if (!buffer || size < 0)
    size = 0;
  // Must follow the size correction, since std::clamp needs an upper bound that is not below the
  // lower one.
  headerLength = std::clamp(headerLength, 0, size);
  ModbusPDU pdu;
  pdu.StartCommand(kSubScan);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, kScanTimeoutMs);
  RefHolder<ModbusRsp> reply;
  StatusResult status = CheckCmdReply(result.get(), "DevScan", ModbusRsp::kScanData, 0, &reply);
  if (!IsOkResult(status))
    return status;
  int n = std::min(size, reply->DataLength());
  if (n < headerLength) {
    // The values would land beside the header: nothing of the reply is used.
    return ResultPrintf(status, kRTDeviceError, "Unexpected rsp length(%d) for %s", reply->DataLength(),
                        "DevScan");
  }
  // Only whole 4-byte values are copied after the header. With size 11, a 2-byte header and a
  // 12-byte reply, n is 11 and values is 8, so 10 bytes are written and the last is left alone.
  int values = (n - headerLength) / 4 * 4;
  // The guard keeps a null buffer, whose size is 0 here, away from memcpy.
  if (headerLength + values > 0)
    std::memcpy(buffer, reply->Data(), static_cast<size_t>(headerLength + values));
  if (n < size)
    return DevScan2(net, address, 0, buffer + n, size - n);
  return Ok();
}

// Repeats requests until size bytes have been received, numbering both sides in step: continuation
// 2 sends sub-command 21 and expects reply code 72. A negative continuation starts at 0.
StatusResult DevScan2(qnNet &net, int address, int continuation, uint8_t *buffer, int size) {
  if (!buffer || size < 0)
    size = 0;
  for (int i = continuation < 0 ? 0 : continuation;; ++i) {
    StatusResult status;
    // Bounds the loop even when the device keeps sending empty replies, which are valid but make
    // no progress. Continuations 0 to 10 are asked for; number 11 ends in the error.
    if (i >= kMaxScanContinuations)
      return ResultPrintf(status, kRTAddressError, "Cannot fill scan buffer of requested size");
    ModbusPDU pdu;
    pdu.StartCommand(static_cast<uint8_t>(kSubScanContinue + i));
    RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
    RefHolder<ModbusRsp> reply;
    status = CheckCmdReply(result.get(), "DevScan2", 70 + i, 0, &reply);
    if (!IsOkResult(status))
      return status;
    int n = std::min(size, reply->DataLength());
    int values = n / 4 * 4;
    if (values > 0)
      std::memcpy(buffer, reply->Data(), static_cast<size_t>(values));
    if (n >= size)
      return Ok();
    buffer += n;
    size -= n;
  }
}

// Unlike DevScan, this ends on a short reply and not on a full buffer, so the caller need not know
// the length beforehand. After a failure count still tells how many bytes were stored before it.
StatusResult DevScanChunked(qnNet &net, int address, uint8_t *buffer, int size, int &count) {
  count = 0;
  if (!buffer || size < 0)
    size = 0;
  // Step -1 is the first scan request with its own time-out and reply code; steps from 0 on are
  // continuations.
  for (int i = -1;; ++i) {
    StatusResult status;
    if (i >= kMaxScanContinuations)
      return ResultPrintf(status, kRTAddressError, "Cannot fill scan buffer of requested size");
    ModbusPDU pdu;
    pdu.StartCommand(static_cast<uint8_t>(i < 0 ? kSubScan : kSubScanContinue + i));
    RefHolder<MBResult> result = SendPDU(net, address, pdu, i < 0 ? kScanTimeoutMs : 0);
    RefHolder<ModbusRsp> reply;
    status = i < 0 ? CheckCmdReply(result.get(), "DevScan", ModbusRsp::kScanData, 0, &reply)
                   : CheckCmdReply(result.get(), "DevScan2", 70 + i, 0, &reply);
    if (!IsOkResult(status))
      return status;
    // Once the buffer is full this is 0: further replies are still fetched, but nothing is stored
    // and count stays. A 100-byte buffer thus reports 100 after replies of 116 and 10 bytes.
    int n = std::min(size - count, reply->DataLength());
    if (n > 0)
      std::memcpy(buffer + count, reply->Data(), static_cast<size_t>(n));
    count += n;
    if (reply->DataLength() < kScanChunkSize)
      return Ok();
  }
}

StatusResult DevSetValue(qnNet &net, int address, int index, float value) {
  uint32_t bits;
  // Takes the float's bit pattern without a pointer cast. The shifts below then send the lowest
  // byte first whatever the host's byte order: 1.5 is 0x3FC00000 and travels as 00 00 C0 3F.
  std::memcpy(&bits, &value, sizeof bits);
  ModbusPDU pdu;
  pdu.StartCommand(kSubSetValue).AddByte(static_cast<uint8_t>(index));
  for (int i = 0; i < 4; ++i)
    pdu.AddByte(static_cast<uint8_t>(bits >> (8 * i)));
  return AckCommand(net, address, pdu, 0, "Set value");
}

// Checks its arguments before building anything, so a refused page sends no request. Page, page
// count and length are each cast to one byte; unchecked, a length of 256 would go out as 0.
StatusResult DevProgramUpload(qnNet &net, int address, const uint8_t *bytes, int length, int page,
                              int pageCount) {
  StatusResult status;
  if (pageCount < 1 || pageCount > kMaxProgramPages)
    return ResultPrintf(status, kRTAddressError,
                        "Program Upload error:a program of %d pages cannot be uploaded (at most %d)", pageCount,
                        kMaxProgramPages);
  if (page < 0 || page >= pageCount)
    return ResultPrintf(status, kRTAddressError, "Program Upload error:page %d is not one of %d", page, pageCount);
  if (length < 0 || length > 255 || (length > 0 && !bytes))
    return ResultPrintf(status, kRTAddressError, "Program Upload error:page of %d bytes", length);
  ModbusPDU pdu;
  pdu.StartCommand(kSubProgramPage)
      .AddByte(static_cast<uint8_t>(page))
      .AddByte(static_cast<uint8_t>(pageCount))
      .AddByte(static_cast<uint8_t>(length))
      .AddBytes(bytes, length);
  return AckCommand(net, address, pdu, page == pageCount - 1 ? kLastPageTimeoutMs : kPageTimeoutMs,
                    "Program Upload");
}

StatusResult DevReset(qnNet &net, int address) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubReset);
  return AckCommand(net, address, pdu, 0, "Device Reset");
}

StatusResult PreConfig(qnNet &net, int address, DevPreConfigInfo &info) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubPreConfig);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
  RefHolder<ModbusRsp> reply;
  StatusResult status = CheckCmdReply(result.get(), "PreConfig", ModbusRsp::kPreConfig, kPreConfigMinData, &reply);
  if (IsOkResult(status))
    DecodePreConfig(reply->Data(), reply->DataLength(), info);
  return status;
}

// The new address comes first in the parameters and travels as data, while the request itself goes
// to currentAddress: changing 5 to 12 sends 0x0C to device 5.
StatusResult DevAddressChange(qnNet &net, int newAddress, int currentAddress) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubAddressChange).AddByte(static_cast<uint8_t>(newAddress));
  return AckCommand(net, currentAddress, pdu, 0, "Address Change");
}

StatusResult DevSetIspMode(qnNet &net, int address) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubSetIspMode);
  return AckCommand(net, address, pdu, 0, "Set ISP mode");
}

StatusResult DoSetModbusMode(qnNet &net, int address, int mode) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubModbusMode).AddByte(static_cast<uint8_t>(mode));
  return AckCommand(net, address, pdu, 0, "DoSetModbusMode");
}

StatusResult DevReadRTC(qnNet &net, int address, SYSTEMTIME &time) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubReadRTC);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
  StatusResult status;
  if (!result || result->GetStatus() != 1)
    return ResultPrintf(status, kRTDeviceError, "%s", result ? result->GetErrorText() : "no transaction result");
  const uint8_t *p = result->GetPDU();
  // Two bytes stand before the seven clock bytes, hence at least 9. The time is written only past
  // this point, so a failure leaves the caller's value as it was.
  if (!p || result->GetPDULength() < 9)
    return ResultPrintf(status, kRTDeviceError, "Response length too short.");
  // The reply carries no milliseconds; this reset makes them 0.
  time = SYSTEMTIME();
  time.wSecond = static_cast<uint16_t>(FromBCD(p[2]));
  time.wMinute = static_cast<uint16_t>(FromBCD(p[3]));
  time.wHour = static_cast<uint16_t>(FromBCD(p[4]));
  time.wDay = static_cast<uint16_t>(FromBCD(p[5]));
  time.wDayOfWeek = static_cast<uint16_t>(FromBCD(p[6]));
  time.wMonth = static_cast<uint16_t>(FromBCD(p[7]));
  time.wYear = static_cast<uint16_t>(FromBCD(p[8]));
  return Ok();
}

// Expects the full year, whereas DevReadRTC returns two digits, so 2000 must be added before a
// time that was read is written back. Passing 25 unchanged would give -1975, which ToBCD reduces
// to 73.
StatusResult DevWriteRTC(qnNet &net, int address, const SYSTEMTIME &time) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubWriteRTC)
      .AddByte(ToBCD(time.wSecond))
      .AddByte(ToBCD(time.wMinute))
      .AddByte(ToBCD(time.wHour))
      .AddByte(ToBCD(time.wDay))
      .AddByte(ToBCD(time.wDayOfWeek))
      .AddByte(ToBCD(time.wMonth))
      .AddByte(ToBCD(time.wYear - 2000));
  return AckCommand(net, address, pdu, 0, "DevWriteRTC");
}

StatusResult DoSetVDDMode(qnNet &net, int address, int mode) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubVDDMode).AddByte(static_cast<uint8_t>(mode));
  return AckCommand(net, address, pdu, 0, "DoSetVDDMode");
}

StatusResult DoWriteManOverride(qnNet &net, int address, int blockIndex, int value) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubWriteManOverride).AddByte(static_cast<uint8_t>(blockIndex)).AddByte(static_cast<uint8_t>(value));
  return AckCommand(net, address, pdu, 0, "DoWriteManOverride");
}

StatusResult ScanManualOverride(qnNet &net, int address, uint8_t *buffer, int bufferSize, int count) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubScanManualOverride);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
  RefHolder<ModbusRsp> reply;
  StatusResult status = CheckCmdReply(result.get(), "ScanManualOverride", ModbusRsp::kOverrides, 0, &reply);
  // A null buffer or a count outside 1 to bufferSize copies nothing yet returns the success of the
  // exchange, so success alone does not prove the buffer was filled.
  if (!IsOkResult(status) || !buffer || count < 1 || count > bufferSize)
    return status;
  if (reply->DataLength() < count)
    return ResultPrintf(status, kRTDeviceError, "Unexpected rsp length(%d) for %s", reply->DataLength(),
                        "ScanManualOverride");
  std::memcpy(buffer, reply->Data(), static_cast<size_t>(count));
  return status;
}

StatusResult DevClearNV(qnNet &net, int address) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubClearNV);
  return AckCommand(net, address, pdu, 0, "Clear NV");
}

StatusResult DevClearIspWait(qnNet &net, int address) {
  ModbusPDU pdu;
  pdu.StartCommand(kSubClearIspWait);
  return AckCommand(net, address, pdu, 0, "Clear ISP wait");
}

// Changes value only on success. Transport failures and exception replies get different texts: the
// reply 83 02 is reported as exception code 2.
StatusResult MBReadRegs(qnNet &net, int address, int reg, int &value) {
  ModbusPDU pdu;
  pdu.MakeRequest(3, static_cast<uint16_t>(reg), 1);
  RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
  StatusResult status;
  if (!result || result->GetStatus() != 1)
    return ResultPrintf(status, kRTDeviceError, "MB Read error: %s",
                        result ? result->GetErrorText() : "no transaction result");
  ModbusPDUView view(result->GetPDU(), result->GetPDULength());
  if (!view.HasData())
    return ResultPrintf(status, kRTDeviceError, "MB Read response error: ExceptionCode:%d",
                        view.Length() > 1 ? view.Body()[0] : 0);
  value = view.Register(0);
  return Ok();
}

// Success needs the device's echo of the write, not merely a reply. The register and value are cut
// to 16 bits when the request is built.
StatusResult MBWriteReg(qnNet &net, int address, int reg, int value) {
  ModbusPDU pdu;
  pdu.MakeRequest(6, static_cast<uint16_t>(reg), static_cast<uint16_t>(value));
  RefHolder<MBResult> result = SendPDU(net, address, pdu, 0);
  StatusResult status;
  if (!result || result->GetStatus() != 1)
    return ResultPrintf(status, kRTDeviceError, "MB Write error: %s",
                        result ? result->GetErrorText() : "no transaction result");
  ModbusPDUView view(result->GetPDU(), result->GetPDULength());
  if (!view.IsWriteEcho())
    return ResultPrintf(status, kRTDeviceError, "MB Write ack error: ExceptionCode:%d",
                        view.Length() > 1 ? view.Body()[0] : 0);
  return Ok();
}

// The register read must succeed, and its error is returned as it stands. A failed identity scan
// is ignored and leaves the register's value in type.
StatusResult ReadDeviceType(qnNet &net, int address, int &type) {
  StatusResult status = MBReadRegs(net, address, kRegDeviceType, type);
  if (!IsOkResult(status))
    return status;
  DevIdentInfo ident;
  if (IsOkResult(DevIdentScan(net, address, ident)))
    type = ident.modelType;
  return Ok();
}
