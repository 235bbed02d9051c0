// The transaction server of one connection.
#include "cloud/TransactionServer.h"

#include "base/BlobCipher.h"
#include "base/ByteOrder.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "base/StopWatch.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/NcCmdName.h"
#include "cloud/TransactionRecords.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace {

// Handles the frames of one connection: each is timed, deciphered unless it is the raw command,
// checked against the connection's transaction id and the payload's checksum, and then passed to
// the handler. The handler answers through SendResponse, which reports the timings and sends the
// frame. Frames arrive on the receive thread, while the destructor may run on another; the
// recursive lock around handler_ keeps the two apart. Failed checks are answered here, and the
// handler never sees those requests.
constexpr int32_t kTxForwardedTextMax = 255;

// Owns the socket but not the handler, which it only borrows until destruction begins.
class QNTransactionServerImpl final : public QNTransactionServer, public SHPReceiver, public MsgBase {
public:
  QNTransactionServerImpl(SHPSocket *socket, QNTransactionServerParent *handler, const char *clientName,
                          int32_t rawCommandId)
      : MsgBase("QNTransactionServerImpl"), handler_(handler), socket_(socket), rawCommandId_(rawCommandId),
        generator_(std::random_device{}()) {
    SafeStrCopy(clientName_, clientName ? clientName : "", sizeof clientName_);
    // Registered last, when the members are initialised, because frames may arrive from here on.
    if (socket_)
      socket_->SetReceiver(this);
  }

  // Clearing the handler under the lock waits for a callback running on another thread and makes
  // later ones do nothing. The socket is then closed and destroyed explicitly; left to member
  // order, it would outlive the stopwatch and generator that OnReceive uses.
  ~QNTransactionServerImpl() override {
    {
      std::lock_guard<std::recursive_mutex> guard(handlerLock_);
      handler_ = nullptr;
    }
    if (socket_)
      socket_->Close();
    socket_.reset();
  }

  bool SendResponse(int32_t replyId, Blob *bytes, char **error, bool encrypt) override {
    // Taken before enciphering, so the cipher's time counts as building the reply and not as the
    // handler's processing.
    const int32_t processing = watch_.Milliseconds() - readTime_;
    if (bytes && encrypt) {
      // Lives in this block because the enciphered bytes must last until SendFrame returns.
      BlobSelfDel enciphered = EncryptBlob(bytes);
      return SendFrame(replyId, &enciphered, processing, error);
    }
    return SendFrame(replyId, bytes, processing, error);
  }

  void SendErrorText(const char *text) override {
    if (!text)
      text = "";
    // The terminating NUL is sent too, so a null or empty text still travels as one byte.
    BlobWrapper bytes(text, static_cast<int32_t>(std::strlen(text)) + 1);
    char *ignored = nullptr;
    SendResponse(kTxErrorTextId, &bytes, &ignored, false);
  }

  // SHPReceiver, on the receive thread.
  void OnReceive(int32_t id, const uint8_t *data, int32_t length) override {
    RMsg("ProcessingCmd(%s)", NcCmdName(id));
    // Times of a request count from here. Replies sent before the handler is called see a read
    // time of 0.
    watch_.Restart();
    readTime_ = 0;
    if (id == kTxForwardErrorId) {
      // Takes the text up to its first NUL, but at most 255 bytes: 300 bytes without a NUL give
      // 255 characters. A length of zero or less gives an empty text and never touches data.
      const int32_t limit = std::clamp(length, 0, kTxForwardedTextMax);
      std::string text;
      if (limit > 0) {
        const auto *end = static_cast<const uint8_t *>(std::memchr(data, 0, static_cast<size_t>(limit)));
        text.assign(reinterpret_cast<const char *>(data), end ? end - data : limit);
      }
      SendErrorReply(text.c_str());
      return;
    }
    // Answered before any deciphering, so the content of an id request plays no part.
    if (id == kTxGetTxId) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kTxIdReplyDelayMs));
      SendNewTransactionId();
      return;
    }
    BlobWrapper received(data, length);
    Blob *request = &received;
    std::unique_ptr<Blob> deciphered;
    if (id != rawCommandId_) {
      BlobSelfDel bytes = DecryptBlob(&received);
      // Copied because the deciphered blob ends with this block, while the request is read until
      // the end of the method.
      deciphered.reset(CreateBlobCopy(&bytes));
      request = deciphered.get();
    }
    pStreamReader record(request->Data(), request->Size());
    TxHeader header;
    if (!TxHeaderRead(&header, record)) {
      SendErrorReply("Header Read Error");
      return;
    }
    std::unique_ptr<Blob> payload = TxPayloadRead(record);
    // A missing or malformed payload is treated as empty, so it passes only if the header's
    // checksum is 5381.
    if (!payload)
      payload.reset(CreateBlob(0));
    const uint32_t checksum = Djb2Hash(payload.get());
    // Zero means no id was handed out yet: the first request then sets the id, and later ones have
    // to carry the same.
    if (transactionId_ == 0)
      transactionId_ = header.transactionId;
    // Checked before the checksum, so a request wrong in both gets the transaction id error.
    if (header.transactionId != transactionId_) {
      SendErrorReply("invalid transaction ID");
      return;
    }
    if (header.checksum != checksum) {
      SendErrorReply("invalid checksum");
      return;
    }
    // Held during the whole callback, so the handler cannot be detached from another thread
    // midway. The mutex is recursive so that the handler's own thread can take it again.
    std::lock_guard<std::recursive_mutex> guard(handlerLock_);
    if (!handler_)
      return;
    // Ends the reading phase; what follows until SendResponse is the handler's processing time.
    readTime_ = watch_.Milliseconds();
    // Payload and access string belong to this call, so a handler that answers later has to copy
    // them.
    handler_->OnRequest(id, payload.get(), header.accessString);
  }

  void OnError(const char *text) override {
    std::lock_guard<std::recursive_mutex> guard(handlerLock_);
    if (handler_)
      handler_->OnError(text);
  }

  void OnClosed() override {
    std::lock_guard<std::recursive_mutex> guard(handlerLock_);
    if (handler_)
      handler_->OnClosed();
  }

