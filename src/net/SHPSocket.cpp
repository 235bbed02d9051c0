/*
 * Cuts a TCP byte stream into frames and offers them either one at a time through Receive or
 * through callbacks to a receiver. The TCP socket fills one shpRecieveBuffer, which takes the
 * 12-byte header first, checks it, and then takes exactly the announced payload. In the callback
 * mode OnComplete answers keep-alives itself, hands other frames to the receiver and clears the
 * buffer for the next one. SendKeepAlive waits on an event flag that OnComplete sets, so the two
 * must run on different threads.
 */
#include "net/SHPSocket.h"

#include "base/ByteOrder.h"
#include "base/EventFlag.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {
// Room enough for the error text of an oversized frame.
constexpr int32_t kMinCapacity = 64;
} // namespace

// A smaller request is raised to 64 bytes. The longest error text, 22 characters, 10 digits and
// the final zero, takes 33.
shpRecieveBuffer::shpRecieveBuffer(int32_t payloadCapacity)
    : capacity_(payloadCapacity < kMinCapacity ? kMinCapacity : payloadCapacity) {
  block_ = std::make_unique<pStreamChunk>(capacity_);
}

// The block and its old bytes stay; only the position goes back, so the next header overwrites
// them.
void shpRecieveBuffer::Clear() {
  state_ = kEmpty;
  received_ = 0;
}

// Id and length lie in the block itself, so they mean something only once the whole header is in.
int32_t shpRecieveBuffer::GetId() const { return LoadInt32(block_->Data() + 4); }
int32_t shpRecieveBuffer::GetLength() const { return LoadInt32(block_->Data() + 8); }

// Counts up to the end of the current part only, so bytes of a following frame are not asked for.
// With 5 header bytes in, 7 remain; with a payload of 100 and 40 of it in, 100 + 12 - 52 = 60
// remain.
int32_t shpRecieveBuffer::Remaining() {
  switch (state_) {
  case kEmpty:
    return kShpHeaderSize;
  case kHeader:
    return kShpHeaderSize - received_;
  case kPayload:
    return GetLength() + kShpHeaderSize - received_;
  default:
    return 0;
  }
}

// The bytes already lie at WritePointer; this only advances the position and the state. A negative
// count or one above Remaining is refused before anything changes.
bool shpRecieveBuffer::Add(int32_t count) {
  if (count < 0 || count > Remaining()) {
    error_.SetError("Undefined buffer state.");
    return false;
  }
  switch (state_) {
  case kEmpty:
  case kHeader:
    // A header may come in pieces, say 5 bytes and then 7; it is checked when the twelfth is in.
    received_ = state_ == kEmpty ? count : received_ + count;
    if (received_ == kShpHeaderSize)
      return CheckHeader();
    state_ = kHeader;
    return true;
  case kPayload:
    received_ += count;
    if (received_ == GetLength() + kShpHeaderSize)
      state_ = kComplete;
    return true;
  // Remaining is 0 here, so only a count of 0 gets this far; a larger one was refused above.
  case kComplete:
    error_.SetError("Attempt to add data to completed buffer.");
    return false;
  default:
    error_.SetError("Undefined buffer state.");
    return false;
  }
}

