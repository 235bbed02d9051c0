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
  /// 1 complete, 2 time-out, 3 error.
  virtual int32_t GetStatus() = 0;
  /// Empty when complete.
  virtual const char *GetErrorText() = 0;
};

/// A result carrying only a status and a text (up to 255 characters).
MBResult *CreateMBResultError(const char *text, int32_t status);
