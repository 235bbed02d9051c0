// The transaction clients: the wire of their requests as a raw peer reads
// it, round trips through the stand-in server, every failure as reply id 1,
// and the owner's silence once a client is gone. Both flavours run every
// test; they differ in the payload child's type and in their logging.
#include "cloud/TransactionClient.h"

#include "base/BlobCipher.h"
#include "base/CapturedAppLog_test.h"
#include "base/StatusResult.h"
#include "cloud/TransactionPeers_test.h"
#include "cloud/TransactionRecords.h"
#include "cloud/Transaction_test.h"
#include "cloud/testkit/TransactionServerKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

constexpr int32_t kLongWaitMs = 600000; // only a hang reaches it
// Connect sets this on each client it builds, and the kit tests name it as the expected string.
// The wrong-access case works by making the kit expect another one.
constexpr const char *kAccess = "pkwnz38h";

// What the typed tests need to know of one client type: how to build it, and what they expect of
// it. The child type is written as a number and not taken from the client's constant, so that a
// changed constant fails the wire test.
struct QNFlavour {
  using Client = QNTransactionClient;
  using Owner = CountingOwner<QNTransactionClientParent>;
  static Client *Make(SHPSocket *socket, Owner *owner) { return TransactionClientFactory(socket, owner); }
  static constexpr uint32_t kPayloadChildType = 3012;
  // The expected result of the log checks. The client writes application-log lines only when its
  // style has a log source; the other flavour has none, and there the same checks must find
  // nothing.
  static constexpr bool kAppLog = true;
};

struct NetFlavour {
  using Client = NetTransactionClient;
  using Owner = CountingOwner<NetTransactionClientParent>;
  static Client *Make(SHPSocket *socket, Owner *owner) { return NetTransactionClientFactory(socket, owner); }
  static constexpr uint32_t kPayloadChildType = 3011;
  static constexpr bool kAppLog = false;
};

template <class F> class TransactionClientTest : public ::testing::Test {
protected:
  using Client = typename F::Client;
  using Owner = typename F::Owner;

  // The client takes over the socket and keeps a pointer to owner_. A failed connect is only
  // recorded here: the client is still built, and its Transact then fails with "Server Connection
  // Closed".
  std::unique_ptr<Client> Connect(int port) {
    SHPSocket *socket = ConnectShp(port);
    EXPECT_NE(nullptr, socket);
    std::unique_ptr<Client> client(F::Make(socket, &owner_));
    client->SetAccessString(kAccess);
    return client;
  }

  // Runs Transact on a thread of its own, for tests that play the server.
  std::future<std::pair<int32_t, std::vector<uint8_t>>> TransactLater(Client *client, int32_t id, std::string payload,
                                                                     bool encrypt, int32_t ms = kLongWaitMs) {
    // The payload is copied into the lambda, but the client is captured as a bare pointer. The
    // destructor of a future from std::async waits for its thread, so a test must declare the
    // future after the client: then an early return from an ASSERT cannot destroy the client under
    // a running Transact.
    return std::async(std::launch::async, [=] {
      BlobWrapper blob(payload.data(), static_cast<int32_t>(payload.size()));
      Blob *reply = nullptr;
      const int32_t replyId = client->Transact(id, &blob, &reply, ms, encrypt);
      // Copied on this thread, since the reply blob belongs to the client and lasts only until its
      // next Transact.
      return std::make_pair(replyId, BlobBytes(reply));
    });
  }

  // The blocking form, for tests where the kit answers. The string is built from pointer and size,
  // so it keeps the NUL that ends an error text; such texts are therefore compared through
  // c_str().
  std::pair<int32_t, std::string> Transact(Client *client, int32_t id, const std::string &payload,
                                           int32_t ms = kLongWaitMs, bool encrypt = true) {
    BlobWrapper blob(payload.data(), static_cast<int32_t>(payload.size()));
    Blob *reply = nullptr;
    const int32_t replyId = client->Transact(id, &blob, &reply, ms, encrypt);
    return {replyId, std::string(reinterpret_cast<char *>(reply->Data()), reply->Size())};
  }

  Owner owner_;
};

using Flavours = ::testing::Types<QNFlavour, NetFlavour>;
TYPED_TEST_SUITE(TransactionClientTest, Flavours);

// The request as a server reads it: the deciphered (or plain) record.
struct ReadRequest {
  TxHeader header;
  uint32_t payloadType = 0;
  std::vector<uint8_t> payload;
  // Header and body of the outer record, without the bytes the cipher adds: 312 for a GetTxID
  // request that takes 320 on the wire.
  int32_t recordSize = 0;
};