bool shpRecieveBuffer::CheckHeader() {
  uint8_t *b = block_->Data();
  if (LoadUInt32(b) != ShpFrameMarker) {
    error_.SetError("Bad SHP packet start word.");
    return false;
  }
  uint32_t length = LoadUInt32(b + 8);
  // The comparison is unsigned, so a length such as 0xFFFFFFFF counts as 4294967295 and is caught,
  // not taken for -1. Past this test the length is at most kShpMaxPayload, so the casts to int32_t
  // below keep its value.
  if (length > limit_.load()) {
    // Never allocate what a peer announces beyond the limit: the owner gets
    // an error frame instead, and the connection is reported closed.
    char text[64];
    int n = std::snprintf(text, sizeof text, "Error SHP packet size=%u", length);
    StoreInt32(b + 4, kShpErrorId);
    // The length includes the final zero. For an announced 50000000 the text has 30 characters, so
    // the length is 31 and received_ becomes 43, just as if such a frame had arrived.
    StoreInt32(b + 8, n + 1);
    std::memcpy(b + kShpHeaderSize, text, static_cast<size_t>(n) + 1);
    received_ = kShpHeaderSize + n + 1;
    state_ = kComplete;
    return true;
  }
  if (static_cast<int32_t>(length) > capacity_) {
    // Saved first, because the old block goes away with the assignment. Id and length are then
    // written into the new block, and received_ stays at 12, so the payload follows on there. A
    // length of 120000 against a capacity of 100000 gives a new capacity of 170000.
    int32_t id = GetId();
    block_ = std::make_unique<pStreamChunk>(static_cast<int32_t>(length) + kShpSpareCapacity);
    StoreInt32(block_->Data() + 4, id);
    StoreInt32(block_->Data() + 8, static_cast<int32_t>(length));
    capacity_ = static_cast<int32_t>(length) + kShpSpareCapacity;
  }
  // An empty payload completes the frame now, as there are no further bytes to wait for.
  state_ = length == 0 ? kComplete : kPayload;
  return true;
}

namespace {

// Copies header and payload out of the buffer, so the result stays valid when the buffer takes the
// next frame.
class SHPTransResultComplete : public SHPResult {
public:
  explicit SHPTransResultComplete(const shpRecieveBuffer &b)
      : frame_(b.Frame(), b.Frame() + kShpHeaderSize + b.GetLength()) {}
  uint8_t *Data() override { return frame_.data() + kShpHeaderSize; }
  int32_t GetId() override { return LoadInt32(frame_.data() + 4); }
  int32_t GetLength() override { return LoadInt32(frame_.data() + 8); }
  int32_t GetStatus() override { return 1; }
  const char *ErrorText() override { return ""; }

private:
  std::vector<uint8_t> frame_;
};

// Keeps its own copy of the text, cut to fit, so it does not depend on how long the caller's text
// lives.
class SHPTransResultError : public SHPResult {
public:
  SHPTransResultError(int32_t status, const char *text) : status_(status) { SafeStrCopy(text_, text, sizeof text_); }
  uint8_t *Data() override { return nullptr; }
  int32_t GetId() override { return 0; }
  int32_t GetLength() override { return 0; }
  int32_t GetStatus() override { return status_; }
  const char *ErrorText() override { return text_; }

private:
  int32_t status_;
  char text_[1024];
};

class SHPSocketImpl : public TcpReceiver, public SHPSocket {
public:
  explicit SHPSocketImpl(TcpSocket *socket) : socket_(socket) {}
  // The socket holds pointers to buffer_ and to this object. Left to the default order, buffer_
  // would be destroyed before socket_, while the receive thread might still write to it.
  ~SHPSocketImpl() override { socket_.reset(); }

  // The header announces length while count bytes are sent with it, so the two may differ. A
  // negative count sends the header alone. Header and payload go to the socket in one call.
  bool Send(int32_t id, int32_t length, const void *payload, int32_t count, char **error) override {
    if (count < 0)
      count = 0;
    std::vector<uint8_t> frame(static_cast<size_t>(count) + kShpHeaderSize);
    StoreInt32(frame.data(), static_cast<int32_t>(ShpFrameMarker));
    StoreInt32(frame.data() + 4, id);
    StoreInt32(frame.data() + 8, length);
    if (count > 0)
      std::memcpy(frame.data() + kShpHeaderSize, payload, static_cast<size_t>(count));
    return socket_->Send(frame.data(), static_cast<int32_t>(frame.size()), error);
  }

  bool SendRaw(const void *bytes, int32_t length, char **error) override {
    return socket_->Send(bytes, length, error);
  }

