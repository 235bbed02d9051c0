// The transaction server, driven by a raw peer that writes requests as the
// records' layout says: transaction ids, the header checks and their error
// replies, plain requests under the raw command id, the forwarded error,
// and the handler's silence once the server is gone.
#include "cloud/TransactionServer.h"

#include "base/BlobCipher.h"
#include "base/StatusResult.h"
#include "base/bStream.h"
#include "cloud/TransactionRecords.h"
#include "cloud/Transaction_test.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace {

// Drives the transaction server over a real loopback TCP connection, with the test playing the
// client by hand. SetUp connects a raw socket, wraps the accepted end in a server and hands that
// server to a handler that records requests and echoes their payloads. The tests build request
// records with Request, send them as frames through Exchange and decode the reply with Decipher or
// ErrorReplyText. The handler runs on the server's receive thread, so the test thread reads what
// it recorded through locking accessors.
constexpr int32_t kRawId = 14105;

// Records requests; answers each with its payload under the command id,
// enciphered, or with SendErrorText when told.
class RecordingHandler : public QNTransactionServerParent {
public:
  void OnRequest(int32_t commandId, Blob *payload, const char *accessString) override {
    std::lock_guard<std::mutex> guard(lock_);
    ids.push_back(commandId);
    access = accessString;
    // With no server set, the request is recorded and left unanswered.
    if (!server)
      return;
    if (!errorText.empty()) {
      server->SendErrorText(errorText.c_str());
      return;
    }
    // The send's result is not checked here: a test notices a failed send as a missing reply.
    char *error = nullptr;
    server->SendResponse(commandId, payload, &error, true);
  }
  void OnError(const char *) override {}
  void OnClosed() override {
    std::lock_guard<std::mutex> guard(lock_);
    ++closes;
    changed_.notify_all();
  }
  // The predicate also covers a close that came before the wait began. False means that 60 seconds
  // passed without one.
  bool WaitClosed() {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] { return closes > 0; });
  }

  std::vector<int32_t> Ids() {
    std::lock_guard<std::mutex> guard(lock_);
    return ids;
  }
  std::string Access() {
    std::lock_guard<std::mutex> guard(lock_);
    return access;
  }
  int Closes() {
    std::lock_guard<std::mutex> guard(lock_);
    return closes;
  }

  // Set before the first request.
  QNTransactionServer *server = nullptr;
  // When not empty, every request is answered with this text instead of the echo. Set it before
  // sending the request, since the receive thread reads it without synchronizing with the test
  // thread.
  std::string errorText;

private:
  std::vector<int32_t> ids;
  std::string access;
  int closes = 0;
  // Guards ids, access and closes. OnRequest holds it until the answer is sent, so an accessor
  // called after the reply arrives sees that request recorded.
  std::mutex lock_;
  std::condition_variable changed_;
};

class TransactionServerTest : public ::testing::Test {
protected:
  void SetUp() override {
    RefHolder<TCPAddress> address(CreateTCPAddress("127.0.0.1", listener_.Port(), true));
    char *error = nullptr;
    peer_ = ConnectWithTimeOut(address.get(), 10000, &error);
    ASSERT_NE(kNoSocket, peer_);
    // One thread can connect first and accept afterwards, because the listening socket queues the
    // finished connection.
    const int accepted = listener_.Accept();
    ASSERT_GE(accepted, 0);
    server_.reset(TransactionServerFactory(CreateSHPSocketOver(CreateTcpSocket(accepted)), &handler_, "test",
                                           kRawId));
    // The server exists before the handler can point to it. This is early enough because the peer
    // sends nothing until SetUp has returned.
    handler_.server = server_.get();
  }
  void TearDown() override {
    // The server goes first, while the peer is still open, so the peer's close cannot reach the
    // handler as a callback.
    server_.reset();
    if (peer_ >= 0)
      close(peer_);
  }

