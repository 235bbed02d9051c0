// ESP32qnNetImpl against the stand-in controller, which performs each
// carried transaction by answering with the request's own frame.
#include "esp32rt/ESP32qnNet.h"

#include "esp32rt/EspRtFake_test.h"
#include "esp32/KelvarRecords.h"
#include "net/MBResult.h"
#include "runtime/qnNet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

class EspNetAgainstFake : public EspRtAgainstFake {
protected:
  void Start(const std::string &script = "") {
    EspRtAgainstFake::Start(script);
    if (intf)
      net.reset(CreateESP32qnNet(intf.get()));
  }

  std::unique_ptr<qnNet> net;
};

TEST_F(EspNetAgainstFake, ReplyIsCompleteWithACopyOfItsPdu) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start();
  const uint8_t pdu[5] = {3, 0, 1, 0, 2};
  std::unique_ptr<MBResult> result(net->MBTransaction(0x107, pdu, 5, 1, 1000));
  ASSERT_TRUE(result);
  ASSERT_EQ(1, result->GetStatus()) << result->GetErrorText();
  EXPECT_EQ(1, result->IsComplete());
  EXPECT_STREQ("", result->GetErrorText());
  // The frame carries the whole address; the stand-in answers with it.
  EXPECT_EQ(0x107, result->GetAddress());
  ASSERT_EQ(5, result->GetPDULength());
  EXPECT_EQ(5, result->GetFrameLength());
  EXPECT_EQ(0, std::memcmp(pdu, result->GetPDU(), 5));
  EXPECT_EQ(result->GetPDU(), result->GetFrame());
}

// The controller's bus time-out is the caller's plus 500 ms; the device
// interface itself waits at least 5000 ms for the controller.
TEST_F(EspNetAgainstFake, ControllerIsGivenTheTimeOutPlus500) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start();
  const uint8_t pdu[5] = {3, 0, 1, 0, 2};
  for (int timeout : {0, 6000}) {
    std::unique_ptr<MBResult> result(net->MBTransaction(7, pdu, 5, 1, timeout));
    ASSERT_EQ(1, result->GetStatus()) << result->GetErrorText();
  }
  const auto lines = FakeLog(log);
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("\"timeout\": 500,")) << lines[0];
  EXPECT_NE(std::string::npos, lines[1].find("\"timeout\": 6500,")) << lines[1];
}

TEST_F(EspNetAgainstFake, PduOf256BytesIsRefusedUnsent255GoesOut) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start();
  uint8_t pdu[256];
  for (int i = 0; i < 256; ++i)
    pdu[i] = static_cast<uint8_t>(i);
  std::unique_ptr<MBResult> refused(net->MBTransaction(7, pdu, 256, 1, 1000));
  EXPECT_EQ(3, refused->GetStatus());
  EXPECT_STREQ("Modbus Frame to large", refused->GetErrorText());
  EXPECT_TRUE(FakeLog(log).empty());

  std::unique_ptr<MBResult> sent(net->MBTransaction(7, pdu, 255, 1, 1000));
  ASSERT_EQ(1, sent->GetStatus()) << sent->GetErrorText();
  ASSERT_EQ(255, sent->GetPDULength());
  EXPECT_EQ(0, std::memcmp(pdu, sent->GetPDU(), 255));
  EXPECT_EQ(1u, FakeLog(log).size());
}

TEST_F(EspNetAgainstFake, RefusedTransactionGivesTheInterfaceText) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start("{\"4121\": [{\"kind\": \"error\", \"text\": \"bus busy\"}]}");
  const uint8_t pdu[1] = {17};
  std::unique_ptr<MBResult> result(net->MBTransaction(7, pdu, 1, 1, 1000));
  EXPECT_EQ(3, result->GetStatus());
  EXPECT_NE(nullptr, std::strstr(result->GetErrorText(), "bus busy")) << result->GetErrorText();
}

// The controller answers the first transaction after the device interface
// gave up on it, just before it answers the second: that late answer, for
// another device, is not the second transaction's.
TEST_F(EspNetAgainstFake, ALateAnswerIsNotTheNextTransactionsReply) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start("{\"4121\": [\"late\"]}");
  const uint8_t first[5] = {3, 0, 1, 0, 2}, second[5] = {3, 0, 9, 0, 1};
  std::unique_ptr<MBResult> result(net->MBTransaction(5, first, 5, 1, 0));
  EXPECT_EQ(3, result->GetStatus());
  result.reset(net->MBTransaction(7, second, 5, 1, 0));
  ASSERT_EQ(1, result->GetStatus()) << result->GetErrorText();
  EXPECT_EQ(7, result->GetAddress());
  ASSERT_EQ(5, result->GetPDULength());
  EXPECT_EQ(0, std::memcmp(second, result->GetPDU(), 5));
}

// A reply whose frame is shorter than the length it states is no reply.
TEST_F(EspNetAgainstFake, AReplyCutShortIsAnError) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // MbTransactionRecord 9025 v1 of 15 bytes: time-out 500, flag 1, address
  // 7, a PDU of 5 bytes stated and 2 present.
  Start("{\"4121\": [{\"kind\": \"raw\", \"hex\": \""
        "41230000"
        "01000000"
        "0f000000"
        "f401000001"
        "0700000005000000"
        "0300\"}]}");
  const uint8_t pdu[5] = {3, 0, 1, 0, 2};
  std::unique_ptr<MBResult> result(net->MBTransaction(7, pdu, 5, 1, 1000));
  EXPECT_EQ(3, result->GetStatus());
  EXPECT_NE(nullptr, std::strstr(result->GetErrorText(), "cut short")) << result->GetErrorText();
}

// Callers show the name and run raw transactions on any transport: neither
// may be null.
TEST(EspNet, HoldsNoLinkStateOfItsOwn) {
  std::unique_ptr<qnNet> net(CreateESP32qnNet(nullptr));
  EXPECT_STREQ("", net->GetName());
  int length = -1;
  EXPECT_EQ(nullptr, net->GetLastTx(length));
  EXPECT_EQ(0, length);
  EXPECT_EQ(nullptr, net->GetLastRx(length));
  std::unique_ptr<MBResult> raw(net->RawTransaction(nullptr, 0, 1, 0));
  ASSERT_TRUE(raw);
  EXPECT_EQ(3, raw->GetStatus());
  EXPECT_STREQ("Not implemented", raw->GetErrorText());
  net->Lock();
  net->Unlock();
  net->Close();
}

// A reply claiming more than its buffer holds is cut to it.
TEST(EspNet, CompleteResultHoldsAtMostThePduBuffer) {
  ModbusFrame reply;
  reply.address = 9;
  reply.length = 100000;
  reply.pdu[255] = 0xAB;
  std::unique_ptr<MBResult> result(CreateMBResultEspNetComplete(reply));
  EXPECT_EQ(ModbusFrame::kPduSize, result->GetPDULength());
  EXPECT_EQ(0xAB, result->GetPDU()[255]);
  reply.length = -4;
  result.reset(CreateMBResultEspNetComplete(reply));
  EXPECT_EQ(0, result->GetPDULength());
}

} // namespace
