// The Modbus TCP gateway transport against the libmodbus TCP server, and
// against a plain loopback peer that shows its connections and can fail a
// reply.
#include "runtime/GatewayNet.h"

#include "base/RefHolder.h"
#include "net/MBSocket.h"
#include "net/ModbusTestPeer_test.h"
#include "net/TcpTestPeer.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/LoopbackPeer_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using GwBytes = std::vector<uint8_t>;

// The result is owned by the returned holder. The timeout argument is 0 because this transport
// ignores it and waits its own kReplyWaitMs.
RefHolder<MBResult> GwTransact(GatewayNet &net, int unit, const GwBytes &pdu, uint8_t expectReply = 1) {
  return RefHolder<MBResult>(net.MBTransaction(unit, pdu.data(), static_cast<int>(pdu.size()), expectReply, 0));
}

// Copies the bytes out, since GetLastTx hands back the net's own buffer, which the next
// transaction overwrites.
GwBytes GwLastTx(GatewayNet &net) {
  int length = 0;
  const uint8_t *bytes = net.GetLastTx(length);
  return GwBytes(bytes, bytes + length);
}

// The transaction identifier stands in the first two bytes of the frame, high byte first: FF EF is
// 65519. It is -1 when fewer than two bytes were kept.
int32_t SentId(GatewayNet &net) {
  GwBytes frame = GwLastTx(net);
  return frame.size() < 2 ? -1 : frame[0] << 8 | frame[1];
}

// A loopback peer that answers every request with its own PDU, as a
// gateway answers every request whether the client waits or not; with
// failFirst it closes its first connection instead of answering.
class MbapEchoPeer {
public:
  explicit MbapEchoPeer(bool failFirst = false)
      : peer_([this, failFirst](nettest::SequentialTcpPeer &peer, int fd, int connection) {
          Converse(peer, fd, failFirst && connection == 1);
        }) {}
  int Port() const { return peer_.Port(); }
  int Connections() const { return peer_.Connections(); }
  int Requests() const { return requests_; }

private:
  void Converse(nettest::SequentialTcpPeer &peer, int fd, bool fail) {
    while (peer.Readable(fd)) {
      GwBytes header = ReadExactly(fd, 7);
      // Fewer than seven bytes means the client has gone, which ends this conversation.
      if (header.size() < 7)
        return;
      // The MBAP length field also counts the unit byte, which was already read as the seventh
      // header byte: a length of 6 leaves 5 bytes of PDU.
      GwBytes pdu = ReadExactly(fd, static_cast<size_t>((header[4] << 8 | header[5]) - 1));
      // Counted before the failure check, so a request that gets no answer counts too.
      ++requests_;
      if (fail)
        return;
      // The request's header fits the reply unchanged: same identifier and unit, and the same
      // length because the PDU is sent back whole.
      GwBytes reply = header;
      reply.insert(reply.end(), pdu.begin(), pdu.end());
      WriteAll(fd, reply.data(), reply.size());
    }
  }

  // Atomic because the peer's thread counts while the test's thread reads.
  std::atomic<int> requests_{0};
  nettest::SequentialTcpPeer peer_; // last: its thread stops first
};

