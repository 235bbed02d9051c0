#include "net/MBSocket.h"

#include "base/RefHolder.h"
#include "net/TcpTestPeer.h"

#include <gtest/gtest.h>
#include <modbus.h>

#include <memory>
#include <thread>

namespace {

// Connects an MBSocket to a listener and accepts the peer's end.
struct MbPair {
  explicit MbPair(int port, LoopbackListener *l = nullptr) {
    RefHolder<TCPAddress> a(CreateTCPAddress("127.0.0.1", port, true));
    char *error = nullptr;
    int fd = ConnectWithTimeOut(a.get(), 2000, &error);
    EXPECT_GE(fd, 0) << error;
    if (l)
      peer = l->Accept();
    mb.reset(CreateMBSocket(CreateTcpSocket(fd)));
  }
  ~MbPair() {
    mb.reset();
    if (peer >= 0)
      close(peer);
  }
  RefHolder<MBSocket> mb;
  int peer = -1;
};

// A libmodbus TCP server on an ephemeral loopback port serving one client.
class LibmodbusServer {
public:
  LibmodbusServer() {
    ctx_ = modbus_new_tcp("127.0.0.1", 0);
    map_ = modbus_mapping_new(0, 0, 200, 0);
    listen_ = modbus_tcp_listen(ctx_, 1);
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 200; ++i)
      map_->tab_registers[i] = static_cast<uint16_t>(0x1000 + i);
    thread_ = std::thread([this] {
      int s = listen_;
      if (modbus_tcp_accept(ctx_, &s) < 0)
        return;
      uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      for (;;) {
        int n = modbus_receive(ctx_, query);
        if (n < 0)
          break;
        if (n > 0)
          modbus_reply(ctx_, query, n, map_);
      }
    });
  }
  ~LibmodbusServer() {
    thread_.join();
    modbus_close(ctx_);
    close(listen_);
    modbus_mapping_free(map_);
    modbus_free(ctx_);
  }
  int Port() const { return port_; }
  modbus_mapping_t *Map() { return map_; }

private:
  modbus_t *ctx_;
  modbus_mapping_t *map_;
  int listen_;
  int port_ = 0;
  std::thread thread_;
};

TEST(MBSocket, ReadAndWriteHoldingRegistersOfLibmodbusServer) {
  LibmodbusServer server;
  {
    MbPair p(server.Port());
    MBRequestRecord record;
    char *error = nullptr;
    const uint8_t read[] = {0x03, 0x00, 0x05, 0x00, 0x04};
    ASSERT_TRUE(p.mb->Transaction(1, 7, read, 5, &error, &record)) << error;
    const uint8_t wire[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x00, 0x05, 0x00, 0x04};
    ASSERT_EQ(12, record.length);
    EXPECT_EQ(0, std::memcmp(wire, record.bytes, 12));
    std::unique_ptr<MBResult> r(p.mb->Receive(5000));
    ASSERT_EQ(1, r->GetStatus()) << r->GetErrorText();
    EXPECT_EQ(1, r->IsComplete());
    EXPECT_EQ(7, r->GetAddress());
    const uint8_t pdu[] = {0x03, 0x08, 0x10, 0x05, 0x10, 0x06, 0x10, 0x07, 0x10, 0x08};
    ASSERT_EQ(10, r->GetPDULength());
    EXPECT_EQ(0, std::memcmp(pdu, r->GetPDU(), 10));
    EXPECT_EQ(17, r->GetFrameLength());
    EXPECT_STREQ("", r->GetErrorText());

    const uint8_t write[] = {0x10, 0x00, 0x20, 0x00, 0x02, 0x04, 0xAB, 0xCD, 0x12, 0x34};
    ASSERT_TRUE(p.mb->Transaction(0x1234, 7, write, sizeof write, &error));
    r.reset(p.mb->Receive(5000));
    ASSERT_EQ(1, r->GetStatus()) << r->GetErrorText();
    EXPECT_EQ(0x1234, r->IsComplete());
    EXPECT_EQ(0xABCD, server.Map()->tab_registers[0x20]);
    EXPECT_EQ(0x1234, server.Map()->tab_registers[0x21]);

    // An exception reply is a complete reply too.
    const uint8_t outside[] = {0x03, 0x01, 0x00, 0x00, 0x01};
    ASSERT_TRUE(p.mb->Transaction(3, 7, outside, 5, &error));
    r.reset(p.mb->Receive(5000));
    ASSERT_EQ(1, r->GetStatus());
    ASSERT_EQ(2, r->GetPDULength());
    EXPECT_EQ(0x83, r->GetPDU()[0]);
  }
}

