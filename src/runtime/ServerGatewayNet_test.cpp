// The TCP/IP server gateway transport against a stand-in gateway in the
// test, which frames and reads SHP messages byte by byte on a loopback
// socket and answers as each test scripts it; md5sum checks the login digest.
#include "runtime/ServerGatewayNet.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "net/ServerGatewayProtocol.h"
#include "net/TcpTestPeer.h"
#include "runtime/LoopbackPeer_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using SgBytes = std::vector<uint8_t>;

// Opens each frame in both directions. Converse writes it straight from memory and compares it
// after a plain memcpy, so the wire carries it in the machine's own byte order.
constexpr uint32_t kShpStartWord = 0x76E6D291;

// The closing zero is part of the payload and counts in its length: "3F9A" becomes five bytes.
SgBytes SgText(const std::string &text) {
  SgBytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

std::string SgHex(const uint8_t *bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

/// One message as the stand-in gateway saw it.
struct SgSeen {
  int connection;
  uint32_t id;
  SgBytes payload;
};

/// One answer of the stand-in: a frame, or the end of the connection;
/// stray, when not empty, goes out first as a transaction reply of its own.
struct SgAnswer {
  uint32_t id = 0;
  SgBytes payload;
  // Ends the conversation before anything is written, so id, payload and stray are ignored when it
  // is set.
  bool close = false;
  SgBytes stray = {};
};

/// Answers each message with what the script returns for it (nothing: no
/// answer).
class StandInServerGateway {
public:
  using Script = std::function<std::optional<SgAnswer>(const SgSeen &)>;

  explicit StandInServerGateway(Script script)
      : script_(std::move(script)),
        peer_([this](nettest::SequentialTcpPeer &peer, int fd, int connection) { Converse(peer, fd, connection); }) {}
  int Port() const { return peer_.Port(); }
  std::vector<SgSeen> Seen() {
    std::lock_guard<std::mutex> guard(lock_);
    return seen_;
  }
  std::vector<uint32_t> Ids(int connection) {
    std::vector<uint32_t> ids;
    for (const SgSeen &s : Seen())
      if (s.connection == connection)
        ids.push_back(s.id);
    return ids;
  }
  int Connections() const { return peer_.Connections(); }

private:
  // Serves one connection. A message is a header of three 32-bit words (start word, id, payload
  // length) and then the payload. Every return ends the conversation; a message without an answer
  // only moves on to the next one.
  void Converse(nettest::SequentialTcpPeer &peer, int fd, int connection) {
    while (peer.Readable(fd)) {
      SgBytes header = ReadExactly(fd, 12);
      if (header.size() < 12)
        return;
      uint32_t words[3];
      std::memcpy(words, header.data(), sizeof words);
      if (words[0] != kShpStartWord)
        return;
      SgSeen seen{connection, words[1], ReadExactly(fd, words[2])};
      {
        // The message is recorded before its answer goes out, so a test that has its result finds
        // the request in Seen(). The block releases the lock before the script runs.
        std::lock_guard<std::mutex> guard(lock_);
        seen_.push_back(seen);
      }
      std::optional<SgAnswer> answer = script_(seen);
      if (!answer)
        continue;
      if (answer->close)
        return;
      if (!answer->stray.empty()) {
        // The stray is a full frame with its own header: {9, 3, 2, 0, 0xEE} goes out as 12 header
        // bytes with length 5, then the five bytes. The message's real answer follows on the same
        // connection.
        const uint32_t stray[3] = {kShpStartWord, static_cast<uint32_t>(kSgTransactionDone),
                                   static_cast<uint32_t>(answer->stray.size())};
        WriteAll(fd, stray, sizeof stray);
        WriteAll(fd, answer->stray.data(), answer->stray.size());
      }
      const uint32_t out[3] = {kShpStartWord, answer->id, static_cast<uint32_t>(answer->payload.size())};
      WriteAll(fd, out, sizeof out);
      WriteAll(fd, answer->payload.data(), answer->payload.size());
    }
  }

  Script script_;
  std::mutex lock_;
  std::vector<SgSeen> seen_;
  nettest::SequentialTcpPeer peer_; // last: its thread stops first
};

/// The gateway's side of a good conversation: a salt, the login taken, and
/// every transaction answered with reply.
StandInServerGateway::Script GoodGateway(const std::string &salt, SgBytes reply) {
  return [salt, reply](const SgSeen &s) -> std::optional<SgAnswer> {
    switch (s.id) {
    case kSgSaltRequest:
      return SgAnswer{kSgSalt, SgText(salt)};
    case kSgLogin:
      return SgAnswer{kSgLoginAccepted, {}};
    default:
      return SgAnswer{kSgTransactionDone, reply};
    }
  };
}

class ServerGatewayNetTest : public ::testing::Test {
protected:
  // Only configures the transport. The connection is made by the first transaction that is sent,
  // which is why a refused oversized request leaves Connections() at 0.
  RefHolder<ServerGatewayNet> Connect(int port, const char *user = "operator07", const char *password = "Pa55 word") {
    RefHolder<ServerGatewayNet> net(CreateServerGatewayNet());
    // The last value heads the transaction payload low byte first, as 4, 3, 2, 1, ahead of the
    // device address.
    net->Configure("127.0.0.1", port, user, password, 0x01020304);
    return net;
  }
  // The holder takes over the result, which the caller of MBTransaction owns. An expect of 0 sends
  // without waiting for a reply, and the time-out of 0 adds nothing to the transport's own.
  static RefHolder<MBResult> Transact(ServerGatewayNet &net, int address, const SgBytes &pdu, uint8_t expect = 1) {
    return RefHolder<MBResult>(net.MBTransaction(address, pdu.data(), static_cast<int>(pdu.size()), expect, 0));
  }
  static std::string Prefix(int port) { return "TCP/IP Server Gateway(127.0.0.1:" + std::to_string(port) + ") "; }
};

TEST_F(ServerGatewayNetTest, SaltLoginThenTransactionAndTheReplyStaysValid) {
  StandInServerGateway gateway(GoodGateway("3F9A", {5, 3, 2, 0, 7}));
  RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
  EXPECT_EQ(std::string(net->GetName()), "(127.0.0.1:" + std::to_string(gateway.Port()) + ")");

  RefHolder<MBResult> first = Transact(*net, 5, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(first->GetStatus(), 1) << first->GetErrorText();
  EXPECT_TRUE(first->IsComplete());
  EXPECT_EQ(first->GetAddress(), 5);
  // The reply is the address and the PDU together: of the five bytes {5, 3, 2, 0, 7}, the 5
  // becomes GetAddress() and the other four the PDU.
  ASSERT_EQ(first->GetPDULength(), 4);
  EXPECT_EQ(SgBytes(first->GetPDU(), first->GetPDU() + 4), (SgBytes{3, 2, 0, 7}));
  EXPECT_EQ(first->GetFrameLength(), 5);
  EXPECT_EQ(gateway.Ids(1), (std::vector<uint32_t>{kSgSaltRequest, kSgLogin, kSgTransaction}));

  std::vector<SgSeen> seen = gateway.Seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].payload.empty());
  // The login: the digest of salt and password, then the 10-character name.
  const SgBytes &login = seen[1].payload;
  // 16 digest bytes, 10 characters of the name and its closing zero make 27.
  ASSERT_EQ(login.size(), 27u);
  EXPECT_EQ(std::string(login.begin() + 16, login.end()), std::string("operator07") + '\0');
  SKIP_WITHOUT_PEER(RunPeer("command -v md5sum >/dev/null").has_value(), "md5sum");
  // printf '%s' adds no newline, which would change the digest. The salt comes first, directly
  // followed by the password.
  std::optional<std::string> md5 = RunPeer("printf '%s' '3F9APa55 word' | md5sum");
  ASSERT_TRUE(md5);
  EXPECT_EQ(SgHex(login.data(), 16), md5->substr(0, 32));
  EXPECT_EQ(seen[2].payload, (SgBytes{4, 3, 2, 1, 5, 0x03, 0x00, 0x00, 0x00, 0x01}));
  int length = 0;
  const uint8_t *tx = net->GetLastTx(length);
  // The last frame sent is reported without its 12-byte header, just the 10 payload bytes: four of
  // the configured value, the address and five of PDU.
  EXPECT_EQ(SgBytes(tx, tx + length), seen[2].payload);

  // Logged in: the next transaction is sent at once, and the first result
  // is still whole afterwards.
  RefHolder<MBResult> second = Transact(*net, 5, {0x03, 0x00, 0x01, 0x00, 0x01});
  ASSERT_EQ(second->GetStatus(), 1);
  EXPECT_EQ(gateway.Ids(1).size(), 4u);
  EXPECT_EQ(gateway.Connections(), 1);
  EXPECT_EQ(SgBytes(first->GetFrame(), first->GetFrame() + 5), (SgBytes{5, 3, 2, 0, 7}));
}

// The gateway closes the connection after a refused login: the client lets
// it go, and the next transaction logs in on a new one.
TEST_F(ServerGatewayNetTest, RefusedLoginDropsTheConnectionAndTheNextOneLogsInAfresh) {
  std::atomic<int> logins{0};
  StandInServerGateway gateway([&logins](const SgSeen &s) -> std::optional<SgAnswer> {
    if (s.id == kSgSaltRequest)
      return SgAnswer{kSgSalt, SgText("00AB")};
    if (s.id == kSgLogin)
      return ++logins == 1 ? SgAnswer{kSgLoginRefused, SgText("Wrong password")} : SgAnswer{kSgLoginAccepted, {}};
    return SgAnswer{kSgTransactionDone, {1, 6, 0, 1, 0, 2}};
  });
  RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
  RefHolder<MBResult> r = Transact(*net, 1, {6, 0, 1, 0, 2});
  // Status 4 stands for a request that was never sent, here because the login failed; a failure
  // after sending gives 3.
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_EQ(std::string(r->GetErrorText()), Prefix(gateway.Port()) + "Authorization Error:Wrong password");
  r = Transact(*net, 1, {6, 0, 1, 0, 2});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(gateway.Connections(), 2);
  EXPECT_EQ(gateway.Ids(1), (std::vector<uint32_t>{kSgSaltRequest, kSgLogin}));
  EXPECT_EQ(gateway.Ids(2), (std::vector<uint32_t>{kSgSaltRequest, kSgLogin, kSgTransaction}));
}

TEST_F(ServerGatewayNetTest, FailedTransactionDropsTheConnectionAndTheNextOneLogsInAfresh) {
  std::atomic<int> transactions{0};
  std::atomic<int> salts{0};
  StandInServerGateway gateway([&](const SgSeen &s) -> std::optional<SgAnswer> {
    // The second connection gets another salt, and the count of 2 at the end shows that the client
    // asked for it instead of reusing "1111".
    if (s.id == kSgSaltRequest)
      return SgAnswer{kSgSalt, SgText(++salts == 1 ? "1111" : "2222")};
    if (s.id == kSgLogin)
      return SgAnswer{kSgLoginAccepted, {}};
    if (++transactions == 1)
      return SgAnswer{kSgTransactionFailed, SgText("Modbus Transaction error:Transport busy")};
    return SgAnswer{kSgTransactionDone, {1, 3, 2, 0, 1}};
  });
  RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
  RefHolder<MBResult> r = Transact(*net, 1, {3, 0, 0, 0, 1});
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_EQ(std::string(r->GetErrorText()),
            Prefix(gateway.Port()) + "Error:Modbus Transaction error:Transport busy");
  r = Transact(*net, 1, {3, 0, 0, 0, 1});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(gateway.Connections(), 2);
  EXPECT_EQ(gateway.Ids(2), (std::vector<uint32_t>{kSgSaltRequest, kSgLogin, kSgTransaction}));
  EXPECT_EQ(salts, 2);
}

TEST_F(ServerGatewayNetTest, EveryOtherAnswerToATransactionFailsAndDropsTheConnection) {
  struct Case {
    uint32_t id;
    SgBytes payload;
    std::string text;
  };
  // The first three ids are failures whose text the gateway supplies. 4711 and the login's 202 are
  // not answers to a transaction at all. The last two have the right id but an unusable length: 0
  // bytes, and 1025 where kSgMaxClientReply is 1024.
  const std::vector<Case> cases = {
      {kSgTransactionTimeOut, SgText("no answer"), "Timeout:no answer"},
      {kSgTransactionCrcError, SgText("bad CRC"), "CRC Error:bad CRC"},
      {kSgUnknownCommand, SgText("what?"), "Error Response:what?"},
      {4711, {}, "Unexpected RSP ID:4711"},
      {kSgLoginAccepted, {}, "Unexpected RSP ID:202"},
      {kSgTransactionDone, {}, "Response Error:empty reply"},
      {kSgTransactionDone, SgBytes(kSgMaxClientReply + 1, 1), "Response Error:reply of 1025 bytes is too long"},
  };
  for (const Case &c : cases) {
    StandInServerGateway gateway([&c](const SgSeen &s) -> std::optional<SgAnswer> {
      if (s.id == kSgSaltRequest)
        return SgAnswer{kSgSalt, SgText("ABCD")};
      if (s.id == kSgLogin)
        return SgAnswer{kSgLoginAccepted, {}};
      // Only the first connection gets the bad answer. The second transaction can therefore
      // succeed only after a reconnect and a new login.
      if (s.connection == 1)
        return SgAnswer{c.id, c.payload};
      return SgAnswer{kSgTransactionDone, {1, 3, 2, 0, 1}};
    });
    RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
    RefHolder<MBResult> r = Transact(*net, 1, {3, 0, 0, 0, 1});
    EXPECT_EQ(r->GetStatus(), 3) << c.text;
    EXPECT_EQ(std::string(r->GetErrorText()), Prefix(gateway.Port()) + c.text);
    EXPECT_EQ(Transact(*net, 1, {3, 0, 0, 0, 1})->GetStatus(), 1) << c.text;
    EXPECT_EQ(gateway.Connections(), 2) << c.text;
  }
}

TEST_F(ServerGatewayNetTest, LoginFailuresAreSendFailures) {
  struct Case {
    SgAnswer saltAnswer;
    std::string text;
  };
  // The script gives this answer to every message, but a client that gets no salt stops there. In
  // the last case close is set, so the id 0 is never sent.
  const std::vector<Case> cases = {
      {{kSgLoginAccepted, {}}, "Unexpected RSP ID:202"},
      {{kSgUnknownCommand, SgText("no salt here")}, "Error Response:no salt here"},
      {{0, {}, true}, "Response Error:Connection Closed"},
  };
  for (const Case &c : cases) {
    StandInServerGateway gateway([&c](const SgSeen &) -> std::optional<SgAnswer> { return c.saltAnswer; });
    RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
    RefHolder<MBResult> r = Transact(*net, 1, {3, 0, 0, 0, 1});
    EXPECT_EQ(r->GetStatus(), 4) << c.text;
    EXPECT_EQ(std::string(r->GetErrorText()), Prefix(gateway.Port()) + c.text);
    EXPECT_EQ(gateway.Ids(1), std::vector<uint32_t>{kSgSaltRequest}) << c.text;
    // A refused login keeps the connection; a closed one is dropped.
    Transact(*net, 1, {3, 0, 0, 0, 1});
    // The second transaction's result is not checked, as it meets the same answer; only the number
    // of connections tells whether the first was kept.
    EXPECT_EQ(gateway.Connections(), c.saltAnswer.close ? 2 : 1) << c.text;
  }
}

TEST_F(ServerGatewayNetTest, RefusedConnectionIsASendFailure) {
  int port;
  {
    // The listener picks a port and is gone at the end of the block, so the connection attempt
    // below finds nobody listening there.
    LoopbackListener closed;
    port = closed.Port();
  }
  RefHolder<ServerGatewayNet> net = Connect(port);
  RefHolder<MBResult> r = Transact(*net, 1, {3, 0, 0, 0, 1});
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_EQ(std::string(r->GetErrorText()).rfind(Prefix(port) + "Connect Error:", 0), 0u) << r->GetErrorText();
}

TEST_F(ServerGatewayNetTest, LongestRequestGoesOutWholeAndALongerOneIsRefusedUnsent) {
  StandInServerGateway gateway(GoodGateway("0001", {1, 0x10, 0, 0, 0, 1}));
  RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
  // One byte over the limit, 1025 against 1024. The length is checked before connecting, so the
  // gateway sees neither a connection nor a message.
  RefHolder<MBResult> r = Transact(*net, 1, SgBytes(kSgMaxRequestPdu + 1, 0x10));
  EXPECT_EQ(r->GetStatus(), 5);
  EXPECT_EQ(std::string(r->GetErrorText()), Prefix(gateway.Port()) + "Modbus command(len=1025), exceeds max length");
  EXPECT_EQ(gateway.Connections(), 0);

  r = Transact(*net, 1, SgBytes(kSgMaxRequestPdu, 0x10));
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  std::vector<SgSeen> seen = gateway.Seen();
  ASSERT_EQ(seen.size(), 3u);
  // 1024 PDU bytes behind four of the configured value and one of address make 1029.
  EXPECT_EQ(seen[2].payload.size(), 1029u);
}

TEST_F(ServerGatewayNetTest, RequestWithoutReplyIsCompleteAndCloseForcesANewLogin) {
  StandInServerGateway gateway([](const SgSeen &s) -> std::optional<SgAnswer> {
    if (s.id == kSgSaltRequest)
      return SgAnswer{kSgSalt, SgText("BEEF")};
    if (s.id == kSgLogin)
      return SgAnswer{kSgLoginAccepted, {}};
    // The gateway answers a broadcast too: its device did not.
    if (s.payload.size() > 4 && s.payload[4] == 0)
      return SgAnswer{kSgTransactionFailed, SgText("Modbus Transaction error:TimeOut")};
    return SgAnswer{kSgTransactionDone, {1, 3, 2, 0, 1}};
  });
  RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
  // Address 0 with an expect of 0: the transaction counts as done once it is sent, with status 1
  // and an empty frame, although the gateway answers it with a failure.
  RefHolder<MBResult> r = Transact(*net, 0, {6, 0, 1, 0, 2}, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetStatus(), 1);
  EXPECT_TRUE(r->IsComplete());
  EXPECT_EQ(r->GetFrameLength(), 0);
  EXPECT_EQ(r->GetPDULength(), 0);
  // The failure answering the broadcast arrives ahead of this read's reply on the same connection.
  // It must be passed over, neither ending the read nor dropping the link.
  r = Transact(*net, 1, {3, 0, 0, 0, 1});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(gateway.Connections(), 1);
  net->Close();
  EXPECT_EQ(Transact(*net, 1, {3, 0, 0, 0, 1})->GetStatus(), 1);
  EXPECT_EQ(gateway.Connections(), 2);
  EXPECT_EQ(gateway.Ids(2), (std::vector<uint32_t>{kSgSaltRequest, kSgLogin, kSgTransaction}));
}

// The gateway answers every transaction in order, also those sent without
// waiting; here each answer carries the transaction's number on the
// connection, and a request for function 6 is refused by the device. A
// stray answer ahead of a read's own (another device's, or the asked
// device's late answer to an earlier request, which the gateway's link
// passed on) is not taken for it.
TEST_F(ServerGatewayNetTest, AnswersToTransactionsSentWithoutWaitingAreNotTakenForTheNextReply) {
  struct Case {
    const char *name;
    std::vector<int> pushesBeforeRead; // per read: transactions sent without waiting before it
    SgBytes stray;                     // each read is answered with this first, when not empty
  };
  // Each read asks device 7 for one register, so its own answer starts 7, 3, 2. Every stray breaks
  // at least one of these: 9 and 0 are other addresses, function 6 is not 3, and a byte count of 4
  // means two registers.
  const Case cases[] = {
      {"no pushes", {0, 0, 0}, {}},
      {"one push before each read", {1, 1, 1}, {}},
      {"pushes pile up", {0, 1, 2, 3}, {}},
      {"a stray answer for another device", {0, 1}, {9, 3, 2, 0, 0xEE}},
      {"the device's late answer to a read of two registers", {0, 1}, {7, 3, 4, 0x13, 0xEC, 0x13, 0xED}},
      {"the device's late echo of a write", {0, 1}, {7, 6, 0, 1, 0, 2}},
      {"an answer that names no device", {0, 1}, {0, 3, 2, 0, 0xEE}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> transactions{0};
    const SgBytes stray = c.stray;
    StandInServerGateway gateway([&](const SgSeen &s) -> std::optional<SgAnswer> {
      if (s.id == kSgSaltRequest)
        return SgAnswer{kSgSalt, SgText("5A5A")};
      if (s.id == kSgLogin)
        return SgAnswer{kSgLoginAccepted, {}};
      // Counts pushes and reads alike, as the test's own number does, so a reply names the
      // transaction it answers.
      const uint8_t number = static_cast<uint8_t>(++transactions);
      // payload[5] is the function code, behind four bytes of the configured value and the
      // address. A refused write returns here and carries no stray.
      if (s.payload.size() > 5 && s.payload[5] == 6)
        return SgAnswer{kSgTransactionFailed, SgText("Modbus Transaction error:write refused")};
      SgAnswer answer{kSgTransactionDone, {s.payload[4], 3, 2, 0, number}};
      answer.stray = stray;
      return answer;
    });
    RefHolder<ServerGatewayNet> net = Connect(gateway.Port());
    int number = 0;
    // For pushes {0, 1, 2, 3} the reads are transactions 1, 3, 6 and 10. A reply with a lower
    // number would be the answer to an earlier transaction.
    for (int pushes : c.pushesBeforeRead) {
      for (int i = 0; i < pushes; ++i, ++number)
        ASSERT_EQ(Transact(*net, 7, {6, 0, 1, 0, 2}, 0)->GetStatus(), 1);
      ++number;
      RefHolder<MBResult> r = Transact(*net, 7, {3, 0, 0, 0, 1});
      ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
      EXPECT_EQ(SgBytes(r->GetFrame(), r->GetFrame() + r->GetFrameLength()),
                (SgBytes{7, 3, 2, 0, static_cast<uint8_t>(number)}));
    }
    EXPECT_EQ(gateway.Connections(), 1);
  }
}

} // namespace
