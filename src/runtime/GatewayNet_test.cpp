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

RefHolder<MBResult> GwTransact(GatewayNet &net, int unit, const GwBytes &pdu, uint8_t expectReply = 1) {
  return RefHolder<MBResult>(net.MBTransaction(unit, pdu.data(), static_cast<int>(pdu.size()), expectReply, 0));
}

GwBytes GwLastTx(GatewayNet &net) {
  int length = 0;
  const uint8_t *bytes = net.GetLastTx(length);
  return GwBytes(bytes, bytes + length);
}

int32_t SentId(GatewayNet &net) {
  GwBytes frame = GwLastTx(net);
  return frame.size() < 2 ? -1 : frame[0] << 8 | frame[1];
}

// A loopback peer that answers every request for a unit other than 0 with
// its own PDU; with failFirst it closes its first connection instead of
// answering.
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
      if (header.size() < 7)
        return;
      GwBytes pdu = ReadExactly(fd, static_cast<size_t>((header[4] << 8 | header[5]) - 1));
      ++requests_;
      if (fail)
        return;
      if (header[6] == 0)
        continue;
      GwBytes reply = header;
      reply.insert(reply.end(), pdu.begin(), pdu.end());
      WriteAll(fd, reply.data(), reply.size());
    }
  }

  std::atomic<int> requests_{0};
  nettest::SequentialTcpPeer peer_; // last: its thread stops first
};

TEST(GatewayNet, ReadsAndWritesRegistersOfLibmodbusServer) {
  LibmodbusServer server;
  ASSERT_GT(server.Port(), 0);
  RefHolder<GatewayNet> net(CreateGatewayNet());
  EXPECT_STREQ(net->GetName(), "localhost");
  net->SetAddress("localhost", server.Port());

  int value = 0;
  StatusResult read = MBReadRegs(*net, 1, 7, value);
  ASSERT_EQ(read.code, kRTOK) << read.text;
  EXPECT_EQ(value, 0x1007);
  EXPECT_STREQ(net->GetName(), "127.0.0.1");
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
  EXPECT_EQ(GwBytes(r->GetPDU(), r->GetPDU() + r->GetPDULength()), (GwBytes{0x83, 0x02}));
}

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
    LoopbackListener closed;
    port = closed.Port();
  }
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", port);
  RefHolder<MBResult> r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 4);
  const std::string prefix = "Gateway(127.0.0.1:" + std::to_string(port) + ") Connect Error:";
  EXPECT_EQ(std::string(r->GetErrorText()).rfind(prefix, 0), 0u) << r->GetErrorText();

  net->SetAddress("0.0.0.0", port);
  r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_EQ(std::string(r->GetErrorText()).rfind("Connect Error: ", 0), 0u) << r->GetErrorText();
}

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
  EXPECT_EQ(SentId(*net), 2) << "the identifiers go on over the new connection";
}

TEST(GatewayNet, SetAddressWithTheSameHostAndPortReconnects) {
  MbapEchoPeer peer;
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  EXPECT_EQ(peer.Connections(), 1);
  net->SetAddress("127.0.0.1", peer.Port());
  EXPECT_EQ(GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  EXPECT_EQ(peer.Connections(), 2);
}

TEST(GatewayNet, RequestWithoutReplyGivesAnEmptyCompleteResult) {
  MbapEchoPeer peer;
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  RefHolder<MBResult> r = GwTransact(*net, 0, {0x06, 0x00, 0x01, 0x00, 0x02}, 0);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetStatus(), 1);
  EXPECT_TRUE(r->IsComplete());
  EXPECT_EQ(r->GetFrameLength(), 0);
  EXPECT_EQ(r->GetPDULength(), 0);
  EXPECT_STREQ(r->GetErrorText(), "");
  // The request went out: the next reply is the next request's own.
  r = GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01});
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(peer.Requests(), 2);
}

TEST(GatewayNet, RequestTheSocketRefusesIsAPutErrorAndReconnects) {
  MbapEchoPeer peer;
  RefHolder<GatewayNet> net(CreateGatewayNet());
  net->SetAddress("127.0.0.1", peer.Port());
  EXPECT_EQ(GwTransact(*net, 1, {0x03, 0x00, 0x00, 0x00, 0x01})->GetStatus(), 1);
  RefHolder<MBResult> r = GwTransact(*net, 1, GwBytes(kMbTcpMaxRequestPDU + 1, 0x10));
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_EQ(std::string(r->GetErrorText()),
            "Gateway(127.0.0.1:" + std::to_string(peer.Port()) + ") Put Error:invalid Modbus PUD length");
  r = GwTransact(*net, 1, GwBytes(kMbTcpMaxRequestPDU, 0x10));
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(r->GetPDULength(), kMbTcpMaxRequestPDU);
  EXPECT_EQ(peer.Connections(), 2);
}

} // namespace
