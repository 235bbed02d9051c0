// The shared connection and request path of the clients of the maker's
// servers.
#include "cloud/MakerServerSession.h"

#include "base/ConsoleMsgs.h"
#include "base/TextUtils.h"
#include "base/ToolsException.h"
#include "base/pStreamRecord.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionRecords.h"
#include "cloud/UdpIDclient.h"

#include <cstdio>
#include <cstring>

// The public Transact methods all go through Run, which calls Connect first and then sends
// request_ over whichever transaction client the style chose. The flag connected_ ties the parts
// together: Connect sets it, failures and the clients' notices clear it, and the next request then
// connects anew.
MakerServerSession::MakerServerSession(ConnectionsParent *connections, const char *host, int32_t (*port)(),
                                       const MakerServerStyle &style, int32_t replyWaitMs)
    : connections_(connections), port_(port), style_(style), replyWaitMs_(replyWaitMs),
      request_(CreatebStreamPlus(4096)) {
  // A limit outside 1 to 255 falls back to the whole buffer less its terminator: 63 stays 63,
  // while 0 or 256 becomes 255.
  const int limit = style.hostLimit < 1 || style.hostLimit >= static_cast<int>(sizeof host_)
                        ? static_cast<int>(sizeof host_) - 1
                        : style.hostLimit;
  std::snprintf(host_, sizeof host_, "%.*s", limit, host ? host : "");
}

// The transaction client goes first: no notice reaches this session after.
MakerServerSession::~MakerServerSession() {
  // The notices write connected_, which is declared after the clients and so would be destroyed
  // before them if this were left to the member order.
  transaction_.reset();
  qnTransaction_.reset();
}

// The session keeps the stream. Run sends whatever it holds, so call this and write the record
// before each request.
bStreamPlus *MakerServerSession::NewRequest() {
  request_->Clear();
  return request_.get();
}

void MakerServerSession::OnReceiveError(const char *) {
  if (style_.qnTransaction)
    connected_.store(false);
}

void MakerServerSession::OnConnectionClosed() {
  // Only the flag changes here; the client object stays until Connect replaces it on the
  // requesting thread.
  if (style_.closeEndsConnection)
    connected_.store(false);
}

bool MakerServerSession::DecryptReply(int32_t replyId) { return replyId != kTxErrorTextId; }

void MakerServerSession::Abort() {
  // The flag is set before the lock is taken, and Connect looks at it again under that lock after
  // storing a new client. So either this call finds the new client or Connect finds the flag.
  // Nothing clears the flag: an aborted session stays aborted.
  aborted_.store(true);
  std::lock_guard<std::mutex> guard(clientLock_);
  if (transaction_)
    transaction_->Abort();
  if (qnTransaction_)
    qnTransaction_->Abort();
}

// Leaves the reason for a failure in errorText_, which Run passes on with kCloudNotConnected.
bool MakerServerSession::Connect() {
  if (aborted_.load()) {
    std::snprintf(errorText_, sizeof errorText_, "Connection Aborted");
    return false;
  }
  if (connected_.load())
    return true;
  if (style_.connectLine)
    AppPrintf(kConsoleInfo, "%s", style_.connectLine);
  const int32_t port = port_();
  const char *error = nullptr;
  if (!skipIdentityCheck_) {
    UdpSocket *socket = connections_->CreateUdpSocket(0);
    if (!socket) {
      std::snprintf(errorText_, sizeof errorText_, "%s", style_.udpSocketFailed);
      return false;
    }
    uint32_t value = 0;
    if (!UdpIdQuery(host_, port, &value, &error, nullptr, socket)) {
      // The flag must agree with the format: a second %s without it would make snprintf read an
      // argument that was not passed.
      if (style_.notOnLineWithReason)
        std::snprintf(errorText_, sizeof errorText_, style_.notOnLineFormat, host_, error ? error : "");
      else
        std::snprintf(errorText_, sizeof errorText_, style_.notOnLineFormat, host_);
      return false;
    }
  }
  // Forgets what the identity query may have left, so that it is not reported as the connect's
  // error.
  error = nullptr;
  SHPSocket *connection = connections_->Connect_SHP(host_, port, &error);
  if (!connection) {
    std::snprintf(errorText_, sizeof errorText_, "%s", error ? error : "");
    return false;
  }
  // The old client first, so that its notices end before the flag is set;
  // the flag before the new client, so that its close notice, however
  // early, clears it.
  std::lock_guard<std::mutex> guard(clientLock_);
  transaction_.reset();
  qnTransaction_.reset();
  connected_.store(true);
  try {
    if (style_.qnTransaction)
      qnTransaction_.reset(TransactionClientFactory(connection, this));
    else
      transaction_.reset(NetTransactionClientFactory(connection, this));
  } catch (const ToolsException &e) {
    // The flag was set ahead of the factory call, so it must be taken back when no client came of
    // it.
    connected_.store(false);
    CopyText(errorText_, e.Text(), sizeof errorText_); // a long message keeps its start
    return false;
  }
  // An abort while the connection was being made.
  if (aborted_.load()) {
    // Connect still answers true here; the request that follows meets an aborted client.
    if (transaction_)
      transaction_->Abort();
    if (qnTransaction_)
      qnTransaction_->Abort();
  }
  return true;
}