  void SetReceiver(SHPReceiver *receiver) override {
    // Both are set before the socket gets its receiver, because callbacks may begin at once on the
    // receive thread.
    receiver_ = receiver;
    ended_ = false;
    socket_->SetReceiver(&buffer_, this);
  }

  void Close() override { socket_->StopReceive(); }
  void Shutdown() override { socket_->Shutdown(); }
  void SetPayloadLimit(uint32_t bytes) override { buffer_.SetPayloadLimit(bytes); }

  // Fills the same buffer_ as the callback mode. A time-out gives status 2; a closed connection,
  // an error or an unknown code gives status 3.
  SHPResult *Receive(int32_t ms) override {
    char *text = nullptr;
    int32_t code = socket_->Transact(&buffer_, ms, &text);
    switch (code) {
    case kTcpComplete:
      return new (std::nothrow) SHPTransResultComplete(buffer_);
    case kTcpTimeOut:
      return new (std::nothrow) SHPTransResultError(2, "Time-Out");
    case kTcpClosed:
    case kTcpError:
      return new (std::nothrow) SHPTransResultError(3, text);
    default:
      return new (std::nothrow) SHPTransResultError(3, "Undefined Receive Status");
    }
  }

  // Needs a receiver set, since the reply is noticed in OnComplete. Called on the receive thread
  // it would block the very thread that has to read the reply. On failure the receiver's OnClosed
  // runs on the calling thread. The length 3 counts the final zero of "KA".
  bool SendKeepAlive(char **error) override {
    if (!Send(kShpKeepAliveId, 3, "KA", 3, error)) {
      OnClosed();
      return false;
    }
    if (WaitEventFlag(acknowledged_.get(), keepAliveWaitMs_.load(std::memory_order_relaxed)) != 0) {
      if (error)
        *error = keepAliveText_;
      OnClosed();
      return false;
    }
    return true;
  }

  void SetKeepAliveWait(int32_t ms) override { keepAliveWaitMs_.store(ms, std::memory_order_relaxed); }

  // TcpReceiver, on the receive thread.
  void OnComplete() override {
    // Kept in a local, as it is still needed after the buffer is cleared.
    int32_t id = buffer_.GetId();
    if (id == kShpKeepAliveId) {
      char *ignored = nullptr;
      Send(kShpKeepAliveReplyId, 4, "KAR", 4, &ignored);
      buffer_.Clear();
      return;
    }
    if (id == kShpKeepAliveReplyId) {
      acknowledged_->Set();
      buffer_.Clear();
      return;
    }
    // The payload pointer leads into buffer_, so the buffer is cleared only after the receiver
    // returns.
    if (receiver_)
      receiver_->OnReceive(id, buffer_.Payload(), buffer_.GetLength());
    buffer_.Clear();
    // The id alone decides: an error frame sent by the peer ends the conversation just like one
    // made by CheckHeader.
    if (id == kShpErrorId) {
      // The conversation is over: read nothing further from this stream.
      ended_ = true;
      OnClosed();
    }
  }
  bool ReadyToReceive(OsEvent *) override { return !ended_; }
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
  shpRecieveBuffer buffer_;
  SHPReceiver *receiver_ = nullptr;
  std::atomic<bool> ended_{false};
  std::atomic<int32_t> keepAliveWaitMs_{kShpKeepAliveWaitMs};
  char keepAliveText_[32] = "SendKeepAlive Timeout \n";
  RefHolder<EventFlag> acknowledged_{CreateEventFlag(false, false)};
};

} // namespace

// The address is held only for this call; the socket passes to the new object, which releases it
// in its destructor.
SHPSocket *CreateSHPSocket(const char *host, int port) {
  RefHolder<TCPAddress> address(CreateTCPAddress(host, port, true));
  TcpSocket *socket = CreateTcpSocketTo(address.get());
  return new (std::nothrow) SHPSocketImpl(socket);
}

SHPSocket *CreateSHPSocketOver(TcpSocket *socket) { return new (std::nothrow) SHPSocketImpl(socket); }
