// ModbusRsp: a parsed function-70 reply, and the two checks that turn a
// transaction result into a device command's StatusResult.
#pragma once

#include "base/RefHolder.h"
#include "base/StatusResult.h"

#include <cstdint>

class MBResult;

class ModbusRsp {
public:
  static constexpr int kErrorTextSize = 256;
  /// Reply codes of the device commands.
  static constexpr uint8_t kAck = 'A';
  static constexpr uint8_t kNotAccepted = 'B';
  static constexpr uint8_t kIdent = 'C';
  static constexpr uint8_t kScanData = 'D';
  static constexpr uint8_t kPreConfig = 'E';
  static constexpr uint8_t kOverrides = 'S';
  /// The function byte of a device command's exception reply (70 + 0x80).
  static constexpr uint8_t kException = 0xC6;
  /// The exception code of a gateway whose target did not answer.
  static constexpr uint8_t kGatewayNoResponse = 0x0B;

  virtual ~ModbusRsp() = default;
  virtual bool IsOK() = 0;
  /// Why the reply is not OK ("" when it is).
  virtual const char *ErrorText() = 0;
  /// Byte 1 of the reply (0 for a reply too short or a gateway time-out).
  virtual int RspCode() = 0;
  virtual int DataLength() = 0;
  /// The reply's bytes after the reply code, in the caller's PDU.
  virtual const uint8_t *Data() = 0;
};

/// Parses a reply PDU; the result points into pdu, which must outlive it.
/// The caller owns the result.
ModbusRsp *CreateModbusRspQN(const uint8_t *pdu, int length);

/// The check of a command that returns data: send and frame failures of the
/// transport (statuses 4 and 5) give 101009 and 101010; other failures,
/// replies that do not parse, a wrong reply code or less data than
/// minDataLength give 101004. On success reply (when given) holds the parsed
/// reply, which points into result.
StatusResult CheckCmdReply(MBResult *result, const char *name, int expectedCode, int minDataLength,
                           RefHolder<ModbusRsp> *reply = nullptr);

/// The check of a command answered by an acknowledgement: a frame failure
/// gives 101010, any other failure or a reply other than "A" gives 101004.
StatusResult CheckCmdAck(MBResult *result, const char *name);