  // A request record, enciphered unless plain.
  static std::vector<uint8_t> Request(uint32_t transactionId, const std::string &payload, bool plain = false,
                                      int32_t checksumDelta = 0) {
    BlobWrapper blob(payload.data(), static_cast<int32_t>(payload.size()));
    TxHeader header;
    header.transactionId = transactionId;
    // The checksum covers the payload before enciphering. A delta of 1 makes it wrong by one while
    // the rest of the record stays valid.
    header.checksum = Djb2Hash(&blob) + static_cast<uint32_t>(checksumDelta);
    std::strcpy(header.accessString, "pkwnz38h");
    std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
    {
      // The inner block ends the writer's life before the stream's bytes are taken below.
      pStreamWriter writer(stream.get(), kTxRequestType, kTxVersion);
      TxHeaderWrite(header, writer);
      TxPayloadWrite(&blob, writer);
    }
    std::vector<uint8_t> bytes = BlobBytes(stream->AsBlob());
    return plain ? bytes : Encipher(bytes);
  }

  static std::vector<uint8_t> Encipher(const std::vector<uint8_t> &plain) {
    BlobWrapper blob(plain.data(), static_cast<int32_t>(plain.size()));
    BlobSelfDel out = EncryptBlob(&blob);
    return BlobBytes(&out);
  }

  static std::vector<uint8_t> Decipher(const std::vector<uint8_t> &wire) {
    BlobWrapper blob(wire.data(), static_cast<int32_t>(wire.size()));
    BlobSelfDel out = DecryptBlob(&blob);
    return BlobBytes(&out);
  }

  // Sends one frame and reads one back, so it suits only requests that get a reply.
  RawShpFrame Exchange(int32_t id, const std::vector<uint8_t> &payload) {
    WriteShpFrame(peer_, id, payload);
    return ReadShpFrame(peer_);
  }

  uint32_t GetTxId() {
    // The id request carries 12 enciphered zero bytes rather than a request record. Its reply is
    // an enciphered record holding the id.
    RawShpFrame reply = Exchange(kTxGetTxId, Encipher(std::vector<uint8_t>(12, 0)));
    EXPECT_EQ(kTxGetTxId, reply.id);
    std::vector<uint8_t> plain = Decipher(reply.payload);
    pStreamReader record(plain.data(), static_cast<int32_t>(plain.size()));
    EXPECT_EQ(kTxIdRecordType, record.Type());
    EXPECT_EQ(kTxVersion, record.Version());
    uint32_t id = 0;
    EXPECT_TRUE(record.GetUInt32(&id));
    return id;
  }

  // The error reply's text, or "" for another reply.
  static std::string ErrorReplyText(const RawShpFrame &reply) {
    if (reply.id != kTxErrorReplyId)
      return "";
    // Error records arrive enciphered even when the refused request was plain.
    std::vector<uint8_t> plain = Decipher(reply.payload);
    pStreamReader record(plain.data(), static_cast<int32_t>(plain.size()));
    EXPECT_EQ(kTxErrorRecordType, record.Type());
    StatusResult status;
    status.ReadFrom(record);
    EXPECT_EQ(kTxServerErrorCode, status.code);
    return status.text;
  }

  LoopbackListener listener_;
  int peer_ = -1;
  RecordingHandler handler_;
  // Declared after handler_, so it is destroyed before the handler it calls.
  std::unique_ptr<QNTransactionServer> server_;
};

// Each round uses the current id, fetches a new one and shows that the old id is then refused.
// Valid ids run from 1354786 to 1387553.
TEST_F(TransactionServerTest, GetTxIdGivesAnIdInRangeAndEachNewOneDiffers) {
  uint32_t previous = GetTxId();
  for (int round = 0; round < 5; ++round) {
    EXPECT_GE(previous, kTxFirstServerId);
    EXPECT_LE(previous, kTxFirstServerId + 32767);
    ASSERT_EQ(11107, Exchange(11107, Request(previous, "v")).id);
    const uint32_t next = GetTxId();
    EXPECT_NE(previous, next);
    EXPECT_EQ("invalid transaction ID", ErrorReplyText(Exchange(11107, Request(previous, "v"))));
    previous = next;
  }
}

// The connection adopts 4242 although it lies outside the range the server hands out. After that
// 4243 is refused, and the refusal leaves 4242 in force.
TEST_F(TransactionServerTest, FirstRequestWithoutGetTxIdSetsTheConnectionsId) {
  RawShpFrame reply = Exchange(11107, Request(4242, "payload"));
  EXPECT_EQ(11107, reply.id);
  EXPECT_EQ("payload", std::string(reinterpret_cast<char *>(Decipher(reply.payload).data()), 7));
  EXPECT_EQ("pkwnz38h", handler_.Access());
  EXPECT_EQ("invalid transaction ID", ErrorReplyText(Exchange(11107, Request(4243, "payload"))));
  EXPECT_EQ(11107, Exchange(11107, Request(4242, "payload")).id);
}

