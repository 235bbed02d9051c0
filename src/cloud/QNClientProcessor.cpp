// The connection processors, direct and through the cloud.
#include "cloud/QNClientProcessor.h"

#include "base/Blob.h"
#include "base/StatusResult.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/CloudRelayLink.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionClient.h"
#include "cloud/TransactionRecords.h"
#include "cloud/UdpIDclient.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr int32_t kProcessorTextSize = 256;

// Holds one request, its reply and one connection. BeginRequest opens the request record, the
// caller fills it, and Request connects if needed, sends it and hands out the reply. Derived
// classes supply only Connect, which ends in TakeConnection on success.
class QNClientProcessorImpl : public QNClientProcessor, public QNTransactionClientParent {
public:
  QNClientProcessorImpl() : request_(CreatebStreamPlus(4096)) {}
  // The transaction client goes first: no notice reaches this object after.
  ~QNClientProcessorImpl() override { client_.reset(); }

  bool IsConnectFailed() override { return connectFailed_.load(); }
  int32_t ServerVersion() override { return serverVersion_.load(); }

  // The text is kept even without a connection, since TakeConnection passes it to each new client.
  // Null counts as empty.
  void SetAccessText(const char *text) override {
    SafeStrCopy(accessText_, text ? text : "", kProcessorAccessTextSize);
    if (connected_.load() && client_)
      client_->SetAccessString(accessText_);
  }

  pStreamW &BeginRequest(int32_t commandId, uint32_t version) override {
    // The old writer works on request_, so it has to be gone before the buffer is cleared.
    // Dropping reply_ ends the life of the reader from the previous Request.
    writer_.reset();
    reply_.reset();
    request_->Clear();
    requestId_ = commandId;
    writer_ = std::make_unique<pStreamWriter>(request_.get(), static_cast<uint32_t>(commandId), version);
    return *writer_;
  }

  // The returned reader stays owned by this object and is valid until the next BeginRequest or the
  // next reply. Null means failure, with *error pointing to the reason if Connect or the reply
  // gave one.
  pStreamReader *Request(const char **error, int32_t timeOutMs) override {
    if (!EnsureConnected(error))
      return nullptr;
    writer_.reset(); // closes the request record
    Blob *answer = nullptr;
    const int32_t id = client_->Transact(requestId_, request_->AsBlob(), &answer, timeOutMs, true);
    if (id == kTxFailed) {
      // On this path the answer holds bare text that may lack a zero, or there is no answer at
      // all. The length is therefore bounded by the blob's size, and is 0 without data.
      const auto *text = reinterpret_cast<const char *>(answer ? answer->Data() : nullptr);
      const int32_t size = answer ? answer->Size() : 0;
      std::snprintf(errorText_, sizeof errorText_, "%.*s",
                    static_cast<int>(text && size > 0 ? strnlen(text, static_cast<size_t>(size)) : 0),
                    text ? text : "");
      // Makes the next Request connect again. The old client stays in place until TakeConnection
      // replaces it.
      connected_.store(false);
      return HandOut(error);
    }
    reply_ = std::make_unique<pStreamReader>(answer);
    // The other side did answer, so connected_ stays set and the next request uses the same
    // connection. The same holds for an unexpected type below.
    if (id == kTxErrorReplyId) {
      StatusResult status(0, "");
      status.ReadFrom(*reply_);
      std::snprintf(errorText_, sizeof errorText_, "%s", status.text);
      return HandOut(error);
    }
    if (reply_->Type() == static_cast<uint32_t>(requestId_))
      return reply_.get();
    SafeStrCopy(errorText_, "Unexpected response type", kProcessorTextSize);
    return HandOut(error);
  }

  // The notices only clear an atomic flag. Replacing the client is left to the next Request, so
  // client_ is not destroyed from inside one of its own notices.
  void OnReceiveError(const char *) override { connected_.store(false); }
  void OnConnectionClosed() override { connected_.store(false); }
  bool DecryptReply(int32_t replyId) override { return replyId != kNcPlainReplyId; }

protected:
  /// Opens the connection; true with client_ set, false with *error set
  /// (or left as it was).
  virtual bool Connect(const char **error) = 0;

