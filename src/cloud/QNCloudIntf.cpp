// The cloud server interface.
#include "cloud/QNCloudIntf.h"

#include "base/Blob.h"
#include "base/NameList.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/CloudRelayLink.h"
#include "cloud/MakerServerSession.h"
#include "cloud/NcConfigRecords.h"
#include "cloud/ServerHosts.h"
#include "cloud/TransactionClient.h"
#include "cloud/TransactionRecords.h"
#include "cloud/UdpIDclient.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Turns each operation into one request record, sends it over a connection opened on demand, and
// maps the reply to a StatusResult. Operations that fetch data go through Data, which hands the
// reply to a reading callback; the others go through Status, which expects one success id. Both
// rely on Run to write the record, connect and transact. The calling thread owns the request
// buffer, the error text and the client, while connected_ is shared with the receive thread, whose
// close notice makes the next Run connect again.
constexpr uint32_t kCloudRequestVersion = 101;
// Record type 21106 has two layouts, told apart by version: 102 carries a 64-bit value and two
// texts after the first text, 101 carries one text.
constexpr uint32_t kCloudTextsVersion = 102;
// Limits the wait for a reply in Transact; the identity query and the socket connect are not given
// this value.
constexpr int32_t kCloudIntfWaitMs = 3000;

class QNCloudIntfIntf final : public QNCloudIntf, public QNTransactionClientParent {
public:
  explicit QNCloudIntfIntf(QNCloudIntfParent *owner) : request_(CreatebStreamPlus(4096)), owner_(owner) {}
  // The transaction client goes first: no notice reaches this object after.
  ~QNCloudIntfIntf() override { client_.reset(); }

  StatusResult GetNameList(const char *text, MutableNameList *list) override {
    return Data(kCloudGetNameList, text, [list](pStreamReader &reply) {
      // All checks come before the caller's list is touched. A null list also ends here, after the
      // request was sent, and is reported as a reply that does not read.
      if (!list || !reply.NextRecordFits() || pStreamHeader::Decode(reply.Next()).type != NameList::kRecordType)
        return false;
      const std::unique_ptr<NameList> names(CreateNameListFromReader(&reply));
      // Removing from the end keeps the index valid as the list shrinks: three names go as 2, 1,
      // 0.
      while (list->Count() > 0)
        list->Remove(list->Count() - 1);
      list->AddList(names.get());
      return true;
    });
  }

  StatusResult GetControllerInfo(const char *text, CloudControllerInfo *info) override {
    return Data(kCloudGetControllerInfo, text,
                [info](pStreamReader &reply) { return ReadCloudControllerInfoReply(reply, info); });
  }

  StatusResult SendInt32(const char *text, int32_t value) override {
    // The lambda may capture by reference because Status runs it before it returns. The same holds
    // for the other operations that write values.
    return Status(kCloudSendInt32, kCloudSendInt32, kCloudRequestVersion, text, [&](pStreamW &w) {
      w.PutInt32(value);
    });
  }

  StatusResult SendInt64(const char *text, int64_t value) override {
    return Status(kCloudSendInt64, kCloudSendInt64, kCloudRequestVersion, text, [&](pStreamW &w) {
      w.PutInt64(value);
    });
  }

  StatusResult SendUInt64(const char *text, uint64_t value) override {
    return Status(kCloudSendUInt64, kCloudSendUInt64, kCloudRequestVersion, text, [&](pStreamW &w) {
      w.PutUInt64(value);
    });
  }

  StatusResult SendInt64AndTexts(const char *text, int64_t value, const char *second, const char *third) override {
    return Status(kCloudSendInt64AndTexts, kCloudSendInt64AndTexts, kCloudTextsVersion, text, [&](pStreamW &w) {
      w.PutInt64(value);
      w.PutString(second);
      w.PutString(third);
    });
  }

  StatusResult SendText(const char *text) override {
    // With no body writer the record holds the text alone.
    return Status(kCloudSendText, kCloudSendText, kCloudRequestVersion, text, nullptr);
  }

  StatusResult SendThreeTexts(const char *text, const char *second, const char *third) override {
    return Status(kCloudSendThreeTexts, kCloudSendThreeTexts, kCloudRequestVersion, text, [&](pStreamW &w) {
      w.PutString(second);
      w.PutString(third);
    });
  }

  StatusResult SendFlag(const char *text, bool flag) override {
    return Status(kCloudSendFlag, kCloudSendFlag, kCloudRequestVersion, text, [&](pStreamW &w) {
      w.PutByte(flag ? 1 : 0);
    });
  }

  // Request 21110 travels in a record of type 21106.
  StatusResult SendTwoTexts(const char *text, const char *second) override {
    return Status(kCloudSendTwoTexts, kCloudSendInt64AndTexts, kCloudRequestVersion, text, [&](pStreamW &w) {
      w.PutString(second);
    });
  }

  void OnReceiveError(const char *) override {}
  void OnConnectionClosed() override {
    // Cleared before the owner is told, so a request made in answer to the notice finds the flag
    // down. The client is left alone here, since replacing it belongs to the calling thread.
    connected_.store(false);
    if (owner_)
      owner_->OnCloudConnectionClosed();
  }
  // True for every reply id, so no reply is exempt from deciphering.
  bool DecryptReply(int32_t) override { return true; }

private:
  using BodyWriter = std::function<void(pStreamW &)>;