TEST_F(TransactionServerTest, RequestsTheServerRefuses) {
  const uint32_t id = GetTxId();
  // Built plain so that one bit can be flipped inside the record. The case below enciphers it
  // afterwards, so the damage sits in the deciphered header and not in the cipher data.
  std::vector<uint8_t> damaged = Request(id, "abc", true);
  damaged[kRecordHeaderSize * 2 + 4 + 20] ^= 1; // a scrambled header byte
  // The first case has an intact header and the right id, so only its checksum can fail. The
  // others must fail earlier, at the header, including lengths just below, at and above 16 bytes.
  const struct {
    const char *what;
    int32_t command;
    std::vector<uint8_t> bytes;
    const char *text;
  } cases[] = {
      {"checksum", 11107, Request(id, "abc", false, 1), "invalid checksum"},
      {"header frame", 11107, Encipher(damaged), "Header Read Error"},
      {"plain under an enciphered id", 11107, Request(id, "abc", true), "Header Read Error"},
      {"enciphered under the raw id", kRawId, Request(id, "abc"), "Header Read Error"},
      {"empty", 11107, {}, "Header Read Error"},
      {"one byte", 11107, {0x41}, "Header Read Error"},
      {"15 bytes", 11107, std::vector<uint8_t>(15, 0xEE), "Header Read Error"},
      {"16 bytes", 11107, std::vector<uint8_t>(16, 0x00), "Header Read Error"},
      {"17 bytes", 11107, std::vector<uint8_t>(17, 0xFF), "Header Read Error"},
      {"garbage", 11107, std::vector<uint8_t>(1000, 0x5A), "Header Read Error"},
      {"raw garbage", kRawId, std::vector<uint8_t>(333, 0xA5), "Header Read Error"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.text, ErrorReplyText(Exchange(c.command, c.bytes)));
  }
  // None reached the handler, and the connection still serves.
  EXPECT_TRUE(handler_.Ids().empty());
  RawShpFrame raw = Exchange(kRawId, Request(id, "abc", true));
  EXPECT_EQ(kRawId, raw.id);
}

// The payload is compared without deciphering: six letters and the zero make seven bytes.
TEST_F(TransactionServerTest, SendErrorTextIsPlainWithItsTerminator) {
  handler_.errorText = "denied";
  RawShpFrame reply = Exchange(11107, Request(GetTxId(), "abc"));
  EXPECT_EQ(kTxErrorTextId, reply.id);
  EXPECT_EQ(std::vector<uint8_t>({'d', 'e', 'n', 'i', 'e', 'd', 0}), reply.payload);
}

TEST_F(TransactionServerTest, ForwardedErrorIsAnsweredAndTheConnectionEnds) {
  // 300 characters go in and 255 come back: the F and 254 of the e's. The distinct first letter
  // shows that the start of the text is kept and the tail cut.
  std::string text(300, 'e');
  text[0] = 'F';
  std::vector<uint8_t> payload(text.begin(), text.end());
  RawShpFrame reply = Exchange(kTxForwardErrorId, payload);
  EXPECT_EQ("F" + std::string(254, 'e'), ErrorReplyText(reply));
  EXPECT_TRUE(handler_.WaitClosed());
}

TEST_F(TransactionServerTest, ForwardedTextEndsAtItsTerminator) {
  const std::vector<uint8_t> payload = {'b', 'y', 'e', 0, 'x', 'y'};
  EXPECT_EQ("bye", ErrorReplyText(Exchange(kTxForwardErrorId, payload)));
}

// The echoed request first proves that the handler was attached, so the zero count at the end
// means it was dropped.
TEST_F(TransactionServerTest, DestroyedServerForgetsItsHandlerBeforeClosing) {
  ASSERT_EQ(11107, Exchange(11107, Request(GetTxId(), "x")).id);
  server_.reset();
  // The peer sees the connection end; the handler hears nothing of it.
  std::vector<uint8_t> rest = ReadExactly(peer_, 1);
  EXPECT_TRUE(rest.empty());
  EXPECT_EQ(0, handler_.Closes());
}

} // namespace
