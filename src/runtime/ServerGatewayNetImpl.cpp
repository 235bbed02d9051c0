// The TCP/IP server gateway transport: the client side of the gateway's
// protocol.
#include "runtime/ServerGatewayNet.h"

#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "base/SmpLock.h"
#include "base/TextHelpers.h"
#include "net/MD5Hash.h"
#include "net/MbTransBuf.h"
#include "net/SHPSocket.h"
#include "net/ServerGatewayProtocol.h"
#include "net/TCPAddress.h"
#include "net/TcpSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

/// The replies that answer a transaction request.
bool IsTransactionAnswer(int32_t id) {
  return id == kSgTransactionDone || id == kSgTransactionTimeOut || id == kSgTransactionCrcError ||
         id == kSgTransactionFailed;
}

/// The request a client sends at most: network id, address and PDU.
constexpr int32_t kSgRequestSize = kSgTransactionPduOffset + kSgMaxRequestPdu;

SHPSocket *ConnectToServerGateway(const TCPAddress &address, std::string &error) {
  char *text = nullptr;
  const int fd = ConnectWithTimeOut(&address, ServerGatewayNet::kConnectMs, &text);
  if (fd == kNoSocket) {
    error = text ? text : "";
    return nullptr;
  }
  return CreateSHPSocketOver(CreateTcpSocket(fd));
}

class ServerGatewayNetImpl final : public ServerGatewayNet, private ErrorHandler {
public:
  explicit ServerGatewayNetImpl(ServerGatewayConnector connector)
      : lock_(CreateSmpLock()), connector_(connector ? std::move(connector) : ConnectToServerGateway) {
    Configure("localhost", kDefaultPort, "", "", 0);
  }

  MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                          int timeoutMs) override;

  const uint8_t *GetLastTx(int &length) override {
    SmpLockGuard guard(lock_.get());
    length = requestLength_;
    return request_;
  }
  const uint8_t *GetLastRx(int &length) override {
    SmpLockGuard guard(lock_.get());
    length = replyLength_;
    return reply_;
  }
  void Close() override {
    SmpLockGuard guard(lock_.get());
    Drop();
  }
  void Lock() override { lock_->Lock(); }
  void Unlock() override { lock_->Unlock(); }
  const char *GetName() override {
    std::lock_guard<std::mutex> guard(nameLock_);
    return name_;
  }

  void Configure(const char *host, int port, const char *user, const char *password, int32_t networkId) override {
    SmpLockGuard guard(lock_.get());
    address_.reset(CreateTCPAddress(host ? host : "", port, true));
    SafeStrCopy(user_, user ? user : "", sizeof user_);
    SafeStrCopy(password_, password ? password : "", sizeof password_);
    networkId_ = networkId;
    std::lock_guard<std::mutex> name(nameLock_);
    std::snprintf(name_, sizeof name_, "(%s:%d)", address_->GetAddressText(), address_->GetPort());
  }

private:
  /// Formats the text after the gateway's address into the last error.
  void Fail(const char *format, ...) __attribute__((format(printf, 2, 3)));
  MBResult *ErrorResult(int32_t status) { return CreateMBResultError(ErrorText(), status); }
  void Drop() {
    shp_.reset();
    loggedIn_ = false;
    unanswered_ = 0;
  }
  bool Send(int32_t id, const uint8_t *payload, int32_t length, const char *failure);
  /// Waits up to ms for one reply and keeps its id and payload; false with
  /// the error text set when none came (a connection that closed or failed
  /// is dropped), the gateway did not understand the request, or the reply
  /// is longer than a client takes.
  bool Receive(int32_t ms = kReplyWaitMs);
  /// Waits for the reply to the transaction just sent (address, PDU): the
  /// gateway answers every transaction in order, so the answers still owed
  /// to transactions sent without waiting come first and are dropped, and
  /// so is a reply that names another device or cannot answer the request
  /// (ReplyAnswersRequest). False as Receive.
  bool ReceiveTransactionReply(int address, const uint8_t *pdu, int length);
  std::string ReplyText() const;
  bool Login();

  RefHolder<SmpLock> lock_;
  ServerGatewayConnector connector_;
  // Guarded by lock_:
  RefHolder<SHPSocket> shp_;
  bool loggedIn_ = false;
  RefHolder<TCPAddress> address_;
  char user_[kSgTextSize] = {};
  char password_[kSgTextSize] = {};
  char salt_[kSgTextSize] = {};
  int32_t networkId_ = 0;
  uint8_t request_[kSgRequestSize] = {};
  int32_t requestLength_ = 0;
  int32_t replyId_ = 0;
  uint8_t reply_[kSgMaxClientReply] = {};
  int32_t replyLength_ = 0;
  // Transactions sent on this connection without waiting whose answers
  // have not been read yet.
  int32_t unanswered_ = 0;

  std::mutex nameLock_;
  char name_[300] = {};
};

