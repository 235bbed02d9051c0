// Journey: the Modbus test tool lends its serial line to the other programs.
// Two function-70 devices, at addresses 5 and 6, answer at one end of a
// socat pty pair; the tool has the other end as COM3 and runs its Server
// Gateway. Through it the main program's server-gateway transport scans
// addresses 5 to 8, reads a register of each device found, writes one of
// them and uploads a small program to the other: each answer is the asked
// device's own, and the silent addresses are reported in words.
#include "brennicwin/BrennicTestKit_test.h"

#include "base/RefHolder.h"
#include "net/SerialTestPeers.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/DevRTFixtures_test.h"
#include "runtime/QNDevicePty_test.h"
#include "runtime/ServerGatewayNet.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kServerPage = 3;
constexpr int32_t kCom3 = 2; // the port list's third entry

class BrennicSerialGatewayJourney : public BrennicWindowTest {
protected:
  static void Step(const char *name) { std::fprintf(stderr, "[journey] step: %s\n", name); }
  /// How many requests of this key (a function-70 sub-command, or
  /// kFunctionKey plus a function code) the device at address saw.
  static int Seen(qntest::PtyQNResponder &line, int address, int key) {
    int n = 0;
    for (int seen : line.At(address).Keys())
      n += seen == key;
    return n;
  }
};

TEST_F(BrennicSerialGatewayJourney, ScanReadWriteAndUploadReachTheDevicesOfTheSerialLine) {
  serialtest::PtyPair pty;
  SKIP_WITHOUT_PEER(pty.Ready(), "socat");
  SetCommPortPath("COM3", pty.A().c_str());
  qntest::PtyQNResponder line(pty.B(), std::vector<int>{5, 6});
  ASSERT_TRUE(line.Ok());
  for (int address : {5, 6}) {
    const auto own = static_cast<uint8_t>(address);
    line.At(address).Always(kSubIdentScan, devrttest::IdentReply(0x0A00 + address));
    line.At(address).Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0x10, own}));
    line.At(address).Always(qntest::kFunctionKey + 6, qntest::Reply({6, 0, 0x31, 0xCA, 0xFE}));
    line.At(address).Always(kSubProgramPage, qntest::Ack());
  }

  Step("start the tool on COM3 and run the server gateway");
  ASSERT_TRUE(BrennicAppInit(""));
  harness.settle();
  ASSERT_GE(theOpenDialogList.count(), 1);
  window = dynamic_cast<BrennicMainForm *>(theOpenDialogList.at(0)->form);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(harness.choose(*window, kIdComPort, kCom3));
  const int port = RunServerGateway(kServerPage, "engineer", "p4ss");
  ASSERT_GT(port, 0);

  RefHolder<ServerGatewayNet> client(CreateServerGatewayNet());
  client->Configure("127.0.0.1", port, "engineer", "p4ss", 0);

  Step("scan 5 to 8: the two devices give their identities, the silent addresses say why");
  ExpectScanOfFiveToEight(*client, "COMM Receive timeout");
  EXPECT_EQ(line.Unanswered(7), 1);
  EXPECT_EQ(line.Unanswered(8), 1);

  Step("read a register of each device: each answer is the asked device's");
  for (int address : {5, 6}) {
    int value = -1;
    const StatusResult read = MBReadRegs(*client, address, 0x30, value);
    EXPECT_EQ(read.code, kRTOK) << address << ": " << read.text;
    EXPECT_EQ(value, 0x1000 + address);
  }

  Step("write a register of device 6: it lands there alone");
  const StatusResult write = MBWriteReg(*client, 6, 0x31, 0xCAFE);
  EXPECT_EQ(write.code, kRTOK) << write.text;
  EXPECT_EQ(Seen(line, 6, qntest::kFunctionKey + 6), 1);
  EXPECT_EQ(Seen(line, 5, qntest::kFunctionKey + 6), 0);
  const std::vector<qntest::SeenRequest> seen6 = line.At(6).Requests();
  ASSERT_FALSE(seen6.empty());
  EXPECT_EQ(seen6.back().pdu, (qntest::Bytes{6, 0, 0x31, 0xCA, 0xFE}));

  Step("upload a program of two pages to device 5");
  const qntest::Bytes program(64, 0x5A);
  for (int pageNo = 0; pageNo < 2; ++pageNo) {
    const StatusResult sent = DevProgramUpload(*client, 5, program.data(), 64, pageNo, 2);
    EXPECT_EQ(sent.code, kRTOK) << "page " << pageNo << ": " << sent.text;
  }
  EXPECT_EQ(Seen(line, 5, kSubProgramPage), 2);
  EXPECT_EQ(Seen(line, 6, kSubProgramPage), 0);
}

// Device 5 answers 1,400 ms after each request, later than the tool waits on
// its line (600 ms and the port's 500). A read of two registers through the
// gateway times out; the next request to the device, a read of one register,
// is not answered with the late answer of the first (registers 100 and 101,
// byte count 4), neither by the tool nor by the main program's transport.
// Once the device answers in time, its answers come through again.
TEST_F(BrennicSerialGatewayJourney, ALateDevicesAnswerIsNotTakenForItsNextRequest) {
  serialtest::PtyPair pty;
  SKIP_WITHOUT_PEER(pty.Ready(), "socat");
  SetCommPortPath("COM3", pty.A().c_str());
  qntest::PtyQNResponder line(pty.B(), 5);
  ASSERT_TRUE(line.Ok());
  line.device.Queue(qntest::kFunctionKey + 3, qntest::Reply({3, 4, 0x13, 0xEC, 0x13, 0xED}));
  line.device.Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0, 42}));
  line.AnswerLate(5, 1400);

  Step("start the tool on COM3 and run the server gateway");
  Open();
  ASSERT_TRUE(harness.choose(*window, kIdComPort, kCom3));
  const int port = RunServerGateway(kServerPage, "engineer", "p4ss");
  ASSERT_GT(port, 0);
  RefHolder<ServerGatewayNet> client(CreateServerGatewayNet());
  client->Configure("127.0.0.1", port, "engineer", "p4ss", 0);
  auto transact = [&client](const qntest::Bytes &pdu) {
    return RefHolder<MBResult>(client->MBTransaction(5, pdu.data(), static_cast<int>(pdu.size()), 1, 0));
  };

  Step("read registers 100 and 101: the device answers after the tool's wait");
  RefHolder<MBResult> first = transact({3, 0, 100, 0, 2});
  EXPECT_NE(first->GetStatus(), 1) << "answered in time";
  EXPECT_NE(std::string(first->GetErrorText()).find("COMM Receive timeout after(1100ms)."), std::string::npos)
      << first->GetErrorText();

  Step("at once read register 200: the late answer of the first read is not its answer");
  RefHolder<MBResult> next = transact({3, 0, 200, 0, 1});
  const qntest::Bytes answer(next->GetPDU(), next->GetPDU() + next->GetPDULength());
  EXPECT_NE(next->GetStatus(), 1) << "taken: " << testing::PrintToString(answer);
  EXPECT_NE(answer, (qntest::Bytes{3, 4, 0x13, 0xEC, 0x13, 0xED}));

  Step("the device answers in time again: register 200 reads 42");
  line.AnswerLate(5, 0);
  int value = -1;
  const StatusResult read = MBReadRegs(*client, 5, 200, value);
  EXPECT_EQ(read.code, kRTOK) << read.text;
  EXPECT_EQ(value, 42);
}

} // namespace
