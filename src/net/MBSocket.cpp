/*
 * Speaks Modbus TCP over a TcpSocket: a request gets its header in front of the PDU and goes out
 * in one send, and reply bytes run through a small state machine that finds the frame's end from
 * its length field. A reply reaches the caller either as a result from a blocking wait or through
 * callbacks on the receive thread; both ways parse into the same buffer. Results copy what they
 * need, so they outlive that buffer. Results can also be carried as nested stream records, which
 * hold only the frame bytes.
 */
#include "net/MBSocket.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/pStreamRecord.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {
// The largest length field whose frame fits the reply area.
constexpr int32_t kMaxLengthField = kMbTcpFrameSize - 6;
} // namespace

// The parser's position and bytes are copied, but not its error text.
ModbusRecieveBuffer::ModbusRecieveBuffer(const ModbusRecieveBuffer &other)
    : RecieveBuffer(), received_(other.received_), state_(other.state_) {
  std::memcpy(frame_, other.frame_, sizeof frame_);
}

void ModbusRecieveBuffer::Clear() {
  error_.ClearError();
  state_ = kEmpty;
  received_ = 0;
}

int32_t ModbusRecieveBuffer::Remaining() {
  switch (state_) {
  case kEmpty:
    return kMbapHeaderSize;
  case kHeader:
    return kMbapHeaderSize - received_;
  case kBody:
    // The length field counts from the unit byte at offset 6, so the whole frame is that value
    // plus 6. With a length of 6 the frame has 12 bytes, and 5 remain after the 7-byte header.
    return LengthField() + 6 - received_;
  default:
    return 0;
  }
}

// The bytes are already in place at WritePointer(); this only counts them and moves the state on.
// A count above Remaining() is refused, so one call cannot run across the header's end and the
// length is checked before body bytes are asked for.
bool ModbusRecieveBuffer::Add(int32_t count) {
  if (state_ == kComplete) {
    error_.SetError("Attempt to add data to completed buffer.");
    return false;
  }
  if (count < 0 || count > Remaining() || state_ < kEmpty || state_ > kComplete) {
    error_.SetError("Undefined buffer state.");
    return false;
  }
  switch (state_) {
  case kEmpty:
  case kHeader:
    received_ = state_ == kEmpty ? count : received_ + count;
    if (received_ == kMbapHeaderSize)
      return CheckHeader();
    state_ = kHeader;
    return true;
  default: // kBody
    received_ += count;
    if (received_ == LengthField() + 6)
      state_ = kComplete;
    return true;
  }
}

bool ModbusRecieveBuffer::CheckHeader() {
  if (frame_[2] != 0 || frame_[3] != 0) {
    error_.SetError("Bad Modbus header start word.");
    return false;
  }
  // A length the reply area cannot hold is refused before anything is
  // copied (a real reply is at most 260 bytes); so is 0, which would not
  // even cover the unit identifier.
  if (LengthField() > kMaxLengthField || LengthField() < 1) {
    error_.SetError("Bad Modbus header length=%d", LengthField());
    return false;
  }
  // The unit byte belongs to the header, so a length of 1 means the 7 bytes already read are the
  // whole frame.
  state_ = LengthField() > 1 ? kBody : kComplete;
  return true;
}

namespace {

class MBResultComplete : public MBResult {
public:
  explicit MBResultComplete(const ModbusRecieveBuffer &b) : b_(b) {}
  const uint8_t *GetFrame() override { return b_.Frame(); }
  int32_t GetFrameLength() override { return b_.Received(); }
  int32_t IsComplete() override { return b_.TransactionId(); }
  int32_t GetAddress() override { return b_.Unit(); }
  const uint8_t *GetPDU() override { return b_.Frame() + kMbapHeaderSize; }
  int32_t GetPDULength() override { return b_.LengthField() - 1; }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return ""; }

private:
  ModbusRecieveBuffer b_;
};