TEST(MBSocket, RequestLengthLimit) {
  LoopbackListener l;
  MbPair p(l.Port(), &l);
  std::vector<uint8_t> pdu(506, 0x42);
  char *error = nullptr;
  EXPECT_FALSE(p.mb->Transaction(1, 1, pdu.data(), 506, &error));
  EXPECT_STREQ("invalid Modbus PUD length", error);
  MBRequestRecord record;
  ASSERT_TRUE(p.mb->Transaction(2, 1, pdu.data(), 505, &error, &record));
  EXPECT_EQ(512, record.length);
  auto got = ReadExactly(p.peer, 512);
  ASSERT_EQ(512u, got.size());
  EXPECT_EQ(2, got[1]); // the refused request sent nothing before it
  EXPECT_EQ(0x01, got[4]);
  EXPECT_EQ(0xFA, got[5]); // 506 = 0x01FA
}

TEST(MBSocket, RepliesTheParserRefusesOrTimesOut) {
  struct Case {
    std::vector<uint8_t> reply;
    int32_t status;
    const char *text;
    int32_t pduLength;
  };
  const Case cases[] = {
      {{0, 9, 0, 0, 0, 1, 5}, 1, "", 0},
      {{0, 9, 0, 1, 0, 3, 5, 3, 0}, 3, "Receive Data error(Bad Modbus header start word.)", 0},
      {{0, 9, 0, 0, 0x01, 0xFB, 5}, 3, "Receive Data error(Bad Modbus header length=507)", 0},
      {{0, 9, 0, 0, 0xFF, 0xFF, 5}, 3, "Receive Data error(Bad Modbus header length=65535)", 0},
      {{0, 9, 0, 0, 0, 0, 5}, 3, "Receive Data error(Bad Modbus header length=0)", 0},
      {{0, 9, 0, 0, 0, 5, 5, 3, 2}, 3, "Connection Closed", 0},
  };
  for (const auto &c : cases) {
    LoopbackListener l;
    MbPair p(l.Port(), &l);
    WriteAll(p.peer, c.reply.data(), c.reply.size());
    shutdown(p.peer, SHUT_WR);
    std::unique_ptr<MBResult> r(p.mb->Receive(5000));
    EXPECT_EQ(c.status, r->GetStatus());
    EXPECT_STREQ(c.text, r->GetErrorText());
    EXPECT_EQ(c.pduLength, r->GetPDULength());
  }

  LoopbackListener l;
  MbPair p(l.Port(), &l);
  std::unique_ptr<MBResult> r(p.mb->Receive(50));
  EXPECT_EQ(2, r->GetStatus());
  EXPECT_STREQ("TCPIP Network Time-out", r->GetErrorText());
  EXPECT_EQ(nullptr, r->GetFrame());

  // The full-size reply the area allows still parses.
  std::vector<uint8_t> big = {0, 4, 0, 0, 0x01, 0xFA, 9};
  big.resize(512, 0x55);
  WriteAll(p.peer, big.data(), big.size());
  r.reset(p.mb->Receive(5000));
  ASSERT_EQ(1, r->GetStatus()) << r->GetErrorText();
  EXPECT_EQ(505, r->GetPDULength());
  EXPECT_EQ(512, r->GetFrameLength());
}

} // namespace