private:
  bool SendFrame(int32_t replyId, Blob *bytes, int32_t processing, char **error) {
    // Example: read at 3 ms, SendResponse called at 10, this line reached at 12 gives processing
    // 7, build 2 and a total of 12.
    const int32_t build = watch_.Milliseconds() - (readTime_ + processing);
    RMsg(",Client(%s),SendResponseCmd(%s), %d,%d,%d,  %d, ms", clientName_, NcCmdName(replyId), readTime_.load(),
         processing, build, readTime_ + processing + build);
    const int32_t size = bytes ? bytes->Size() : 0;
    char *failure = nullptr;
    if (!socket_ || !socket_->Send(replyId, size, bytes ? bytes->Data() : nullptr, size, &failure)) {
      // Without a text from the socket the error points at closedText_, a member, so it is valid
      // only as long as this server exists.
      if (error)
        *error = failure ? failure : closedText_;
      return false;
    }
    return true;
  }

  // Reply 10: the fields of a status result, enciphered.
  void SendErrorReply(const char *text) {
    std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(512));
    {
      // The block finishes the record before AsBlob hands out the stream's bytes.
      pStreamWriter writer(stream.get(), kTxErrorRecordType, kTxVersion);
      writer.PutInt32(kTxServerErrorCode);
      writer.PutString(text);
    }
    char *ignored = nullptr;
    SendResponse(kTxErrorReplyId, stream->AsBlob(), &ignored, true);
  }

  // Each "GetTxID" gets an id other than the one it replaces, so requests
  // that still carry the old one are refused.
  void SendNewTransactionId() {
    std::uniform_int_distribution<uint32_t> draw(0, 32767);
    uint32_t id = transactionId_;
    // Draws again only when the new id equals the current one.
    while (id == transactionId_)
      id = kTxFirstServerId + draw(generator_);
    // Stored before the reply goes out, so a request carrying the new id is accepted as soon as
    // the client can send it.
    transactionId_ = id;
    uint8_t record[kRecordHeaderSize + 4];
    pStreamHeader{kTxIdRecordType, kTxVersion, 4}.Encode(record);
    StoreInt32(record + kRecordHeaderSize, static_cast<int32_t>(id));
    BlobWrapper bytes(record, sizeof record);
    char *ignored = nullptr;
    SendResponse(kTxGetTxId, &bytes, &ignored, true);
  }

  std::recursive_mutex handlerLock_;
  QNTransactionServerParent *handler_;
  std::unique_ptr<SHPSocket> socket_;
  uint32_t transactionId_ = 0;
  StopWatch watch_;
  // Atomic because the receive thread writes it while SendResponse may read it from a handler's
  // thread.
  std::atomic<int32_t> readTime_{0};
  char clientName_[64] = {};
  const int32_t rawCommandId_;
  std::mt19937 generator_;
  char closedText_[32] = "Connection Closed";
};

} // namespace

QNTransactionServer *TransactionServerFactory(SHPSocket *socket, QNTransactionServerParent *handler,
                                              const char *clientName, int32_t rawCommandId) {
  // The caller owns the returned server, and the server takes over the socket.
  return new QNTransactionServerImpl(socket, handler, clientName, rawCommandId);
}
