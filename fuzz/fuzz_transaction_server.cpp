// Feeds arbitrary frames to the transaction server's frame handling. The
// input's first byte picks how the rest reaches the server: under the raw
// command id as it is, or under another id enciphered first (so that the
// deciphered bytes are the fuzzer's) or as they are; the next four bytes are
// that other id. Every answer is one frame: the error reply, or the
// handler's echo of a request whose header checked out.
#include "base/BlobCipher.h"
#include "base/ByteOrder.h"
#include "cloud/ScriptedShpSocket_test.h"
#include "cloud/TransactionRecords.h"
#include "cloud/TransactionServer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kFuzzRawId = 14105;

class EchoHandler : public QNTransactionServerParent {
public:
  void OnRequest(int32_t commandId, Blob *payload, const char *) override {
    ++requests;
    char *error = nullptr;
    server->SendResponse(commandId, payload, &error, false);
  }
  void OnError(const char *) override {}
  void OnClosed() override {}
  QNTransactionServer *server = nullptr;
  int requests = 0;
};

void ServerCheck(bool holds) {
  if (!holds)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 5)
    return 0;
  const int mode = data[0] % 3;
  int32_t id = mode == 0 ? kFuzzRawId : LoadInt32(data + 1);
  // "GetTxID" pauses before it answers; it is no frame handling of interest.
  if (id == kTxGetTxId)
    id = kTxGetTxId + 1;
  std::vector<uint8_t> bytes(data + 5, data + size);
  if (mode == 1 && !bytes.empty()) {
    BlobWrapper plain(bytes.data(), static_cast<int32_t>(bytes.size()));
    BlobSelfDel enciphered = EncryptBlob(&plain);
    bytes.assign(enciphered.Data(), enciphered.Data() + enciphered.Size());
  }
  auto *socket = new ScriptedShpSocket;
  EchoHandler handler;
  std::unique_ptr<QNTransactionServer> server(TransactionServerFactory(socket, &handler, "fuzz", kFuzzRawId));
  handler.server = server.get();
  SHPReceiver *receiver = socket->receiver;
  receiver->OnReceive(id, bytes.empty() ? nullptr : bytes.data(), static_cast<int32_t>(bytes.size()));
  ServerCheck(socket->sent.size() == 1);
  const int32_t replyId = socket->sent[0].id;
  ServerCheck(replyId == kTxErrorReplyId || (handler.requests == 1 && replyId == id));
  return 0;
}
