// The transaction clients: one implementation, with the payload record type
// and the logging of each flavour as parameters.
#include "cloud/TransactionClient.h"

#include "base/AppMsgLog.h"
#include "base/BlobCipher.h"
#include "base/ConsoleMsgs.h"
#include "base/ErrorHandler.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/TransactionRecords.h"
#include "net/voEventFlagGroup.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

struct TxClientStyle {
  uint32_t payloadType;
  /// Application-log lines under this source; null: the console lines of
  /// the net-transaction receiver instead.
  const char *logSource;
};

constexpr TxClientStyle kQNTransactionStyle{kTxPayloadType, "QNTransactionClientImpl"};
constexpr TxClientStyle kNetTransactionStyle{kTxHeaderType, nullptr};

constexpr int kTxFlagError = 0;
constexpr int kTxFlagClosed = 1;
constexpr int kTxFlagReply = 2;

// The receiver: runs on the socket's receive thread and hands each event to
// the waiting caller through three flags of one group. The owner is called
// with the lock held, so that once Forget has returned no callback runs or
// follows; the lock is recursive because an owner may forget the client
// from within one of its callbacks.
template <class Parent> class TxReceiver final : public SHPReceiver {
public:
  TxReceiver(Parent *owner, const TxClientStyle &style)
      : owner_(owner), style_(style), group_(CreatevoEventFlagGroup("TransactionReceiver")) {
    flags_[kTxFlagError] = group_->CreateFlag(false, false);
    // Once closed, the connection stays closed: every later wait ends at once.
    flags_[kTxFlagClosed] = group_->CreateFlag(false, true);
    flags_[kTxFlagReply] = group_->CreateFlag(false, false);
  }

  void Forget() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    owner_ = nullptr;
  }

  /// Ends the waits as a closed connection does (the flag stays set).
  void Abort() { flags_[kTxFlagClosed]->Set(); }

  // Before a request goes out: an earlier reply or error is not its answer.
  void ResetForRequest() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    flags_[kTxFlagReply]->Reset();
    flags_[kTxFlagError]->Reset();
    errorText_.clear();
    pending_.reset();
  }

  /// The flag the wait ended on, -1 for a time-out.
  int Wait(int32_t ms) { return group_->WaitAny(flags_, 3, ms); }

  /// Moves the reply that set the reply flag into *reply; its id.
  int32_t TakeReply(std::unique_ptr<Blob> *reply) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *reply = std::move(pending_);
    if (!*reply)
      reply->reset(CreateBlob(0));
    return pendingId_;
  }

  /// The receive error since the last request; empty for none.
  std::string ErrorText() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return errorText_;
  }

  void OnReceive(int32_t id, const uint8_t *payload, int32_t length) override {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!owner_)
      return;
    BlobWrapper received(payload, length);
    if (owner_->DecryptReply(id)) {
      BlobSelfDel plain = DecryptBlob(&received);
      pending_.reset(CreateBlobCopy(&plain));
    } else {
      pending_.reset(CreateBlobCopy(&received));
    }
    pendingId_ = id;
    flags_[kTxFlagReply]->Set();
  }

  void OnError(const char *text) override {
    if (style_.logSource)
      AppLogPrintf(kAppLogE, style_.logSource, "Receive error:%s", text);
    else
      AppPrintf(kConsoleInfo, "NetTransactionReceiver RecError (%s)", text);
    std::lock_guard<std::recursive_mutex> guard(lock_);
    errorText_ = std::string("Receive error:") + (text ? text : "");
    flags_[kTxFlagError]->Set();
    if (owner_)
      owner_->OnReceiveError(errorText_.c_str());
  }

  void OnClosed() override {
    if (!style_.logSource)
      AppPrintf(kConsoleInfo, "RecClosed");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    flags_[kTxFlagClosed]->Set();
    if (owner_)
      owner_->OnConnectionClosed();
  }

private:
  std::recursive_mutex lock_;
  Parent *owner_;
  const TxClientStyle style_;
  std::unique_ptr<voEventFlagGroup> group_;
  voGrpEventFlag *flags_[3] = {};
  int32_t pendingId_ = 0;
  std::unique_ptr<Blob> pending_;
  std::string errorText_;
};