void ServerGatewayNetImpl::Fail(const char *format, ...) {
  char detail[ErrorHandler::kErrorTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(detail, sizeof detail, format, args);
  va_end(args);
  SetError("TCP/IP Server Gateway(%s:%d) %s", address_->GetAddressText(), address_->GetPort(), detail);
}

bool ServerGatewayNetImpl::Send(int32_t id, const uint8_t *payload, int32_t length, const char *failure) {
  if (payload != request_ && length > 0)
    std::memcpy(request_, payload, static_cast<size_t>(length));
  requestLength_ = length;
  char *error = nullptr;
  if (shp_->Send(id, length, request_, length, &error))
    return true;
  Fail("%s:%s", failure, error ? error : "");
  Drop();
  return false;
}

bool ServerGatewayNetImpl::Receive(int32_t ms) {
  std::unique_ptr<SHPResult> result(shp_->Receive(ms));
  if (!result || result->GetStatus() != 1) {
    Fail("Response Error:%s", result ? result->ErrorText() : "out of memory");
    // A connection that closed or broke is dropped at once; one that only
    // kept its answer waiting stays.
    if (!result || result->GetStatus() != 2)
      Drop();
    return false;
  }
  const int32_t length = result->GetLength();
  const uint8_t *payload = result->Data();
  if (length < 0 || (length > 0 && !payload) || length > kSgMaxClientReply) {
    Fail("Response Error:reply of %d bytes is too long", length);
    return false;
  }
  replyId_ = result->GetId();
  replyLength_ = length;
  if (length > 0)
    std::memcpy(reply_, payload, static_cast<size_t>(length));
  if (replyId_ == kSgUnknownCommand) {
    Fail("Error Response:%s", ReplyText().c_str());
    return false;
  }
  return true;
}

bool ServerGatewayNetImpl::ReceiveTransactionReply(int address, const uint8_t *pdu, int length) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyWaitMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!Receive(static_cast<int32_t>(std::max<int64_t>(left.count(), 0))))
      return false;
    if (!IsTransactionAnswer(replyId_))
      return true; // not an answer at all: the caller reports it
    if (unanswered_ > 0) {
      --unanswered_;
      continue;
    }
    if (replyId_ != kSgTransactionDone || replyLength_ < 2 || length < 1)
      return true;
    // The gateway puts its own device address in the answer to address 0.
    // An answer of another device, or one that cannot answer this request
    // (another function or length: a late answer to an earlier request of
    // the device, which the gateway's link passed on), is not this
    // transaction's.
    const bool device = address == 0 || reply_[0] == static_cast<uint8_t>(address);
    if (device && ReplyAnswersRequest(pdu, length, reply_ + 1, replyLength_ - 1))
      return true;
  }
}

std::string ServerGatewayNetImpl::ReplyText() const {
  const auto *end = static_cast<const uint8_t *>(std::memchr(reply_, 0, static_cast<size_t>(replyLength_)));
  return std::string(reinterpret_cast<const char *>(reply_), end ? end - reply_ : replyLength_);
}

