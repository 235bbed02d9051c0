// The device commands of Modbus function code 70 and three plain Modbus
// operations beside them. Each command sends one request through
// qnNet::Transact (so 20 ms pass before it), checks the reply and answers a
// StatusResult: 101001 with an empty text on success, otherwise a code of
// RTResultCodes.h and a text. Commands hold no state, never retry and never
// log; the transport logs its own failures.
#pragma once

#include "base/FileTime.h"
#include "base/StatusResult.h"
#include "project/DevIdentInfo.h"

#include <cstdint>

class qnNet;

/// Sub-commands of function 70.
enum DevSubCommand : uint8_t {
  kSubIdentScan = 3,
  kSubScan = 4,
  kSubSetValue = 5,
  kSubProgramPage = 6,
  kSubReset = 8,
  kSubPreConfig = 10,
  kSubAddressChange = 11,
  kSubSetIspMode = 12,
  kSubModbusMode = 14,
  kSubReadRTC = 16,
  kSubWriteRTC = 17,
  kSubScanContinue = 19, ///< 19 + i asks for continuation i of a scan
  kSubVDDMode = 32,
  kSubWriteManOverride = 33,
  kSubScanManualOverride = 34,
  kSubClearNV = 35,
  kSubClearIspWait = 36,
};

/// Page numbers and counts of a program upload travel in one byte each.
inline constexpr int kMaxProgramPages = 255;
/// The scan continuations a device may need (at most 12 replies per scan).
inline constexpr int kMaxScanContinuations = 11;
/// A chunked scan reply this long (data bytes) asks for the next chunk.
inline constexpr int kScanChunkSize = 116;

StatusResult DevIdentScan(qnNet &net, int address, DevIdentInfo &info);
/// The identity scan with a 3000 ms time-out, checking the reply only.
StatusResult DevIdentCheck(qnNet &net, int address);
/// Fills size bytes of buffer: the first headerLength bytes as the device
/// sends them, then 4-byte values, asking for continuations until the
/// buffer is full.
StatusResult DevScan(qnNet &net, int address, uint8_t *buffer, int size, int headerLength);
/// One continuation (sub-command 19 + i) of a scan and those after it.
StatusResult DevScan2(qnNet &net, int address, int continuation, uint8_t *buffer, int size);
/// A scan whose replies are copied byte for byte; count is the number of
/// bytes received.
StatusResult DevScanChunked(qnNet &net, int address, uint8_t *buffer, int size, int &count);
StatusResult DevSetValue(qnNet &net, int address, int index, float value);
/// One page of a program; the last page (page = pageCount - 1) waits 3500
/// ms, the others 1500. Pages past 255 cannot be numbered and are refused.
StatusResult DevProgramUpload(qnNet &net, int address, const uint8_t *bytes, int length, int page,
                              int pageCount);
StatusResult DevReset(qnNet &net, int address);
StatusResult PreConfig(qnNet &net, int address, DevPreConfigInfo &info);
/// Sent to currentAddress; the device answers at newAddress afterwards.
StatusResult DevAddressChange(qnNet &net, int newAddress, int currentAddress);
StatusResult DevSetIspMode(qnNet &net, int address);
StatusResult DoSetModbusMode(qnNet &net, int address, int mode);
/// The device's clock; the year comes back as its two digits (0-99).
StatusResult DevReadRTC(qnNet &net, int address, SYSTEMTIME &time);
/// Sets the device's clock (year 2000 on; milliseconds are not sent).
StatusResult DevWriteRTC(qnNet &net, int address, const SYSTEMTIME &time);
StatusResult DoSetVDDMode(qnNet &net, int address, int mode);
StatusResult DoWriteManOverride(qnNet &net, int address, int blockIndex, int value);
/// Copies count override bytes into buffer when count fits bufferSize.
StatusResult ScanManualOverride(qnNet &net, int address, uint8_t *buffer, int bufferSize, int count);
StatusResult DevClearNV(qnNet &net, int address);
StatusResult DevClearIspWait(qnNet &net, int address);

/// Reads one holding register (function 3).
StatusResult MBReadRegs(qnNet &net, int address, int reg, int &value);
/// Writes one register (function 6).
StatusResult MBWriteReg(qnNet &net, int address, int reg, int value);
/// Register 7, or the model type of the identity scan when that succeeds.
StatusResult ReadDeviceType(qnNet &net, int address, int &type);

/// BCD of value mod 256: tens in the high nibble, units in the low.
uint8_t ToBCD(int value);
int FromBCD(uint8_t bcd);