template <class Interface, class Parent> class TxClient final : public Interface, public ErrorHandler {
public:
  TxClient(SHPSocket *socket, Parent *owner, const TxClientStyle &style)
      : style_(style), socket_(socket), receiver_(owner, style), request_(CreatebStreamPlus(4096)) {
    if (socket_)
      socket_->SetReceiver(&receiver_);
  }

  ~TxClient() override {
    receiver_.Forget();
    CloseConnection();
  }

  void SetAccessString(const char *text) override {
    std::memset(accessString_, 0, sizeof accessString_);
    if (text)
      std::memcpy(accessString_, text, strnlen(text, sizeof accessString_ - 1));
  }

  int32_t Transact(int32_t commandId, Blob *payload, Blob **reply, int32_t timeOutMs, bool encrypt) override {
    if (!hasTransactionId_ && !FetchTxId())
      return Failed("!connected(err) %s", reply);
    if (!SendRequest(commandId, payload, encrypt))
      return Failed("!send_cmd(err) %s", reply);
    return WaitReply(timeOutMs, reply);
  }

  void Abort() override { receiver_.Abort(); }

private:
  void Log(const char *format, const char *text) {
    if (style_.logSource)
      AppLogPrintf(kAppLogE, style_.logSource, format, text);
  }

  // Reply id 1 with the last-error text, logged under logFormat.
  int32_t Failed(const char *logFormat, Blob **reply) {
    Log(logFormat, ErrorText());
    return ErrorReply(reply);
  }

  int32_t ErrorReply(Blob **reply) {
    errorReply_.reset(CreateBlobCopy(ErrorText(), static_cast<int32_t>(std::strlen(ErrorText())) + 1));
    if (reply)
      *reply = errorReply_.get();
    return kTxFailed;
  }

  // The failure of a wait: logged with its text, which becomes the error.
  int32_t WaitFailed(const char *text, Blob **reply) {
    Log("%s", text);
    SetError("%s", text);
    return ErrorReply(reply);
  }

  bool FetchTxId() {
    uint8_t record[kRecordHeaderSize];
    pStreamHeader{kTxIdRecordType, kTxVersion, 0}.Encode(record);
    BlobWrapper payload(record, kRecordHeaderSize);
    if (!SendRequest(kTxGetTxId, &payload, true))
      return false;
    Blob *reply = nullptr;
    const int32_t id = WaitReply(kTxIdWaitMs, &reply);
    if (id == kTxFailed) {
      // The server's error text, or the wait's own.
      const auto *text = reinterpret_cast<const char *>(reply->Data());
      const size_t size = reply->Size() > 0 ? strnlen(text, static_cast<size_t>(reply->Size())) : 0;
      SetError("%.*s", static_cast<int>(size), size ? text : "");
      return false;
    }
    if (id != kTxGetTxId) {
      Log("%s", "Unexpected Responce ID");
      SetError("Unexpected Responce ID");
      return false;
    }
    pStreamReader record101(reply);
    if (!record101.GetUInt32(&transactionId_)) {
      SetError("GetTxID reply holds no transaction id");
      return false;
    }
    hasTransactionId_ = true;
    return true;
  }

  bool SendRequest(int32_t commandId, Blob *payload, bool encrypt) {
    if (!socket_) {
      SetError("Server Connection Closed");
      return false;
    }
    TxHeader header;
    header.transactionId = transactionId_;
    header.checksum = Djb2Hash(payload);
    std::memcpy(header.accessString, accessString_, sizeof header.accessString);
    request_->Clear();
    {
      pStreamWriter writer(request_.get(), kTxRequestType, kTxVersion);
      TxHeaderWrite(header, writer);
      TxPayloadWrite(payload, writer, style_.payloadType);
    }
    if (!encrypt)
      return Send(commandId, request_->AsBlob());
    BlobSelfDel enciphered = EncryptBlob(request_->AsBlob());
    return Send(commandId, &enciphered);
  }

  bool Send(int32_t commandId, Blob *bytes) {
    // A reply to this request may come at once: clear the flags first.
    receiver_.ResetForRequest();
    char *error = nullptr;
    if (!socket_->Send(commandId, bytes->Size(), bytes->Data(), bytes->Size(), &error)) {
      SetError("%s", error ? error : "send failed");
      return false;
    }
    return true;
  }

  int32_t WaitReply(int32_t ms, Blob **reply) {
    const int flag = receiver_.Wait(ms);
    switch (flag) {
    case kTxFlagReply: {
      const int32_t id = receiver_.TakeReply(&reply_);
      if (reply)
        *reply = reply_.get();
      return id;
    }
    case kTxFlagClosed: {
      // A receive error closes the connection too; when the wait saw the
      // close first, the error still says why.
      const std::string error = receiver_.ErrorText();
      if (!error.empty()) {
        SetError("%s", error.c_str());
        return ErrorReply(reply);
      }
      return WaitFailed("Server Connection Closed", reply);
    }
    case -1:
      // Replies carry no request number: one that comes after its wait has
      // ended could pass for the answer to the next request, so the
      // connection is given up.
      CloseConnection();
      return WaitFailed("TCP Receive Timeout", reply);
    case kTxFlagError:
      SetError("%s", receiver_.ErrorText().c_str());
      return ErrorReply(reply);
    default:
      SetError("Unexpected reveive event %d", flag);
      return ErrorReply(reply);
    }
  }

  void CloseConnection() {
    if (!socket_)
      return;
    socket_->Close();
    socket_.reset();
  }

  const TxClientStyle style_;
  std::unique_ptr<SHPSocket> socket_;
  char accessString_[kTxAccessStringSize] = {};
  uint32_t transactionId_ = 0;
  bool hasTransactionId_ = false;
  TxReceiver<Parent> receiver_;
  std::unique_ptr<bStreamPlus> request_;
  std::unique_ptr<Blob> reply_;
  std::unique_ptr<Blob> errorReply_;
};

} // namespace

QNTransactionClient *TransactionClientFactory(SHPSocket *socket, QNTransactionClientParent *owner) {
  return new TxClient<QNTransactionClient, QNTransactionClientParent>(socket, owner, kQNTransactionStyle);
}

NetTransactionClient *NetTransactionClientFactory(SHPSocket *socket, NetTransactionClientParent *owner) {
  return new TxClient<NetTransactionClient, NetTransactionClientParent>(socket, owner, kNetTransactionStyle);
}
