// Journey: the Modbus test tool against a Modbus TCP server on loopback
// (libmodbus), its window made as the program makes it. The user links to
// the server, reads three holding registers, writes one, reads it back,
// asks for a register the device does not have (nothing goes out, the page
// says why), then points the link at a port where nothing listens: the window's
// answer line says the read failed, and the tool works on once the link is
// back. A second journey lends that link to another program through the
// Server Gateway page.
#include "brennicwin/BrennicTestKit_test.h"

#include "base/RefHolder.h"
#include "brennic/RegisterText.h"
#include "brennicwin/RegisterPages.h"
#include "net/ModbusTestPeer_test.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/ServerGatewayNet.h"

#include <cstdio>
#include <string>

namespace {

constexpr int32_t kReadPage = 1;
constexpr int32_t kWritePage = 2;
constexpr int32_t kWriteSingleRegister = 1; // the write page's function list
constexpr int32_t kHoldingRegisters = 2; // the read page's function list
constexpr int32_t kServerPage = 3;

class BrennicModbusJourney : public BrennicWindowTest {
protected:
  static void Step(const char *name) { std::fprintf(stderr, "[journey] step: %s\n", name); }
  std::string Read(int32_t start, int32_t count) {
    Form &page = Page(kReadPage);
    ChooseTab(kReadPage);
    EXPECT_TRUE(harness.choose(page, kIdPageFunction, kHoldingRegisters));
    Retype(page, kIdPageStart, std::to_string(start));
    Retype(page, kIdPageCount, std::to_string(count));
    EXPECT_TRUE(harness.press(page, static_cast<int32_t>(kIdPage8Bit) + static_cast<int32_t>(kShow16BitIntegers)));
    EXPECT_TRUE(harness.press(page, kIdPageSend));
    harness.settle();
    std::string text;
    for (char c : harness.text(page, kIdPageAnswer))
      if (c != '\r')
        text += c;
    return text;
  }

  LibmodbusServer server;
};

TEST_F(BrennicModbusJourney, ReadWriteReadBackAndAWrongPort) {
  ASSERT_GT(server.Port(), 0);
  Step("start the tool as the program starts it");
  ASSERT_TRUE(BrennicAppInit(""));
  harness.settle();
  ASSERT_GE(theOpenDialogList.count(), 1);
  window = dynamic_cast<BrennicMainForm *>(theOpenDialogList.at(0)->form);
  ASSERT_NE(window, nullptr);

  Step("link to the Modbus TCP server on loopback");
  UseGateway(server.Port());

  Step("read holding registers 7 to 9");
  char expected[160];
  std::snprintf(expected, sizeof expected, "[7] = %04d  0x%04X\n[8] = %04d  0x%04X\n[9] = %04d  0x%04X\n",
                server.Register(7), server.Register(7), server.Register(8), server.Register(8), server.Register(9),
                server.Register(9));
  EXPECT_EQ(Read(7, 3), expected);

  Step("write 1234 to register 8");
  Form &write = Page(kWritePage);
  ChooseTab(kWritePage);
  ASSERT_TRUE(harness.choose(write, kIdPageFunction, kWriteSingleRegister));
  Retype(write, kIdPageStart, "8");
  Retype(write, kIdPageCount, "1");
  Retype(write, kIdPageValue, "1234");
  ASSERT_TRUE(harness.press(write, kIdPageSend));
  harness.settle();
  EXPECT_EQ(server.Register(8), 1234);

  Step("read register 8 back");
  EXPECT_EQ(Read(8, 1), "[8] = 1234  0x04D2\n");

  Step("with Base 1 there is no register 0: the page says so and nothing goes out");
  ASSERT_TRUE(harness.press(*window, kIdBase1));
  const int sent = server.Requests();
  EXPECT_EQ(Read(0, 1), "Register 0 is outside 1 to 65536 (Base 1)");
  EXPECT_EQ(server.Requests(), sent);
  EXPECT_EQ(Read(9, 1), "[9] = 1234  0x04D2\n") << "register 9 of Base 1 is register 8 of Base 0";
  ASSERT_TRUE(harness.press(*window, kIdBase0));

  Step("a port where nothing listens: the read says it failed");
  Retype(*window, kIdTcpPort, "1"); // nothing listens on loopback port 1
  const std::string failed = Read(8, 1);
  EXPECT_EQ(failed.find("[8] ="), std::string::npos) << failed;
  const std::string said = harness.text(*window, kIdAnswer);
  EXPECT_NE(said.find("Comm Error"), std::string::npos) << "the window's answer line says why: " << said;

  Step("back on the server, the tool works on");
  Retype(*window, kIdTcpPort, std::to_string(server.Port()));
  EXPECT_EQ(Read(8, 1), "[8] = 1234  0x04D2\n");
}

// The tool lends its link to the other programs: their server-gateway
// transport reaches the Modbus TCP server through the tool's Server Gateway
// page. The user set the gateway link in an earlier session and left on the
// COM port; this time he runs the server and ticks Gateway again.
TEST_F(BrennicModbusJourney, TheServerGatewayLendsTheGatewayTickedAfterAStart) {
  ASSERT_GT(server.Port(), 0);
  const auto start = [&] {
    ASSERT_TRUE(BrennicAppInit(""));
    harness.settle();
    ASSERT_GE(theOpenDialogList.count(), 1);
    window = dynamic_cast<BrennicMainForm *>(theOpenDialogList.at(0)->form);
    ASSERT_NE(window, nullptr);
  };
  Step("start the tool, link to the Modbus TCP server, go back to the COM port and Close");
  ASSERT_NO_FATAL_FAILURE(start());
  UseGateway(server.Port());
  ASSERT_TRUE(harness.press(*window, kIdKindCom));
  ASSERT_TRUE(harness.press(*window, kIdSaveClose));
  harness.settle();
  ASSERT_EQ(theOpenDialogList.count(), 0);

  Step("start again, run the server gateway with a user and password");
  ASSERT_NO_FATAL_FAILURE(start());
  const int port = RunServerGateway(kServerPage, "engineer", "p4ss");
  ASSERT_GT(port, 0);

  Step("tick Gateway: the window shows the server's port");
  ASSERT_TRUE(harness.press(*window, kIdKindGateway));
  EXPECT_EQ(harness.text(*window, kIdTcpPort), std::to_string(server.Port()));

  Step("another program reads register 8 through the server gateway");
  RefHolder<ServerGatewayNet> client(CreateServerGatewayNet());
  client->Configure("127.0.0.1", port, "engineer", "p4ss", 0);
  int value = -1;
  const StatusResult read = MBReadRegs(*client, 1, 8, value);
  EXPECT_EQ(read.code, kRTOK) << "the request went elsewhere than the gateway shown: " << read.text;
  EXPECT_EQ(value, server.Register(8));
  harness.settle();
  EXPECT_NE(harness.text(*window, kIdRequest), "") << "the window shows the forwarded request";
}

} // namespace
