// MBResponse: the checkers that judge the reply of a standard Modbus read or
// write of one point (function codes 1 to 6), and the step results of the
// comm's Modbus poller and write queue.
//
// A checker runs its checks when it is made: the base checks (transaction
// status, empty reply, exception reply, function code) first, then those of
// its function code. Status 0 means a good reply; otherwise ErrorText says
// why, naming the function with ModbusFunctionName.
#pragma once

#include "base/StatusResult.h"
#include "runtime/ModbusPDU.h"

#include <cstdint>
#include <string>

class MBResult;

/// The results of one step of the Modbus poller or write queue.
enum MBStepCode : int32_t {
  kMBStepSuccess = 0,     ///< good, or nothing to do
  kMBStepError = 100,     ///< an error worth logging
  kMBStepCommError = 101, ///< the device did not answer
  kMBStepQuiet = 102,     ///< the hold after a comm error, or a repeated bad reply
};

/// How long a device that did not answer is left alone, in seconds.
inline constexpr int64_t kMBCommErrorHoldSeconds = 60;
inline constexpr char kMBHoldText[] = "time-out waiting 1 min.";

class MBResponse {
public:
  /// The base checks of a reply to a request of function.
  MBResponse(MBResult *result, int function);
  virtual ~MBResponse() = default;
  MBResponse(const MBResponse &) = delete;
  MBResponse &operator=(const MBResponse &) = delete;

  /// 0 for a good reply; the transaction's status when it failed (-1 for a
  /// status of 0 or no result); -1 for a reply that fails a check.
  int Status() const { return status_; }
  bool IsGood() const { return status_ == 0; }
  const char *ErrorText() const { return error_.c_str(); }
  /// The i-th value the reply carries (0 beyond the reply or for writes).
  virtual int Value(int i) const;

protected:
  /// Marks the reply bad with the text (formatted with the function name).
  void Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
  /// The checks of a write's echo: the address reg, then the value (only
  /// zero against non-zero when onOff).
  void CheckWriteEcho(int reg, int value, bool onOff);
  /// The bit of the i-th requested coil or input, 0 or 1.
  int BitValue(int i) const;
  /// The signed big-endian word at PDU byte at.
  int SignedWordAt(int at) const;
  int UnsignedWordAt(int at) const;

  const uint8_t *pdu_ = nullptr;
  int length_ = 0;
  ModbusPDUView view_; // the reply PDU; empty for a failed transaction
  int function_ = 0;

private:
  int status_ = 0;
  std::string error_;
};

/// Function 1: the states of coils.
class MBReadCoilRegResponse : public MBResponse {
public:
  explicit MBReadCoilRegResponse(MBResult *result);
  int Value(int i) const override { return BitValue(i); }

protected:
  MBReadCoilRegResponse(MBResult *result, int function);
};

/// Function 2: the states of discrete inputs.
class MBReadDiscreteRegResponse : public MBReadCoilRegResponse {
public:
  explicit MBReadDiscreteRegResponse(MBResult *result);
};

/// Function 3: holding registers, as signed 16-bit values.
class MBReadHoldingRegResponse : public MBResponse {
public:
  explicit MBReadHoldingRegResponse(MBResult *result);
  int Value(int i) const override;

protected:
  MBReadHoldingRegResponse(MBResult *result, int function);
};

/// Function 4: input registers, as signed 16-bit values.
class MBReadInputRegResponse : public MBReadHoldingRegResponse {
public:
  explicit MBReadInputRegResponse(MBResult *result);
};

/// Function 5: the echo of a single-coil write. reg is the address sent
/// (register number - 1); only zero against non-zero is compared.
class MBWriteCoilRegResponse : public MBResponse {
public:
  MBWriteCoilRegResponse(MBResult *result, int reg, int value);
};

/// Function 6: the echo of a single-register write; the echoed word must
/// equal the low 16 bits of value, which is what the register was sent.
class MBWriteSingleRegResponse : public MBResponse {
public:
  MBWriteSingleRegResponse(MBResult *result, int reg, int value);
};
