// Modbus TCP client: requests framed with the MBAP header (big-endian
// {transaction id, protocol 0, length = 1 + PDU length, unit}, then the PDU)
// over a TcpSocket, and the reply parser.
#pragma once

#include "base/ErrorHandler.h"
#include "net/MBResult.h"
#include "net/TcpSocket.h"

#include <cstdint>

class pStreamReader;
class pStreamW;

inline constexpr int32_t kMbapHeaderSize = 7;
inline constexpr int32_t kMbTcpMaxRequestPDU = 505;
inline constexpr int32_t kMbTcpFrameSize = 512;

/// Where a request is built, when the caller wants to see it.
struct MBRequestRecord {
  uint8_t bytes[kMbTcpFrameSize] = {};
  int32_t length = 0;
};

/// The reply parser: one MBAP frame of at most 512 bytes.
class ModbusRecieveBuffer : public RecieveBuffer {
public:
  ModbusRecieveBuffer() = default;
  ModbusRecieveBuffer(const ModbusRecieveBuffer &other);
  ModbusRecieveBuffer &operator=(const ModbusRecieveBuffer &) = delete;

  void Clear() override;
  const char *ErrorText() override { return error_.ErrorText(); }
  bool IsComplete() override { return state_ == kComplete; }
  uint8_t *WritePointer() override { return frame_ + received_; }
  int32_t Remaining() override;
  bool Add(int32_t count) override;

  const uint8_t *Frame() const { return frame_; }
  int32_t Received() const { return received_; }
  int32_t TransactionId() const { return frame_[0] << 8 | frame_[1]; }
  int32_t LengthField() const { return frame_[4] << 8 | frame_[5]; }
  int32_t Unit() const { return frame_[6]; }

private:
  enum State { kEmpty, kHeader, kBody, kComplete };
  bool CheckHeader();

  ErrorHandler error_;
  uint8_t frame_[kMbTcpFrameSize] = {};
  int32_t received_ = 0;
  int32_t state_ = kEmpty;
};

/// The owner of an asynchronous connection; called on the receive thread.
class MBSocketReceiver {
public:
  virtual ~MBSocketReceiver() = default;
  virtual void OnReply(int32_t transactionId, int32_t unit, const uint8_t *pdu, int32_t length) = 0;
  virtual void OnError(const char *text) = 0;
  virtual void OnClosed() = 0;
};

class MBSocket {
public:
  /// Releases the TCP socket (its receive thread stops and it closes).
  virtual ~MBSocket() = default;
  /// Builds the request (in record when given) and sends it; a PDU above
  /// 505 bytes is refused and nothing is sent.
  virtual bool Transaction(int32_t transactionId, uint8_t unit, const uint8_t *pdu, int32_t length, char **error,
                           MBRequestRecord *record = nullptr) = 0;
  virtual void SetReceiver(MBSocketReceiver *receiver) = 0;
  virtual void Close() = 0;
  /// Waits up to ms for the reply; null only when memory runs out.
  virtual MBResult *Receive(int32_t ms) = 0;
};

/// Over a connected TCP socket, which it takes over.
MBSocket *CreateMBSocket(TcpSocket *socket);

/// Record type and version of a Modbus result carried in a stream record.
inline constexpr uint32_t kMBResultRecordType = 101;
inline constexpr uint32_t kMBResultRecordVersion = 100;
/// The most bytes (address and PDU) such a record may carry.
inline constexpr int32_t kMBResultRecordMaxBytes = 256;

/// Reads the nested record at the reader's position (any type): a 32-bit
/// count, then the device address and the PDU. A count of 0 is a time-out
/// (status 2, "TimeOut"); a count above 256, a negative one or a record cut
/// short is refused with status 3. Null only when memory runs out.
MBResult *MBResultFromRecord(pStreamReader *reader);
/// Writes a nested record (type 101, version 100) of the result's frame
/// length and frame bytes.
void WriteMBResultRecord(MBResult *result, pStreamW *writer);