  // Leaves a usable connection and returns true, or returns false with the reason in errorText_.
  // After a lost connection the old client still exists with the flag down, so the flag decides
  // whether to connect again.
  bool Connect() {
    if (connected_.load() && client_)
      return true;
    const char *host = GetCloudServerHost();
    uint32_t value = 0;
    const char *why = nullptr;
    // The identity query runs first, so an absent server is reported by host name without trying
    // the transaction port. The returned value and reason are not used.
    if (!UdpIdQuery(host, GetCloudBasePort(), &value, &why, nullptr, CreateUdpSocket(0))) {
      std::snprintf(errorText_, sizeof errorText_, "Cloud Server (%s) Not On-Line", host);
      return false;
    }
    // ConnectShp gets errorText_ as its text buffer, and Run passes that text on in the status.
    SHPSocket *socket = ConnectShp(host, GetCloudServerTxPort(), errorText_, sizeof errorText_);
    if (!socket)
      return false;
    // The old client first, so that its notices end before the flag is set;
    // the flag before the new client, so that its close notice clears it.
    client_.reset();
    connected_.store(true);
    client_.reset(TransactionClientFactory(socket, this));
    return true;
  }

  /// Writes the request record, connects and sends it: true with *replyId
  /// and *reply; false with *status the failure or the server's status.
  bool Run(int32_t requestId, uint32_t type, uint32_t version, const char *text, const BodyWriter &body,
           int32_t *replyId, Blob **reply, StatusResult *status) {
    // The buffer is reused by every request, so the previous record must go first.
    request_->Clear();
    {
      // The inner scope ends the writer before the buffer is handed to Transact.
      pStreamWriter record(request_.get(), type, version);
      record.PutString(text);
      if (body)
        body(record);
    }
    if (!Connect()) {
      connected_.store(false);
      status->Set(kCloudNotConnected, errorText_);
      return false;
    }
    // Set for each request and not only at connect, so a changed setting takes effect on an open
    // connection.
    client_->SetAccessString(GetServerAccessString());
    Blob *answer = nullptr;
    const int32_t id = client_->Transact(requestId, request_->AsBlob(), &answer, kCloudIntfWaitMs, true);
    if (id == kTxFailed) {
      // Makes the next request replace the client instead of reusing it after a failed
      // transaction.
      connected_.store(false);
      const auto *bytes = reinterpret_cast<const char *>(answer ? answer->Data() : nullptr);
      const int32_t size = answer ? answer->Size() : 0;
      // The failure text may lack a terminator, so its length is bounded by the blob's size: 5
      // bytes without a zero print as 5 characters, and a null or empty blob prints as nothing.
      status->Format(kTxFailed, "%.*s",
                     static_cast<int>(bytes && size > 0 ? strnlen(bytes, static_cast<size_t>(size)) : 0),
                     bytes ? bytes : "");
      return false;
    }
    if (id == kTxErrorReplyId) {
      // A refusal whatever its code: no reply data follows, so code 0 is no
      // success here.
      pStreamReader record(answer);
      StatusResult server(0, "");
      server.ReadFrom(record);
      // The connected flag stays set, so the next request uses the same connection.
      status->Copy(TxRefusalStatus(kTxErrorReplyId, server));
      return false;
    }
    *replyId = id;
    *reply = answer;
    return true;
  }

  // The request id doubles as the record type. The reply's id is not compared with anything: the
  // callback alone decides whether the reply is acceptable, and the id only appears in the error
  // text.
  StatusResult Data(int32_t requestId, const char *text, const std::function<bool(pStreamReader &)> &read) {
    StatusResult status;
    int32_t id = 0;
    Blob *reply = nullptr;
    if (!Run(requestId, static_cast<uint32_t>(requestId), kCloudRequestVersion, text, nullptr, &id, &reply,
             &status))
      return status;
    pStreamReader record(reply);
    if (!read(record)) {
      status.Format(kCloudShortReply, "Reply %d does not read as its record", static_cast<int>(id));
      return status;
    }
    return kResultSuccess;
  }

  // Takes the request id and record type separately because SendTwoTexts sends 21110 in a record
  // of type 21106.
  StatusResult Status(int32_t requestId, uint32_t type, uint32_t version, const char *text, const BodyWriter &body) {
    StatusResult status;
    int32_t id = 0;
    Blob *reply = nullptr;
    if (!Run(requestId, type, version, text, body, &id, &reply, &status))
      return status;
    if (id == kCloudSuccessReplyId)
      return kResultSuccess;
    status.Format(kCloudUnexpectedReply, "unexpected responce id (%d)", static_cast<int>(id));
    return status;
  }

  std::unique_ptr<bStreamPlus> request_;
  // Atomic because the calling thread sets it and the receive thread can clear it at any moment.
  std::atomic<bool> connected_{false};
  char errorText_[256] = {};
  // May be null and is not deleted here; it is called on the receive thread.
  QNCloudIntfParent *owner_;
  std::unique_ptr<QNTransactionClient> client_;
};

} // namespace

QNCloudIntf *QNCloudIntfFactory(QNCloudIntfParent *owner) { return new QNCloudIntfIntf(owner); }
