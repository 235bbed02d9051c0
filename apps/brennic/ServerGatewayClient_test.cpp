// The run time's server-gateway transport, the client the other programs
// use, against this tool's own gateway, which forwards to a libmodbus TCP
// server or answers as the test tells it.
#include "brennic/MBServer.h"

#include "base/RefHolder.h"
#include "brennic/GatewayTestPeer.h"
#include "net/ModbusTestPeer_test.h"
#include "project/RTResultCodes.h"
#include "runtime/DevCommands.h"
#include "runtime/ServerGatewayNet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

constexpr const char *kClientUser = "commissioner";
constexpr const char *kClientPassword = "s4lt&pepper";

MBServerSettings ClientTestSettings() {
  MBServerSettings settings;
  // Port 0 lets the system pick a free port, so a test has to ask LocalPort() after Start.
  settings.port = 0;
  std::snprintf(settings.user, sizeof settings.user, "%s", kClientUser);
  std::snprintf(settings.password, sizeof settings.password, "%s", kClientPassword);
  return settings;
}

int CountLines(TestGatewayParent &parent, const std::string &start) {
  // The lines are held in a local so that begin and end belong to the same vector. The rfind from
  // position 0 matches only at the start of a line.
  std::vector<std::string> lines = parent.Lines();
  return static_cast<int>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.rfind(start, 0) == 0; }));
}

TEST(ServerGatewayClient, ReadsAndWritesRegistersThroughTheGateway) {
  LibmodbusServer device;
  ASSERT_GT(device.Port(), 0);
  ModbusTcpParent parent(device.Port());
  ASSERT_TRUE(parent.Connected());
  // The server is given a pointer to parent and is declared after it, so it is destroyed first.
  RefHolder<MBServer> server(CreateMBServer(&parent));
  ASSERT_TRUE(server->Start(ClientTestSettings()));

  RefHolder<ServerGatewayNet> net(CreateServerGatewayNet());
  net->Configure("127.0.0.1", server->LocalPort(), kClientUser, kClientPassword, 7);
  int value = 0;
  StatusResult read = MBReadRegs(*net, 1, 0x30, value);
  ASSERT_EQ(read.code, kRTOK) << read.text;
  // The value is compared with the device's own register, not with another read through the
  // gateway, so an error made alike in both directions would still show.
  EXPECT_EQ(value, device.Register(0x30));
  StatusResult write = MBWriteReg(*net, 1, 0x31, 0xCAFE);
  ASSERT_EQ(write.code, kRTOK) << write.text;
  EXPECT_EQ(device.Register(0x31), 0xCAFE);
  EXPECT_EQ(MBReadRegs(*net, 1, 0x31, value).code, kRTOK);
  EXPECT_EQ(value, 0xCAFE);
  server->Stop();
}

// The refusal closes the connection; the client's next transaction logs in
// on a new one.
TEST(ServerGatewayClient, WrongPasswordIsRefusedAndTheRightOneLogsInOnANewConnection) {
  TestGatewayParent parent;
  RefHolder<MBServer> server(CreateMBServer(&parent));
  ASSERT_TRUE(server->Start(ClientTestSettings()));
  // The port is kept because the client's error text contains it.
  const int port = server->LocalPort();
  RefHolder<ServerGatewayNet> net(CreateServerGatewayNet());
  net->Configure("127.0.0.1", port, kClientUser, "guess", 7);
  // A register write: the stand-in's echo is its answer.
  const uint8_t pdu[] = {0x06, 0x00, 0x00, 0x00, 0x01};
  RefHolder<MBResult> r(net->MBTransaction(1, pdu, sizeof pdu, 1, 0));
  // A refused login surfaces as the result of the first transaction, with status 4; a transaction
  // that fails after a good login gives 3, and success gives 1.
  EXPECT_EQ(r->GetStatus(), 4);
  EXPECT_EQ(std::string(r->GetErrorText()),
            "TCP/IP Server Gateway(127.0.0.1:" + std::to_string(port) + ") Authorization Error:Wrong Password.");

  // The same client object is given the right password, so the next transaction has to recover
  // from the refusal by itself.
  net->Configure("127.0.0.1", port, kClientUser, kClientPassword, 7);
  r.reset(net->MBTransaction(1, pdu, sizeof pdu, 1, 0));
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(r->GetAddress(), 1);
  EXPECT_EQ(std::string(r->GetPDU(), r->GetPDU() + r->GetPDULength()), std::string(pdu, pdu + sizeof pdu));
  // One connection was for the refused login and one for the accepted login. The prefix must match
  // the gateway's log text letter for letter.
  EXPECT_EQ(CountLines(parent, "New connction From:"), 2);
  server->Stop();
}

TEST(ServerGatewayClient, FailedTransactionReconnectsAndLogsInAgain) {
  TestGatewayParent parent;
  // The parent's own words, "line down", must reach the client inside the gateway's and the
  // client's prefixes.
  parent.SetAnswer([](const uint8_t *, int32_t, int32_t) { return CreateMBResultError("line down", 2); });
  RefHolder<MBServer> server(CreateMBServer(&parent));
  ASSERT_TRUE(server->Start(ClientTestSettings()));
  const int port = server->LocalPort();
  RefHolder<ServerGatewayNet> net(CreateServerGatewayNet());
  net->Configure("127.0.0.1", port, kClientUser, kClientPassword, 7);
  // A register write: the stand-in's echo is its answer.
  const uint8_t pdu[] = {0x06, 0x00, 0x00, 0x00, 0x01};
  RefHolder<MBResult> r(net->MBTransaction(1, pdu, sizeof pdu, 1, 0));
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_EQ(std::string(r->GetErrorText()), "TCP/IP Server Gateway(127.0.0.1:" + std::to_string(port) +
                                                ") Error:Modbus Transaction error:line down");

  parent.SetAnswer({});
  r.reset(net->MBTransaction(1, pdu, sizeof pdu, 1, 0));
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(CountLines(parent, "New connction From:"), 2);
  // Each transaction reached the parent exactly once, so the failed write was not silently
  // repeated after the reconnect.
  EXPECT_EQ(parent.Requests().size(), 2u);
  server->Stop();
}

} // namespace
