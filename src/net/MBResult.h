// MBResult: the result of one Modbus transaction on any transport; the
// caller owns and deletes it.
#pragma once

#include <cstdint>

class MBResult {
public:
  virtual ~MBResult() = default;
  /// The reply bytes as received.
  virtual const uint8_t *GetFrame() = 0;
  virtual int32_t GetFrameLength() = 0;
  virtual int32_t IsComplete() = 0;
  /// The device or unit address of the reply.
  virtual int32_t GetAddress() = 0;
  /// The PDU, function code first.
  virtual const uint8_t *GetPDU() = 0;
  virtual int32_t GetPDULength() = 0;
  /// 1 complete (a reply passed the transport's checks, or none was
  /// expected and the request went out), 2 time-out, 3 rejected or failed
  /// (line busy, transaction in progress, receive error, oversized reply, a
  /// gateway's error answer), 4 send failed (transmit error, connection or
  /// login failure), 5 frame error (no CRC or a wrong one, or a request
  /// longer than the transport allows).
  virtual int32_t GetStatus() = 0;
  /// Empty when complete.
  virtual const char *GetErrorText() = 0;
};

/// A result carrying only a status and a text (up to 255 characters).
MBResult *CreateMBResultError(const char *text, int32_t status);

/// The complete result of a serial RTU exchange: a copy of the received
/// frame (at most 1024 bytes; a negative length counts as 0), status 1. The
/// PDU starts at the frame's second byte and is the frame less its address
/// byte and two CRC bytes long (0 for frames under 3 bytes). address: the
/// device the exchange was with, which a reply taken for it carries; 0 where
/// the exchange has none (raw bytes) or it is not known.
MBResult *CreateMBResultCommNetComplete(const uint8_t *frame, int32_t length, int32_t address = 0);

/// A complete result (status 1) holding a copy of the reply frame (at most
/// 1024 bytes; a negative length or a null frame counts as empty), whose PDU
/// is the part of the copy from pduOffset with pduLength bytes, both held
/// inside the copy, and whose address is the one given.
MBResult *CreateMBResultComplete(const uint8_t *frame, int32_t length, int32_t address, int32_t pduOffset,
                                 int32_t pduLength);