class MBResultNetTimeout : public MBResult {
public:
  const uint8_t *GetFrame() override { return nullptr; }
  int32_t GetFrameLength() override { return 0; }
  int32_t IsComplete() override { return 0; }
  int32_t GetAddress() override { return 0; }
  const uint8_t *GetPDU() override { return nullptr; }
  int32_t GetPDULength() override { return 0; }
  int32_t GetStatus() override { return 2; }
  const char *GetErrorText() override { return "TCPIP Network Time-out"; }
};

class MBResultNetError : public MBResult {
public:
  MBResultNetError(const ModbusRecieveBuffer &b, const char *text) : b_(b) {
    SafeStrCopy(text_, text ? text : "", sizeof text_);
  }
  const uint8_t *GetFrame() override { return b_.Frame(); }
  int32_t GetFrameLength() override { return b_.Received(); }
  int32_t IsComplete() override { return 0; }
  int32_t GetAddress() override { return 0; }
  const uint8_t *GetPDU() override { return nullptr; }
  int32_t GetPDULength() override { return 0; }
  int32_t GetStatus() override { return 3; }
  const char *GetErrorText() override { return text_; }

private:
  ModbusRecieveBuffer b_;
  char text_[1024];
};

class MBResultErrorImpl : public MBResult {
public:
  MBResultErrorImpl(const char *text, int32_t status) : status_(status) {
    SafeStrCopy(text_, text ? text : "", sizeof text_);
  }
  const uint8_t *GetFrame() override { return nullptr; }
  int32_t GetFrameLength() override { return 0; }
  int32_t IsComplete() override { return 0; }
  int32_t GetAddress() override { return 0; }
  const uint8_t *GetPDU() override { return nullptr; }
  int32_t GetPDULength() override { return 0; }
  int32_t GetStatus() override { return status_; }
  const char *GetErrorText() override { return text_; }

private:
  int32_t status_;
  char text_[256];
};

// A reply that came without an MBAP header: the device address and the PDU.
class MBResNoMBAP : public MBResult {
public:
  // length is 0 to 255 here, because MBResultFromRecord limits the count to 1 to 256 and takes off
  // the address byte, so pdu_ holds it.
  MBResNoMBAP(int32_t address, const uint8_t *pdu, int32_t length) : address_(address), length_(length) {
    if (length_ > 0)
      std::memcpy(pdu_, pdu, static_cast<size_t>(length_));
  }
  const uint8_t *GetFrame() override { return pdu_; }
  int32_t GetFrameLength() override { return length_; }
  int32_t IsComplete() override { return 1; }
  int32_t GetAddress() override { return address_; }
  const uint8_t *GetPDU() override { return pdu_; }
  int32_t GetPDULength() override { return length_; }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return error_.ErrorText(); }

private:
  ErrorHandler error_;
  uint8_t pdu_[kMbTcpFrameSize] = {};
  int32_t address_;
  int32_t length_;
};

class MBSocketImpl : public TcpReceiver, public MBSocket {
public:
  explicit MBSocketImpl(TcpSocket *socket) : socket_(socket) {}
  // The socket must go first: members are destroyed in reverse order, so buffer_ would otherwise
  // end while the receive thread could still write into it.
  ~MBSocketImpl() override { socket_.reset(); }

  bool Transaction(int32_t transactionId, uint8_t unit, const uint8_t *pdu, int32_t length, char **error,
                   MBRequestRecord *record) override {
    // The limit makes the largest frame 505 + 7 = 512 bytes, the size of a request record. The
    // error points into this object and is valid only while it lives.
    if (length < 0 || length > kMbTcpMaxRequestPDU || (length > 0 && !pdu)) {
      if (error)
        *error = invalidText_;
      return false;
    }
    MBRequestRecord local;
    MBRequestRecord *r = record ? record : &local;
    uint8_t *b = r->bytes;
    b[0] = static_cast<uint8_t>(transactionId >> 8);
    b[1] = static_cast<uint8_t>(transactionId);
    b[2] = 0;
    b[3] = 0;
    b[4] = static_cast<uint8_t>((length + 1) >> 8);
    b[5] = static_cast<uint8_t>(length + 1);
    b[6] = unit;
    if (length > 0)
      std::memcpy(b + kMbapHeaderSize, pdu, static_cast<size_t>(length));
    r->length = length + kMbapHeaderSize;
    return socket_->Send(b, r->length, error);
  }

