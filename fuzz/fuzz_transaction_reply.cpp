// Feeds arbitrary replies to a transaction client's reply path. Input: a
// flags byte (bit 0: the owner deciphers replies), the reply id to the
// request (4 bytes), the id and the byte count of the "GetTxID" reply (4 and
// 2 bytes), those bytes, and the request's reply bytes (the rest). The
// replies come at once, inside the send. Reply id 1 always carries a
// terminated text within the reply; any other reply is what the peer sent,
// deciphered when the owner says so.
#include "base/BlobCipher.h"
#include "base/ByteOrder.h"
#include "cloud/ScriptedShpSocket_test.h"
#include "cloud/TransactionClient.h"
#include "cloud/TransactionRecords.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

class FuzzOwner : public QNTransactionClientParent {
public:
  void OnReceiveError(const char *) override {}
  void OnConnectionClosed() override {}
  bool DecryptReply(int32_t) override { return decipher; }
  bool decipher = false;
};

void ReplyCheck(bool holds) {
  if (!holds)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 11)
    return 0;
  FuzzOwner owner;
  owner.decipher = data[0] & 1;
  const int32_t replyId = LoadInt32(data + 1);
  const int32_t txReplyId = LoadInt32(data + 5);
  const size_t txLength = std::min<size_t>(LoadUInt16(data + 9), size - 11);
  const std::vector<uint8_t> txReply(data + 11, data + 11 + txLength);
  const std::vector<uint8_t> reply(data + 11 + txLength, data + size);

  auto *socket = new ScriptedShpSocket;
  std::unique_ptr<QNTransactionClient> client(TransactionClientFactory(socket, &owner));
  socket->answer = [&](int32_t id) {
    const std::vector<uint8_t> &bytes = id == kTxGetTxId ? txReply : reply;
    socket->receiver->OnReceive(id == kTxGetTxId ? txReplyId : replyId, bytes.empty() ? nullptr : bytes.data(),
                                static_cast<int32_t>(bytes.size()));
  };
  const char payload[] = "fuzz";
  BlobWrapper blob(payload, 4);
  Blob *out = nullptr;
  const int32_t id = client->Transact(11107, &blob, &out, 1000, true);
  ReplyCheck(out != nullptr);
  if (id == kTxFailed && (socket->sent.size() == 1 || replyId != kTxFailed)) {
    // A failure of the client's own: a terminated text.
    ReplyCheck(out->Size() > 0 && std::memchr(out->Data(), 0, static_cast<size_t>(out->Size())) != nullptr);
    return 0;
  }
  ReplyCheck(socket->sent.size() == 2 && id == replyId);
  std::vector<uint8_t> want = reply;
  if (owner.decipher) {
    BlobWrapper wire(reply.empty() ? nullptr : reply.data(), static_cast<int32_t>(reply.size()));
    BlobSelfDel plain = DecryptBlob(&wire);
    want.assign(plain.Data(), plain.Data() + plain.Size());
  }
  ReplyCheck(static_cast<size_t>(out->Size()) == want.size() &&
             (want.empty() || std::memcmp(out->Data(), want.data(), want.size()) == 0));
  return 0;
}
