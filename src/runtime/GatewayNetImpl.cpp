// The Modbus TCP gateway transport.
#include "runtime/GatewayNet.h"

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "net/MBSocket.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <mutex>

namespace {

/// Whether a complete MBAP reply carries the transaction's identifier and
/// unit.
bool AnswersTransaction(MBResult &reply, int32_t id, int unit) {
  const uint8_t *frame = reply.GetFrame();
  if (!frame || reply.GetFrameLength() < kMbapHeaderSize)
    return false;
  return (frame[0] << 8 | frame[1]) == id && frame[6] == static_cast<uint8_t>(unit);
}

class GatewayNetImpl final : public GatewayNet, private ErrorHandler {
public:
  explicit GatewayNetImpl(int32_t firstId)
      : lock_(CreateSmpLock()), nextId_(firstId >= 1 && firstId <= kLastTransactionId ? firstId : 1) {
    SetAddress("localhost", kDefaultPort);
  }

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override;

  const uint8_t *GetLastTx(int &length) override {
    SmpLockGuard guard(lock_.get());
    length = txLength_;
    return tx_;
  }
  const uint8_t *GetLastRx(int &length) override {
    SmpLockGuard guard(lock_.get());
    length = rxLength_;
    return rx_;
  }
  // The connection stays open until a failure or a new address drops it.
  void Close() override {}
  void Lock() override { lock_->Lock(); }
  void Unlock() override { lock_->Unlock(); }
  const char *GetName() override {
    std::lock_guard<std::mutex> guard(nameLock_);
    return name_;
  }

  void SetAddress(const char *host, int port) override {
    SmpLockGuard guard(lock_.get());
    SafeStrCopy(host_, host ? host : "", sizeof host_);
    port_ = port;
    connected_ = false;
    // Named by the host as given until a connection resolves it.
    SetName(host_);
  }

private:
  /// Connects when no connection is held; false with the error text set.
  bool Connect();
  /// Reads replies until the one that answers the transaction (id, unit)
  /// within the reply wait; the answers to earlier requests are dropped.
  /// Anything but a complete reply ends the wait as it is.
  MBResult *ReceiveReply(int32_t id, int unit);
  /// The error result of a failure, its text kept as the last error.
  MBResult *Failure(int32_t status, const char *format, ...) __attribute__((format(printf, 3, 4)));
  void SetName(const char *text) {
    std::lock_guard<std::mutex> guard(nameLock_);
    SafeStrCopy(name_, text, sizeof name_);
  }

  RefHolder<SmpLock> lock_;
  // Guarded by lock_:
  RefHolder<MBSocket> socket_;
  RefHolder<TCPAddress> address_;
  uint8_t rx_[kMbTcpFrameSize] = {};
  int rxLength_ = 0;
  uint8_t tx_[kMbTcpFrameSize] = {};
  int txLength_ = 0;
  int32_t nextId_;
  bool connected_ = false;
  int port_ = kDefaultPort;
  char host_[256] = {};

  std::mutex nameLock_;
  char name_[256] = {};
};

MBResult *GatewayNetImpl::Failure(int32_t status, const char *format, ...) {
  va_list args;
  va_start(args, format);
  SetErrorV(format, args);
  va_end(args);
  return CreateMBResultError(ErrorText(), status);
}

bool GatewayNetImpl::Connect() {
  if (socket_ && connected_)
    return true;
  socket_.reset();
  address_.reset(CreateTCPAddress(host_, port_, true));
  SetName(address_->GetAddressText());
  char *error = nullptr;
  if (!address_->IsValid(&error)) {
    SetError("Connect Error: %s", error);
    return false;
  }
  const int fd = ConnectWithTimeOut(address_.get(), kConnectMs, &error);
  if (fd == kNoSocket) {
    SetError("Gateway(%s:%d) Connect Error:%s", address_->GetAddressText(), port_, error ? error : "");
    return false;
  }
  socket_.reset(CreateMBSocket(CreateTcpSocket(fd)));
  connected_ = true;
  return true;
}

MBResult *GatewayNetImpl::ReceiveReply(int32_t id, int unit) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    MBResult *result = socket_->Receive(static_cast<int32_t>(std::max<int64_t>(left.count(), 0)));
    if (!result || result->GetStatus() != 1 || AnswersTransaction(*result, id, unit))
      return result;
    // The answer to a request sent without waiting, or to one that gave up
    // before its answer came: not this transaction's.
    delete result;
  }
}

MBResult *GatewayNetImpl::MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply, int) {
  SmpLockGuard guard(lock_.get());
  if (!Connect())
    return CreateMBResultError(ErrorText(), 4);

  const int32_t id = nextId_;
  if (++nextId_ > kLastTransactionId)
    nextId_ = 1;

  MBRequestRecord record;
  char *error = nullptr;
  const bool sent = socket_->Transaction(id, static_cast<uint8_t>(address), pdu, length, &error, &record);
  txLength_ = std::clamp(record.length, 0, kMbTcpFrameSize);
  std::memcpy(tx_, record.bytes, static_cast<size_t>(txLength_));
  if (!sent) {
    // The text belongs to the socket: it is copied before the socket goes.
    MBResult *failure = Failure(3, "Gateway(%s:%d) Put Error:%s", address_->GetAddressText(), port_,
                                error ? error : "");
    socket_.reset();
    connected_ = false;
    return failure;
  }

  // Nothing to wait for: the request went out, which completes it.
  if (!expectReply)
    return CreateMBResultComplete(nullptr, 0, 0, 0, 0);

  MBResult *result = ReceiveReply(id, address);
  if (!result) {
    socket_.reset();
    connected_ = false;
    return Failure(3, "Gateway(%s:%d) out of memory", address_->GetAddressText(), port_);
  }
  rxLength_ = std::clamp(result->GetFrame() ? result->GetFrameLength() : 0, 0, kMbTcpFrameSize);
  if (rxLength_ > 0)
    std::memcpy(rx_, result->GetFrame(), static_cast<size_t>(rxLength_));
  if (result->GetStatus() != 1) {
    SetError("%s", result->GetErrorText());
    socket_.reset();
    connected_ = false;
  }
  return result;
}

} // namespace

GatewayNet *CreateGatewayNet(int32_t firstId) { return new GatewayNetImpl(firstId); }