  void SetReceiver(MBSocketReceiver *receiver) override {
    // Set before the socket is given its callbacks, so the first reply already finds its receiver.
    receiver_ = receiver;
    socket_->SetReceiver(&buffer_, this);
  }

  void Close() override { socket_->StopReceive(); }

  MBResult *Receive(int32_t ms) override {
    char *text = nullptr;
    int32_t code = socket_->Transact(&buffer_, ms, &text);
    if (code == kTcpComplete)
      return new (std::nothrow) MBResultComplete(buffer_);
    if (code == kTcpTimeOut)
      return new (std::nothrow) MBResultNetTimeout;
    // The result keeps the bytes received so far along with the text.
    return new (std::nothrow) MBResultNetError(buffer_, text);
  }

  void OnComplete() override {
    if (receiver_)
      receiver_->OnReply(buffer_.TransactionId(), buffer_.Unit(), buffer_.Frame() + kMbapHeaderSize,
                         buffer_.LengthField() - 1);
    // Cleared only after the call, since the PDU handed over points into buffer_; a receiver that
    // wants to keep it must copy it. Clearing makes the buffer ready for the next header.
    buffer_.Clear();
  }
  void OnError(int32_t, const char *text) override {
    if (receiver_)
      receiver_->OnError(text);
  }
  void OnClosed() override {
    if (receiver_)
      receiver_->OnClosed();
  }

private:
  RefHolder<TcpSocket> socket_;
  ModbusRecieveBuffer buffer_;
  MBSocketReceiver *receiver_ = nullptr;
  char invalidText_[32] = "invalid Modbus PUD length";
};

} // namespace

MBResult *CreateMBResultError(const char *text, int32_t status) {
  return new (std::nothrow) MBResultErrorImpl(text, status);
}

MBSocket *CreateMBSocket(TcpSocket *socket) { return new (std::nothrow) MBSocketImpl(socket); }

MBResult *MBResultFromRecord(pStreamReader *reader) {
  pStreamReader record(reader);
  int32_t count = -1;
  if (record.IsEmpty() || record.GetInt32(&count) == 0)
    return CreateMBResultError("Modbus result record missing", 3);
  if (count == 0)
    return CreateMBResultError("TimeOut", 2);
  // Checked before the read, so that bytes is never overrun; with 0 already handled, at least the
  // address byte is asked for.
  if (count < 0 || count > kMBResultRecordMaxBytes) {
    char text[64];
    std::snprintf(text, sizeof text, "Modbus result record of %d bytes", count);
    return CreateMBResultError(text, 3);
  }
  uint8_t bytes[kMBResultRecordMaxBytes];
  if (record.Read(bytes, count) != count)
    return CreateMBResultError("Modbus result record cut short", 3);
  return new (std::nothrow) MBResNoMBAP(bytes[0], bytes + 1, count - 1);
}

void WriteMBResultRecord(MBResult *result, pStreamW *writer) {
  pStreamWChild record(writer, kMBResultRecordType, kMBResultRecordVersion);
  const uint8_t *frame = result->GetFrame();
  // A result without a frame, such as a time-out or an error, is written as a count of 0, which
  // MBResultFromRecord reads back as a time-out; status and text are not carried.
  int32_t length = frame ? result->GetFrameLength() : 0;
  record.PutInt32(length);
  if (length > 0)
    record.Write(frame, length);
}