  /// Takes a connected socket over as the transaction client's.
  void TakeConnection(SHPSocket *socket) {
    // The old client first, so that its notices end before the flag is set;
    // the flag before the new client, so that its close notice, however
    // early, clears it.
    client_.reset();
    connected_.store(true);
    client_.reset(TransactionClientFactory(socket, this));
    // A new client knows nothing of a text set earlier, so it is handed over before the first
    // request can use the connection.
    client_->SetAccessString(accessText_);
    connectFailed_.store(false);
  }

  // Gives out a pointer to errorText_, not a copy: the next failure overwrites the text, and it
  // lives no longer than this object. The null result lets Request return it directly.
  pStreamReader *HandOut(const char **error) {
    if (error)
      *error = errorText_;
    return nullptr;
  }

  std::atomic<bool> connectFailed_{false};
  std::atomic<int32_t> serverVersion_{0};
  char errorText_[kProcessorTextSize] = {};
  char expectedApplication_[kProcessorTextSize] = {};

private:
  bool EnsureConnected(const char **error) {
    // A client can exist whose connection has already closed, so the pointer alone is not enough.
    // The flag tells whether it can still be used.
    if (connected_.load() && client_)
      return true;
    return Connect(error);
  }

  std::unique_ptr<bStreamPlus> request_;
  std::unique_ptr<pStreamWriter> writer_;
  std::unique_ptr<pStreamReader> reply_;
  int32_t requestId_ = 0;
  std::atomic<bool> connected_{false};
  char accessText_[kProcessorAccessTextSize] = {};
  std::unique_ptr<QNTransactionClient> client_;
};

class QNClientProcessorCloud final : public QNClientProcessorImpl {
public:
  explicit QNClientProcessorCloud(const char *cloudName) : cloudName_(cloudName ? cloudName : "") {}

protected:
  bool Connect(const char **error) override {
    // Set before the attempt and cleared by TakeConnection, so it already reads true while the
    // relay is being contacted. The direct processor sets it only once an attempt has failed.
    connectFailed_.store(true);
    CloudRelayLink link;
    // The relay's handshake, whatever server version it reports.
    if (!OpenCloudRelayLink(GetCloudServerHost(), GetCloudBasePort(), cloudName_.c_str(), link, errorText_,
                            kProcessorTextSize, kCloudNameWaitMs, 0)) {
      HandOut(error);
      return false;
    }
    serverVersion_.store(link.serverVersion);
    TakeConnection(link.socket);
    return true;
  }

private:
  std::string cloudName_;
};

class QNClientProcessorDirect final : public QNClientProcessorImpl {
public:
  QNClientProcessorDirect(const char *host, int32_t port, const char *application)
      : host_(host ? host : ""), port_(port) {
    SafeStrCopy(expectedApplication_, application ? application : "", kProcessorTextSize);
  }

protected:
  // Works in two stages: a UDP query that checks for the expected application and yields the
  // version, then the stream connection. If the query fails, no stream connection is tried.
  bool Connect(const char **error) override {
    uint32_t version = 0;
    const char *why = nullptr;
    if (!UdpIdQuery(host_.c_str(), port_, &version, &why, expectedApplication_, CreateUdpSocket(0))) {
      // The caller sees "(host:port) application Not Responding", cut to the buffer's 256 bytes if
      // the names are long.
      const std::string text =
          "(" + host_ + ":" + std::to_string(port_) + ") " + expectedApplication_ + " Not Responding";
      SafeStrCopy(errorText_, text.c_str(), kProcessorTextSize);
      connectFailed_.store(true);
      HandOut(error);
      return false;
    }
    serverVersion_.store(static_cast<int32_t>(version));
    // ConnectShp is given errorText_ as its message buffer, so a null socket needs no text
    // composed here.
    SHPSocket *socket = ConnectShp(host_.c_str(), port_, errorText_, kProcessorTextSize);
    if (!socket) {
      connectFailed_.store(true);
      HandOut(error);
      return false;
    }
    TakeConnection(socket);
    return true;
  }

private:
  std::string host_;
  int32_t port_;
};

} // namespace

// The caller owns the returned object. No connection is opened here; the first Request does that.
QNClientProcessor *QNClientProcessorCloudFactory(const char *cloudName) {
  return new QNClientProcessorCloud(cloudName);
}

// As with the cloud factory, the caller owns the result and connecting waits for the first
// Request. A null host or application is stored as an empty string.
QNClientProcessor *QNClientProcessorDirectFactory(const char *host, int32_t port, const char *application) {
  return new QNClientProcessorDirect(host, port, application);
}