bool ServerGatewayNetImpl::Login() {
  if (!Send(kSgSaltRequest, nullptr, 0, "AuthenticationSault Error") || !Receive())
    return false;
  if (replyId_ != kSgSalt) {
    Fail("Unexpected RSP ID:%d", replyId_);
    return false;
  }
  SafeStrCopy(salt_, ReplyText().c_str(), sizeof salt_);

  const std::string joined = (std::string(salt_) + password_).substr(0, kSgTextSize - 1);
  std::unique_ptr<Hash> digest(CreateMD5Hash(joined.c_str()));
  uint8_t login[kSgLoginUserOffset + kSgTextSize] = {};
  std::memcpy(login, digest->Digest(), kSgDigestSize);
  const int32_t userLength = static_cast<int32_t>(std::strlen(user_));
  std::memcpy(login + kSgLoginUserOffset, user_, static_cast<size_t>(userLength) + 1);
  if (!Send(kSgLogin, login, kSgLoginUserOffset + userLength + 1, "Put Error") || !Receive())
    return false;
  if (replyId_ == kSgLoginAccepted) {
    loggedIn_ = true;
    return true;
  }
  if (replyId_ == kSgLoginRefused) {
    Fail("Authorization Error:%s", ReplyText().c_str());
    // The gateway closes the connection after a refusal: the next
    // transaction connects anew.
    Drop();
  } else
    Fail("Unexpected RSP ID:%d", replyId_);
  return false;
}

MBResult *ServerGatewayNetImpl::MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                                              int) {
  SmpLockGuard guard(lock_.get());
  // A request the gateway's message cannot hold whole is not cut: nothing
  // is sent.
  if (length < 0 || length > kSgMaxRequestPdu || (length > 0 && !pdu)) {
    Fail("Modbus command(len=%d), exceeds max length", length);
    return ErrorResult(5);
  }
  if (!shp_) {
    std::string error;
    shp_.reset(connector_(*address_, error));
    loggedIn_ = false;
    if (!shp_) {
      Fail("Connect Error:%s", error.c_str());
      return ErrorResult(4);
    }
  }
  if (!loggedIn_ && !Login())
    return ErrorResult(4);

  for (int i = 0; i < 4; ++i)
    request_[i] = static_cast<uint8_t>(static_cast<uint32_t>(networkId_) >> (8 * i));
  request_[kSgTransactionAddressOffset] = static_cast<uint8_t>(address);
  if (length > 0)
    std::memcpy(request_ + kSgTransactionPduOffset, pdu, static_cast<size_t>(length));
  if (!Send(kSgTransaction, request_, kSgTransactionPduOffset + length, "Put Error"))
    return ErrorResult(4);
  if (!expectReply) {
    // The gateway answers it all the same; the answer is dropped when it
    // comes.
    ++unanswered_;
    replyLength_ = 0;
    return CreateMBResultComplete(reply_, 0, 0, 0, 0);
  }

  if (!ReceiveTransactionReply(address, pdu, length)) {
    Drop();
    return ErrorResult(3);
  }
  if (replyId_ == kSgTransactionDone && replyLength_ > 0)
    return CreateMBResultComplete(reply_, replyLength_, reply_[0], 1, replyLength_ - 1);
  Drop();
  switch (replyId_) {
  case kSgTransactionDone:
    Fail("Response Error:empty reply");
    break;
  case kSgTransactionTimeOut:
    Fail("Timeout:%s", ReplyText().c_str());
    break;
  case kSgTransactionCrcError:
    Fail("CRC Error:%s", ReplyText().c_str());
    break;
  case kSgTransactionFailed:
    Fail("Error:%s", ReplyText().c_str());
    break;
  default:
    Fail("Unexpected RSP ID:%d", replyId_);
  }
  return ErrorResult(3);
}

} // namespace

ServerGatewayNet *CreateServerGatewayNet(ServerGatewayConnector connector) {
  return new ServerGatewayNetImpl(std::move(connector));
}