TEST(GatewayNet, ReadsAndWritesRegistersOfLibmodbusServer) {
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  RefHolder<GatewayNet> net(CreateGatewayNet());
  // The constructor sets localhost itself, so the net has a name before any address is given.
  EXPECT_STREQ(net->GetName(), "localhost");
  net->SetAddress("localhost", server.Port());

  int value = 0;
  StatusResult read = MBReadRegs(*net, 1, 7, value);
  ASSERT_EQ(read.code, kRTOK) << read.text;
  // The server's registers start out as 0x1000 plus their address, so register 7 reads 0x1007 and
  // register 0x10 reads 0x1010.
  EXPECT_EQ(value, 0x1007);
  // Connecting replaced the host as given with the dotted quad it resolved to.
  EXPECT_STREQ(net->GetName(), "127.0.0.1");
  // Identifier 1, protocol 0, length 6, unit 1, then function 3 for one register from address 7.
  EXPECT_EQ(GwLastTx(*net), (GwBytes{0, 1, 0, 0, 0, 6, 1, 3, 0, 7, 0, 1}));
  int length = 0;
  const uint8_t *rx = net->GetLastRx(length);
  EXPECT_EQ(GwBytes(rx, rx + length), (GwBytes{0, 1, 0, 0, 0, 5, 1, 3, 2, 0x10, 0x07}));

  StatusResult write = MBWriteReg(*net, 1, 12, 0xBEEF);
  ASSERT_EQ(write.code, kRTOK) << write.text;
  EXPECT_EQ(server.Register(12), 0xBEEF);
  EXPECT_EQ(SentId(*net), 2);

  // Several registers at once, and the server's exception answer.
  RefHolder<MBResult> r = GwTransact(*net, 1, {0x03, 0x00, 0x10, 0x00, 0x03});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(GwBytes(r->GetPDU(), r->GetPDU() + r->GetPDULength()),
            (GwBytes{0x03, 6, 0x10, 0x10, 0x10, 0x11, 0x10, 0x12}));
  r = GwTransact(*net, 1, {0x03, 0x01, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1);
  // An exception answer is still a complete reply, so the status stays 1 and the caller must look
  // at the PDU: 0x83 is function 3 with the high bit set, 2 the exception code.
  EXPECT_EQ(GwBytes(r->GetPDU(), r->GetPDU() + r->GetPDULength()), (GwBytes{0x83, 0x02}));
}

// Starts two short of the wrap, so four transactions show both sides of it. The identifier is read
// from the frames sent, not from the net's counter.
TEST(GatewayNet, TransactionIdsRunTo65519ThenStartAtOne) {
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  RefHolder<GatewayNet> net(CreateGatewayNet(65518));
  net->SetAddress("127.0.0.1", server.Port());
  std::vector<int32_t> ids;
  for (int i = 0; i < 4; ++i) {
    RefHolder<MBResult> r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
    ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
    ids.push_back(SentId(*net));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{65518, 65519, 1, 2}));
  net.reset(); // the server serves one client at a time
  // An identifier out of range starts the count at 1.
  RefHolder<GatewayNet> other(CreateGatewayNet(65520));
  other->SetAddress("127.0.0.1", server.Port());
  EXPECT_EQ(GwTransact(*other, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  EXPECT_EQ(SentId(*other), 1);
}

TEST(GatewayNet, RefusedConnectionIsASendFailure) {
  int port;
  {
    // Borrows a port from a listener that is gone at the end of the block, so that nothing listens
    // on it when the net connects.
    LoopbackListener closed;
    port = closed.Port();
  }
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", port);
  RefHolder<MBResult> r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  // Status 4 marks a failure to connect, before anything was sent; failures after that give 3.
  EXPECT_EQ(r->GetStatus(), 4);
  const std::string prefix = "Gateway(127.0.0.1:" + std::to_string(port) + ") Connect Error:";
  // Only the start of the text is compared, as what follows the prefix is the reason reported by
  // the connect call.
  EXPECT_EQ(std::string(r->GetErrorText()).rfind(prefix, 0), 0u) << r->GetErrorText();

  // This address is turned down by the validity check before a connection is tried, hence the
  // shorter text without the gateway's host and port.
  net->SetAddress("0.0.0.0", port);
  r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_EQ(std::string(r->GetErrorText()).rfind("Connect Error: ", 0), 0u) << r->GetErrorText();
}

// The peer takes the first request and closes without answering. The net must report that failure
// rather than retry by itself, then connect again for the second transaction.
TEST(GatewayNet, FailedReplyDropsTheConnectionAndTheNextTransactionReconnects) {
  MbapEchoPeer peer(true);
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  RefHolder<MBResult> r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_STREQ(r->GetErrorText(), "Connection Closed");
  r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(peer.Connections(), 2);
  // The failed transaction used up identifier 1, and a reconnect does not reset the count.
  EXPECT_EQ(SentId(*net), 2) << "the identifiers go on over the new connection";
}

TEST(GatewayNet, SetAddressWithTheSameHostAndPortReconnects) {
  MbapEchoPeer peer;
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  // Both transactions shared one connection. This is the baseline that makes the second connection
  // below the work of SetAddress alone.
  EXPECT_EQ(peer.Connections(), 1);
  net->SetAddress("127.0.0.1", peer.Port());
  EXPECT_EQ(GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  EXPECT_EQ(peer.Connections(), 2);
}

TEST(GatewayNet, RequestWithoutReplyGivesAnEmptyCompleteResult) {
  MbapEchoPeer peer;
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  // Unit 0 is the Modbus broadcast address. With expectReply 0 the net returns as soon as the
  // request is sent, without reading the peer's echo.
  RefHolder<MBResult> r = GwTransact(*net, 0, {0x06, 0x00, 0x01, 0x00, 0x02}, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetStatus(), 1);
  EXPECT_TRUE(r->IsComplete());
  EXPECT_EQ(r->GetFrameLength(), 0);
  EXPECT_EQ(r->GetPDULength(), 0);
  EXPECT_STREQ(r->GetErrorText(), "");
  // The request went out; its answer is not the next request's.
  r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  // The echo of the first request would start with 0x06. It carries identifier 1 and unit 0, so
  // the wait for identifier 2 and unit 1 drops it and reads on.
  EXPECT_EQ(GwBytes(r->GetPDU(), r->GetPDU() + r->GetPDULength()), (GwBytes{0x03, 0x00, 0x00, 0x00, 0x01}));
  EXPECT_EQ(peer.Requests(), 2);
}

// A gateway answers every request, also those sent without waiting (the
// scanner's value pushes, broadcasts): their answers are queued ahead of the
// next transaction's and must not be taken for it.
TEST(GatewayNet, AnswersToRequestsSentWithoutWaitingAreNotTakenForTheNextReply) {
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", server.Port());
  for (int reg : {12, 13, 14}) {
    // Used as both the register's low address byte and the low byte of its value: register 12 is
    // sent 0xAB0C.
    const uint8_t value = static_cast<uint8_t>(reg);
    RefHolder<MBResult> pushed = GwTransact(*net, 1, {0x06, 0x00, value, 0xAB, value}, 0);
    ASSERT_EQ(pushed->GetStatus(), 1) << pushed->GetErrorText();
    int read = 0;
    // The answer to the push lies ahead of this read's own answer, so the read succeeds only if
    // the first one is skipped.
    StatusResult status = MBReadRegs(*net, 1, 7, read);
    ASSERT_EQ(status.code, kRTOK) << reg << ": " << status.text;
    EXPECT_EQ(read, 0x1007) << reg;
    // The register can be checked now because the server handles requests in order: an answered
    // read means the push before it was carried out.
    EXPECT_EQ(server.Register(reg), 0xAB00 | reg);
  }
  // Two pushes in a row, then a read of a register just pushed.
  GwTransact(*net, 1, {0x06, 0x00, 0x20, 0x12, 0x34}, 0);
  GwTransact(*net, 1, {0x06, 0x00, 0x21, 0x56, 0x78}, 0);
  RefHolder<MBResult> r = GwTransact(*net, 1, {0x03, 0x00, 0x21, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(GwBytes(r->GetPDU(), r->GetPDU() + r->GetPDULength()), (GwBytes{0x03, 2, 0x56, 0x78}));
  int length = 0;
  const uint8_t *rx = net->GetLastRx(length);
  // Identifier 9 follows three rounds of push and read (1 to 6) and two pushes (7 and 8). Dropped
  // answers are not kept as the last reply, so only the matching frame shows here.
  EXPECT_EQ(GwBytes(rx, rx + length), (GwBytes{0, 9, 0, 0, 0, 5, 1, 3, 2, 0x56, 0x78}));
  EXPECT_EQ(server.Requests(), 9);
}

// A gateway that answers every request with its number on the connection,
// as a holding register; with strayUnit it first answers each request once
// more for another unit.
class SequenceGateway {
public:
  explicit SequenceGateway(bool strayUnit = false)
      : peer_([this, strayUnit](nettest::SequentialTcpPeer &peer, int fd, int) { Converse(peer, fd, strayUnit); }) {}
  int Port() const { return peer_.Port(); }

private:
  void Converse(nettest::SequentialTcpPeer &peer, int fd, bool strayUnit) {
    // The count starts at 1 on each connection and takes in the requests sent without waiting.
    for (int sequence = 1; peer.Readable(fd); ++sequence) {
      GwBytes header = ReadExactly(fd, 7);
      if (header.size() < 7)
        return;
      // The PDU is not looked at, but it must be taken off the stream or the next header would be
      // read from its bytes.
      ReadExactly(fd, static_cast<size_t>((header[4] << 8 | header[5]) - 1));
      // Every request, a write included, gets a well-formed one-register read answer. A reply
      // taken for the wrong transaction therefore passes as valid and shows only by its number,
      // which is one byte wide.
      GwBytes reply = {header[0], header[1], 0, 0, 0, 5, header[6], 0x03, 2, 0, static_cast<uint8_t>(sequence)};
      if (strayUnit) {
        GwBytes stray = reply;
        // The stray keeps the identifier, so only the comparison of units can reject it: for unit
        // 3 it comes from unit 4.
        stray[6] = static_cast<uint8_t>(header[6] + 1);
        stray[10] = 0xEE;
        WriteAll(fd, stray.data(), stray.size());
      }
      WriteAll(fd, reply.data(), reply.size());
    }
  }

  nettest::SequentialTcpPeer peer_;
};

TEST(GatewayNet, EachReplyIsTheOneOfItsOwnTransaction) {
  struct Case {
    const char *name;
    bool strayUnit;
    std::vector<int> pushesBeforeRead; // per read: requests sent without waiting before it
  };
  const Case cases[] = {
      {"no pushes", false, {0, 0, 0}},
      {"one push before each read", false, {1, 1, 1}},
      {"pushes pile up", false, {0, 1, 2, 3}},
      {"a stray answer for another unit", true, {0, 1, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new gateway and net for each case, so that both counts start over together.
    SequenceGateway gateway(c.strayUnit);
    RefHolder<GatewayNet> net(CreateGatewayNet());
    net->SetAddress("127.0.0.1", gateway.Port());
    // Mirrors the gateway's count. With pushes {0, 1, 2, 3} the reads are requests 1, 3, 6 and 10,
    // and each must return its own number.
    int sequence = 0;
    for (int pushes : c.pushesBeforeRead) {
      for (int i = 0; i < pushes; ++i, ++sequence)
        ASSERT_EQ(GwTransact(*net, 3, {0x06, 0x00, 0x01, 0x00, 0x02}, 0)->GetStatus(), 1);
      ++sequence;
      int value = 0;
      StatusResult status = MBReadRegs(*net, 3, 0, value);
      ASSERT_EQ(status.code, kRTOK) << status.text;
      EXPECT_EQ(value, sequence) << "the read answered by request " << value << " of " << sequence;
    }
  }
}

TEST(GatewayNet, RequestTheSocketRefusesIsAPutErrorAndReconnects) {
  MbapEchoPeer peer;
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  EXPECT_EQ(GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  // One byte over the limit: the socket refuses the request, and the net treats that like any send
  // failure and drops a connection that was still working.
  RefHolder<MBResult> r = GwTransact(*net, 1, GwBytes(kMbTcpMaxRequestPDU + 1, 0x10));
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_EQ(std::string(r->GetErrorText()),
            "Gateway(127.0.0.1:" + std::to_string(peer.Port()) + ") Put Error:invalid Modbus PUD length");
  // The longest PDU allowed goes through and comes back whole, over the second connection.
  r = GwTransact(*net, 1, GwBytes(kMbTcpMaxRequestPDU, 0x10));
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(r->GetPDULength(), kMbTcpMaxRequestPDU);
  EXPECT_EQ(peer.Connections(), 2);
}

} // namespace