ReadRequest ParseRequest(const std::vector<uint8_t> &bytes, bool enciphered) {
  std::vector<uint8_t> plain = bytes;
  if (enciphered) {
    BlobWrapper wire(bytes.data(), static_cast<int32_t>(bytes.size()));
    BlobSelfDel deciphered = DecryptBlob(&wire);
    plain = BlobBytes(&deciphered);
  }
  ReadRequest request;
  pStreamReader record(plain.data(), static_cast<int32_t>(plain.size()));
  EXPECT_EQ(kTxRequestType, record.Type());
  request.recordSize = kRecordHeaderSize + record.Length();
  EXPECT_TRUE(TxHeaderRead(&request.header, record));
  // Noted before TxPayloadRead, which returns the payload bytes without their type. With no child
  // record left the type is 0, which matches neither flavour.
  request.payloadType = record.NextRecordFits() ? pStreamHeader::Decode(record.Next()).type : 0;
  std::unique_ptr<Blob> payload = TxPayloadRead(record);
  request.payload = BlobBytes(payload.get());
  return request;
}

std::vector<uint8_t> Enciphered(const std::vector<uint8_t> &plain) {
  BlobWrapper blob(plain.data(), static_cast<int32_t>(plain.size()));
  BlobSelfDel out = EncryptBlob(&blob);
  return BlobBytes(&out);
}

// The reply FetchTxId expects: a record whose four-byte body is the id. It goes out enciphered
// because the receiver deciphers replies by what the owner's DecryptReply says of their id.
std::vector<uint8_t> TxIdReply(uint32_t id) {
  std::vector<uint8_t> record(kRecordHeaderSize + 4);
  pStreamHeader{kTxIdRecordType, kTxVersion, 4}.Encode(record.data());
  StoreInt32(record.data() + kRecordHeaderSize, static_cast<int32_t>(id));
  return Enciphered(record);
}

// Plays the server by hand. One Transact on a new client sends two frames, GetTxID and then the
// request itself, and the second goes out only after the first is answered.
TYPED_TEST(TransactionClientTest, WireOfGetTxIdAndOfTheRequestsAfterIt) {
  LoopbackListener listener;
  auto client = this->Connect(listener.Port());
  const int fd = listener.Accept();
  ASSERT_GE(fd, 0);
  // Set before the request starts, because the receive thread asks the owner about the id as soon
  // as the reply arrives.
  this->owner_.plainIds = {600};
  // Asks for a plain request, yet the GetTxID read next is enciphered: the client enciphers that
  // one whatever the caller chose.
  auto first = this->TransactLater(client.get(), 500, "abc", false);

  RawShpFrame getTxId = ReadShpFrame(fd);
  ASSERT_TRUE(getTxId.complete);
  EXPECT_EQ(ShpFrameMarker, getTxId.marker);
  EXPECT_EQ(kTxGetTxId, getTxId.id);
  EXPECT_EQ(320u, getTxId.payload.size()); // 312 bytes enciphered
  ReadRequest fetch = ParseRequest(getTxId.payload, true);
  EXPECT_EQ(312, fetch.recordSize);
  EXPECT_EQ(0u, fetch.header.transactionId);
  std::vector<uint8_t> record101(kRecordHeaderSize);
  pStreamHeader{kTxIdRecordType, kTxVersion, 0}.Encode(record101.data());
  EXPECT_EQ(record101, fetch.payload);
  EXPECT_EQ(Djb2Hash(record101.data(), kRecordHeaderSize), fetch.header.checksum);
  EXPECT_STREQ(kAccess, fetch.header.accessString);
  EXPECT_EQ(TypeParam::kPayloadChildType, fetch.payloadType);
  WriteShpFrame(fd, kTxGetTxId, TxIdReply(1354800));

  // Plain request, plain reply handed over byte for byte (no padding).
  RawShpFrame plain = ReadShpFrame(fd);
  ASSERT_TRUE(plain.complete);
  EXPECT_EQ(500, plain.id);
  ReadRequest request = ParseRequest(plain.payload, false);
  EXPECT_EQ(1354800u, request.header.transactionId);
  // The djb2 hash of the bare payload, h = h * 33 + byte from 5381: 'a' gives 177670, 'b' 5863208,
  // 'c' 193485963, which is 0x0B885C8B.
  EXPECT_EQ(0x0B885C8Bu, request.header.checksum);
  EXPECT_EQ(std::vector<uint8_t>({'a', 'b', 'c'}), request.payload);
  EXPECT_EQ(TypeParam::kPayloadChildType, request.payloadType);
  // The zero bytes inside and at the end would be lost if the reply were handled as text.
  const std::vector<uint8_t> raw = {0x01, 0x00, 0xFF, 0x03, 0x00};
  WriteShpFrame(fd, 600, raw);
  auto [id, bytes] = first.get();
  EXPECT_EQ(600, id);
  EXPECT_EQ(raw, bytes);

  // Enciphered request with an empty payload; the id stays; an error text.
  auto second = this->TransactLater(client.get(), 501, "", true);
  RawShpFrame enciphered = ReadShpFrame(fd);
  ASSERT_TRUE(enciphered.complete);
  ReadRequest empty = ParseRequest(enciphered.payload, true);
  EXPECT_EQ(1354800u, empty.header.transactionId);
  // With no payload bytes the hash stays at its start value.
  EXPECT_EQ(5381u, empty.header.checksum);
  EXPECT_TRUE(empty.payload.empty());
  WriteShpFrame(fd, kTxErrorTextId, {'n', 'o', 0});
  auto [errorId, errorBytes] = second.get();
  // The client passes the server's id through unchanged, so a server's error text looks to the
  // caller just like a failure of the client's own.
  EXPECT_EQ(kTxFailed, errorId);
  EXPECT_EQ(std::vector<uint8_t>({'n', 'o', 0}), errorBytes);
  close(fd);
}