// On false the caller must look at *status: with zeroCodeSucceeds it may hold code 0, the server's
// success without reply data. *reply stays null in every such case.
bool MakerServerSession::Run(int32_t requestId, int32_t *replyId, Blob **reply, StatusResult *status,
                             int32_t replyWaitMs, bool encrypt, bool zeroCodeSucceeds) {
  *reply = nullptr;
  if (!Connect()) {
    connected_.store(false);
    status->Set(kCloudNotConnected, errorText_);
    return false;
  }
  Blob *answer = nullptr;
  // Only a negative wait means the session's own; 0 is passed on as 0.
  const int32_t wait = replyWaitMs < 0 ? replyWaitMs_ : replyWaitMs;
  int32_t id = 0;
  // After a successful Connect exactly one of the two clients exists, so the other branch needs no
  // null check.
  if (qnTransaction_) {
    // Read for each request, so a changed setting counts from the next one without a new
    // connection.
    qnTransaction_->SetAccessString(GetServerAccessString());
    id = qnTransaction_->Transact(requestId, request_->AsBlob(), &answer, wait, encrypt);
  } else {
    transaction_->SetAccessString(GetServerAccessString());
    id = transaction_->Transact(requestId, request_->AsBlob(), &answer, wait, encrypt);
  }
  if (id == kTxFailed) {
    connected_.store(false);
    // The bytes are the failure text and may lack a terminator, so strnlen bounds the copy: five
    // bytes without a zero give five characters, an empty reply gives an empty text.
    const char *text = reinterpret_cast<const char *>(answer->Data());
    const int32_t size = answer->Size();
    status->Format(kTxFailed, "%.*s", static_cast<int>(size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0),
                   size > 0 ? text : "");
    return false;
  }
  // The server itself answered, so the connection is kept, unlike after a failed transport.
  if (id == kTxErrorReplyId) {
    pStreamReader record(answer);
    int32_t code = 0;
    if (!record.GetInt32(&code)) {
      status->Set(kCloudShortReply, "error reply without a status");
      return false;
    }
    status->code = code;
    status->text[0] = 0;
    record.GetString(status->text, StatusResult::kTextSize);
    // Left at 0, the code would make Transact's caller see a success with a null reply.
    if (code == 0 && !zeroCodeSucceeds)
      *status = TxRefusalStatus(kTxErrorReplyId, *status);
    return false;
  }
  *replyId = id;
  *reply = answer;
  return true;
}

StatusResult MakerServerSession::Transact(int32_t requestId, Blob **reply, int32_t replyWaitMs, bool encrypt) {
  StatusResult status;
  int32_t id = 0;
  if (!Run(requestId, &id, reply, &status, replyWaitMs, encrypt, false))
    return status;
  return kResultSuccess;
}

StatusResult MakerServerSession::TransactAnyReply(int32_t requestId, int32_t replyWaitMs, bool encrypt) {
  StatusResult status;
  Blob *reply = nullptr;
  int32_t id = 0;
  // Run fails with code 0 only when the style lets a zero code succeed; the fixed success then
  // replaces the server's text.
  if (!Run(requestId, &id, &reply, &status, replyWaitMs, encrypt, style_.commandZeroCodeSucceeds))
    return status.code == 0 ? kResultSuccess : status;
  return kResultSuccess;
}

StatusResult MakerServerSession::TransactStatus(int32_t requestId, int32_t successId, int32_t replyWaitMs,
                                               bool encrypt) {
  StatusResult status;
  Blob *reply = nullptr;
  int32_t id = 0;
  // Unlike TransactAnyReply, this hands on a code 0 error reply with the server's own text.
  if (!Run(requestId, &id, &reply, &status, replyWaitMs, encrypt, style_.commandZeroCodeSucceeds))
    return status;
  if (id == successId)
    return kResultSuccess;
  // With the default arguments and format, reply 930002 gives code 102002 and "unexpected response
  // id (930002)".
  status.Format(kCloudUnexpectedReply, style_.unexpectedReplyFormat, id);
  return status;
}