TYPED_TEST(TransactionClientTest, RoundTripsThroughTheKitKeepOneTransactionId) {
  TransactionServerKit kit;
  kit.SetExpectedAccessString(kAccess);
  auto client = this->Connect(kit.Port());
  const std::string payload(64, 'q');
  for (int round = 0; round < 3; ++round) {
    auto [id, reply] = this->Transact(client.get(), 11107, payload);
    EXPECT_EQ(11107, id);
    EXPECT_EQ(payload, reply);
  }
  // One connection; a wrong id would have been refused by the server.
  ASSERT_EQ(3u, kit.Requests().size());
  EXPECT_EQ(kAccess, kit.Requests()[2].accessString);
}

// Refusals come in two forms: id 1 with a plain text, or the error reply id with a record that
// holds the text. The client hands the second on like an ordinary reply, so the caller has to read
// the record.
TYPED_TEST(TransactionClientTest, ServerRepliesThatAreNotTheAnswer) {
  const struct {
    const char *what;
    std::function<void(TransactionServerKit &)> knob;
    int32_t id;
    std::string text;
  } cases[] = {
      {"refused", [](auto &kit) { kit.SetRefuseText("not now"); }, kTxFailed, "not now"},
      {"error reply", [](auto &kit) { kit.SetErrorReply(121005, "busy"); }, kTxErrorReplyId, "busy"},
      {"wrong access string", [](auto &kit) { kit.SetExpectedAccessString("other"); }, kTxErrorReplyId,
       "access denied"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    TransactionServerKit kit;
    kit.SetExpectedAccessString(kAccess);
    // Runs after the default access string is set, so that the last case can replace it.
    c.knob(kit);
    auto client = this->Connect(kit.Port());
    auto [id, reply] = this->Transact(client.get(), 11107, "x");
    EXPECT_EQ(c.id, id);
    if (id == kTxErrorReplyId) {
      StatusResult status;
      pStreamReader record(reply.data(), static_cast<int32_t>(reply.size()));
      EXPECT_EQ(kTxErrorRecordType, record.Type());
      status.ReadFrom(record);
      EXPECT_EQ(c.text, status.text);
    } else {
      EXPECT_EQ(c.text, std::string(reply.c_str()));
    }
  }
}

TYPED_TEST(TransactionClientTest, TimeOutGivesUpTheConnection) {
  ScopedCapturedLog log;
  TransactionServerKit kit;
  kit.SetExpectedAccessString(kAccess);
  auto client = this->Connect(kit.Port());
  // A completed round first, so that the transaction id is already there. The 200 ms below then
  // limit the wait for the reply itself; an id fetch would use its own 8000 ms.
  ASSERT_EQ(11107, this->Transact(client.get(), 11107, "x").first);
  kit.SetDropReplies(true);
  auto [id, text] = this->Transact(client.get(), 11107, "y", 200);
  EXPECT_EQ(kTxFailed, id);
  EXPECT_STREQ("TCP Receive Timeout", text.c_str());
  // A reply that comes late cannot pass for the next request's answer: the
  // next request finds the connection closed.
  kit.SetDropReplies(false);
  auto [nextId, nextText] = this->Transact(client.get(), 11107, "z");
  EXPECT_EQ(kTxFailed, nextId);
  EXPECT_STREQ("Server Connection Closed", nextText.c_str());
  EXPECT_EQ(TypeParam::kAppLog, log.HasLineEndingWith("TCP Receive Timeout"));
  // The client still has its transaction id after the time-out, so the failure comes from sending
  // on the released socket and is logged as "!send_cmd(err)", not as "!connected(err)".
  EXPECT_EQ(TypeParam::kAppLog, log.HasLineEndingWith("!send_cmd(err) Server Connection Closed"));
}

TYPED_TEST(TransactionClientTest, AfterThePeerClosesTheNextTransactReturnsAtOnce) {
  TransactionServerKit kit;
  kit.SetExpectedAccessString(kAccess);
  auto client = this->Connect(kit.Port());
  kit.SetCloseOnRequest(true);
  // The GetTxID goes through (the server answers it itself); the request
  // closes the connection.
  auto [id, text] = this->Transact(client.get(), 11107, "x");
  EXPECT_EQ(kTxFailed, id);
  EXPECT_STREQ("Server Connection Closed", text.c_str());
  // The receiver sets the closed flag before it calls the owner, so Transact can return before the
  // close is counted.
  EXPECT_TRUE(WaitUntil([&] { return this->owner_.closes.load() == 1; }));
  // The client still holds its socket here, so a later call may fail in the send or in the wait,
  // which the closed flag ends at once. The text depends on which comes first, so it only has to
  // be there.
  for (int again = 0; again < 2; ++again) {
    auto [laterId, laterText] = this->Transact(client.get(), 11107, "x");
    EXPECT_EQ(kTxFailed, laterId);
    EXPECT_FALSE(laterText.empty());
  }
}

// One case for each way FetchTxId can reject a reply: a foreign id, id 1 with the server's text,
// and the right id without four bytes to read. Request 500 is never sent, so the peer reads a
// single frame.
TYPED_TEST(TransactionClientTest, GetTxIdFailures) {
  const struct {
    const char *what;
    std::vector<uint8_t> reply;
    int32_t replyId;
    const char *text;
  } cases[] = {
      {"another reply id", {1, 2, 3, 4}, 55, "Unexpected Responce ID"},
      {"an error text", {'g', 'o', 'n', 'e', 0}, kTxFailed, "gone"},
      {"no id in the reply", Enciphered({}), kTxGetTxId, "GetTxID reply holds no transaction id"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedCapturedLog log;
    LoopbackListener listener;
    auto client = this->Connect(listener.Port());
    const int fd = listener.Accept();
    auto pending = this->TransactLater(client.get(), 500, "abc", true);
    ASSERT_TRUE(ReadShpFrame(fd).complete);
    WriteShpFrame(fd, c.replyId, c.reply);
    auto [id, bytes] = pending.get();
    EXPECT_EQ(kTxFailed, id);
    EXPECT_STREQ(c.text, reinterpret_cast<const char *>(bytes.data()));
    EXPECT_EQ(TypeParam::kAppLog, log.HasLineEndingWith(std::string("!connected(err) ") + c.text));
    close(fd);
  }
}

TYPED_TEST(TransactionClientTest, ReceiveErrorReachesCallerAndOwner) {
  LoopbackListener listener;
  auto client = this->Connect(listener.Port());
  const int fd = listener.Accept();
  auto pending = this->TransactLater(client.get(), 500, "abc", true);
  ASSERT_TRUE(ReadShpFrame(fd).complete);
  std::vector<uint8_t> bad = ShpHeader(kTxGetTxId, 4);
  bad[0] ^= 0xFF; // not an SHP frame
  WriteAll(fd, bad.data(), bad.size());
  auto [id, bytes] = pending.get();
  EXPECT_EQ(kTxFailed, id);
  const std::string text = reinterpret_cast<const char *>(bytes.data());
  // Only the prefix is the client's; what follows is the socket's own wording.
  EXPECT_EQ(0u, text.rfind("Receive error:", 0)) << text;
  // The caller's flag is set before the owner is called, so the callback may still be on its way.
  // Both get the same stored text, even if the wait saw the close before the error.
  ASSERT_TRUE(WaitUntil([&] { return this->owner_.errors.load() > 0; }));
  EXPECT_EQ(text, this->owner_.FirstError());
  close(fd);
}

TYPED_TEST(TransactionClientTest, DestroyedClientCallsItsOwnerNoMore) {
  LoopbackListener listener;
  auto client = this->Connect(listener.Port());
  const int fd = listener.Accept();
  // Half a frame: the receive thread is in the middle of it.
  std::vector<uint8_t> half = ShpHeader(600, 100);
  half.resize(half.size() + 50, 7);
  WriteAll(fd, half.data(), half.size());
  client.reset();
  std::vector<uint8_t> rest(50, 7);
  WriteAll(fd, rest.data(), rest.size());
  close(fd);
  // Not even the client's own close is reported: its destructor makes the receiver forget the
  // owner before it closes the socket.
  EXPECT_EQ(0, this->owner_.closes.load());
  EXPECT_EQ(0, this->owner_.errors.load());
}

} // namespace
